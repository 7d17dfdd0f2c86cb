"""The Zolmi camera plug-in's film transform for Python and NumPy.

The plug-in library is loaded as the renderer loads it (through its one
export ``getLibDesc``) after a probe in a child process, so that a library
that crashes while it loads raises instead of ending this process. Points go
through the plug-in's own camera, bit for bit as ``zolmi-host map`` maps them:

>>> import numpy as np, zolmi_film
>>> plugin = zolmi_film.Plugin()
>>> t = plugin.transform(640, 480, transx=0.5, transy=0.25)
>>> t.map(np.array([[100.0, 50.0]]))
array([[260., -30.]])

Parameters animated over a shot are given as ``zolmi-host --anim`` takes
them (``transform(w, h, anim="roll.csv")``, a mapping of frame to
parameters, or ``frames=`` with per-frame keyword arrays), and every call
then takes ``frame=``.

The plug-in is found as ``zolmi-host`` finds it: the ``path`` given, else the
first entry of ``ZOLMI_PLUGIN_PATH`` that is the library or a folder holding
it, else the library beside this package (a wheel), else the plug-in folder
of the tree the package lies in (a build tree or an installed prefix). The
probe, ``Plugin.validate`` and nothing else run ``zolmi-host``, found as
``ZOLMI_HOST_TOOL`` names it, else beside this package, else in the tree's
``bin`` folder, else on ``PATH``.
"""

# Annotations stay unevaluated and the slower standard modules are imported
# where they are used: `import zolmi_film` + Plugin() is meant to take well
# under 50 ms.
from __future__ import annotations

import collections
import collections.abc
import errno
import numbers
import os
import signal
import subprocess

# For the annotations alone, which are never evaluated.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Dict, Iterable, List, Optional, Tuple, Union

from . import _core
from ._layout import PLUGIN_FOLDER, TOOL_FOLDER

__all__ = [
    "CheckResult",
    "Parameter",
    "Plugin",
    "PluginClass",
    "PluginFault",
    "Transform",
    "find_host_tool",
    "find_plugin",
]

PluginFault = _core.PluginFault
PluginFault.__doc__ = (
    "The plug-in did something a renderer cannot work with while mapping, such "
    "as asking the wrapped camera for another number of rays than it was given "
    "points. A RuntimeError."
)

_HERE = os.path.dirname(os.path.abspath(__file__))
_PLUGIN_FILE = _core.PLUGIN_FILE_NAME
_TOOL_FILE = "zolmi-host"
_MAX_SIZE = 2**31 - 1
# The probe's own limit is the tool's (10 s per load); this only keeps a
# stuck tool from holding the caller for ever.
_PROBE_SECONDS = 120
# The tool's words for a library whose code crashed, exited or hung in the
# probe's child, as opposed to a file it refused.
_CHILD_ENDS = ("crashed with signal", "exited with code", "did not finish within")


def _in_tree(folder: str, name: str) -> Optional[str]:
    if not folder:
        return None
    return os.path.normpath(os.path.join(_HERE, folder, name))


def _quoted(paths: Iterable[str]) -> str:
    return ", ".join("'" + p + "'" for p in paths) or "nothing"


def find_plugin(path: Optional[str] = None) -> str:
    """The plug-in library to load, by the rules of ``zolmi-host`` (the host
    kit's loader applies them).

    ``path`` when given; else the first entry of ``ZOLMI_PLUGIN_PATH``
    (separated by ``os.pathsep``) that is a file or a folder holding the
    plug-in (a single entry is returned as it is, for the loader to report);
    else the plug-in beside this package, else in the plug-in folder of the
    tree the package lies in. Raises FileNotFoundError naming what was
    searched.
    """
    defaults = [os.path.join(_HERE, _PLUGIN_FILE)]
    in_tree = _in_tree(PLUGIN_FOLDER, _PLUGIN_FILE)
    if in_tree is not None:
        defaults.append(in_tree)
    return _core.resolve_plugin("" if path is None else os.fspath(path), defaults)


def find_host_tool() -> str:
    """The ``zolmi-host`` that probes and validates plug-ins.

    ``ZOLMI_HOST_TOOL`` when set, else the one beside this package, else in
    the ``bin`` folder of the tree the package lies in, else on ``PATH``.
    Raises FileNotFoundError naming what was searched.
    """
    named = os.environ.get("ZOLMI_HOST_TOOL", "")
    if named:
        return named
    candidates = [os.path.join(_HERE, _TOOL_FILE)]
    in_tree = _in_tree(TOOL_FOLDER, _TOOL_FILE)
    if in_tree is not None:
        candidates.append(in_tree)
    for candidate in candidates:
        if os.access(candidate, os.X_OK):
            return candidate
    import shutil

    on_path = shutil.which(_TOOL_FILE)
    if on_path is not None:
        return on_path
    raise FileNotFoundError(
        errno.ENOENT,
        "cannot find zolmi-host to probe the plug-in with (searched " + _quoted(candidates)
        + " and PATH); set ZOLMI_HOST_TOOL")


def _tool_message(stderr: bytes) -> str:
    lines = [line for line in stderr.decode("utf-8", "replace").splitlines() if line.strip()]
    text = lines[-1] if lines else "(no message)"
    prefix = "zolmi-host: "
    return text[len(prefix):] if text.startswith(prefix) else text


def _signal_name(number: int) -> str:
    try:
        return signal.Signals(number).name
    except ValueError:
        return "unknown"


def _run_tool(tool: str, args: List[str], seconds: float) -> subprocess.CompletedProcess:
    try:
        run = subprocess.run([tool] + args, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=seconds, check=False)
    except subprocess.TimeoutExpired:
        raise RuntimeError(f"zolmi-host {args[0]} did not finish within {seconds:g} s") from None
    if run.returncode < 0:
        number = -run.returncode
        raise RuntimeError(f"zolmi-host {args[0]} crashed with signal {number} "
                           f"({_signal_name(number)})")
    return run


def _probe(tool: str, path: str) -> str:
    """Loads the library in a child (zolmi-host info, which loads it in a
    child of its own) and answers the host's version line; raises
    RuntimeError when the library's code crashes, exits or hangs there,
    OSError when the file is refused."""
    run = _run_tool(tool, ["info", "--plugin", path], _PROBE_SECONDS)
    if run.returncode != 0:
        message = _tool_message(run.stderr)
        if any(end in message for end in _CHILD_ENDS):
            raise RuntimeError(message)
        if not os.path.exists(path):
            raise FileNotFoundError(errno.ENOENT, message, path)
        raise OSError(message)
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("host "):
            return line[len("host "):].strip()
    return ""


class Parameter(collections.namedtuple("Parameter", "name kind default description")):
    """A parameter as the plug-in class registered it with the host: its name,
    its kind ("float" or "bool"), its default and its description."""

    __slots__ = ()


class PluginClass(collections.namedtuple("PluginClass", "name id parameters")):
    """A plug-in class of the library: its name, id and parameters (a tuple of
    Parameter)."""

    __slots__ = ()


class CheckResult(collections.namedtuple("CheckResult",
                                         "name class_name status detail seconds")):
    """One check of ``Plugin.validate``, as ``zolmi-host validate --format json``
    reports it. ``class_name`` is the plug-in class checked, or "library" for
    a check of the library; ``status`` is "passed", "failed" or "skipped";
    ``seconds`` how long the check's process ran."""

    __slots__ = ()


def _setting_text(name: str, value: Any) -> str:
    """A keyword parameter as the text the host's reader takes, as
    ``zolmi-host --set NAME=TEXT`` gives it: the shortest decimal that reads
    back as the same double, true or false, or the text itself."""
    if isinstance(value, str):
        return value
    if isinstance(value, bool) or type(value).__name__ == "bool_":
        return "true" if value else "false"
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        return repr(float(value))
    raise TypeError(f"parameter '{name}': expected a float, a bool or text, "
                    f"got {type(value).__name__}")


def _size(what: str, value: Any) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{what} must be an integer, got {type(value).__name__}")
    value = int(value)
    if not 1 <= value <= _MAX_SIZE:
        raise ValueError(f"{what} {value} is out of range (expected 1 to {_MAX_SIZE})")
    return int(value)


def _threads(value: Optional[int]) -> int:
    if value is None:
        return 0
    if isinstance(value, bool) or not isinstance(value, int) or value < 1:
        raise ValueError(f"threads must be a positive integer or None (all cores), got {value!r}")
    return value


_EXPECTED = ("expected an (N, 2) array of float64 points, or two 1-D arrays x and y of "
             "equal length (float32 and integer arrays are converted)")


def _float64(array: Any) -> Any:
    """The array as float64 where it lies when it is float64 already and
    aligned, else a converted copy; TypeError for a dtype that holds no
    coordinates."""
    import numpy as np

    a = np.asarray(array)
    if a.dtype == np.float64 and a.dtype.isnative and a.flags.aligned:
        return a
    if (a.dtype.kind == "f" and a.dtype.itemsize <= 8) or a.dtype.kind in "iu":
        return a.astype(np.float64)
    raise TypeError(f"{_EXPECTED}; got dtype {a.dtype}")


def _inverse_of(m: Any, params: Dict[str, Any]) -> Any:
    """The inverse of an affine matrix as zolmi-host's matrix inverts it, or
    ValueError saying why there is none."""
    import numpy as np

    why = None
    if not np.all(np.isfinite(m)):
        why = "its matrix has entries that are not finite"
    else:
        a, b, c = m[0]
        d, e, f = m[1]
        det = a * e - b * d
        if det == 0.0 or not np.isfinite(det):
            why = f"its matrix's determinant is {det!r}"
        else:
            ia, ib, id_, ie = e / det, -b / det, -d / det, a / det
            inverse = np.array([
                [ia, ib, -(ia * c + ib * f)],
                [id_, ie, -(id_ * c + ie * f)],
                [0.0, 0.0, 1.0],
            ])
            if np.all(np.isfinite(inverse)):
                return inverse
            why = "its inverse has entries that are not finite"
    raise ValueError("the transform has no inverse: " + why + " (parameters "
                     + repr(params) + ")")


def _check_out(out: Any, *inputs: Any) -> None:
    import numpy as np

    if not isinstance(out, np.ndarray) or out.dtype != np.float64 or not out.dtype.isnative:
        raise TypeError("out: expected a float64 array, got "
                        + (str(out.dtype) if isinstance(out, np.ndarray) else type(out).__name__))
    if any(np.may_share_memory(out, a) for a in inputs):
        raise ValueError("out: shares memory with the points; give an array of its own")


def _frame_number(frame: Any) -> Optional[int]:
    if frame is None:
        return None
    if isinstance(frame, bool) or not isinstance(frame, numbers.Integral):
        raise TypeError(f"frame must be an integer frame number, got {type(frame).__name__}")
    frame = int(frame)
    if not -2**63 <= frame < 2**63:
        raise ValueError(f"frame {frame} is out of range (expected a 64-bit integer)")
    return frame


def _frames_of(frame: Any) -> Tuple[Optional[int], Any]:
    """One frame for all points, or a contiguous int64 array of one frame per
    point."""
    if frame is None or isinstance(frame, numbers.Integral):
        return _frame_number(frame), None
    import numpy as np

    a = np.asarray(frame)
    if a.dtype.kind not in "iu" or a.ndim != 1:
        raise TypeError("frame: expected a frame number or a 1-D integer array of one frame per "
                        f"point; got dtype {a.dtype} and shape {a.shape}")
    if a.dtype.kind == "u" and a.size and int(a.max()) >= 2**63:
        raise ValueError("frame: a frame is out of range (expected 64-bit integers)")
    return None, np.ascontiguousarray(a, dtype=np.int64)


def _animation_of(params: Dict[str, Any], anim: Any,
                  frames: Any) -> Tuple[Dict[str, Any], str, List[Tuple[str, List[Tuple]]]]:
    """The keyword parameters split into constants and the animation: an
    animation file's path, or (name, [(frame, text, step), ...]) curves."""
    if anim is not None and frames is not None:
        raise ValueError("give the animation one way: anim= (a file or a mapping of frame to "
                         "parameters) or frames= with per-frame keyword arrays")
    constants = dict(params)
    if anim is None and frames is None:
        return constants, "", []
    if frames is not None:
        import numpy as np

        numbers_of = [_frame_number(f) for f in np.asarray(frames).reshape(-1).tolist()]
        animated = {}
        for name, value in params.items():
            if isinstance(value, (str, bytes)) or not np.ndim(value):
                continue
            values = list(np.asarray(value).reshape(-1).tolist()) if np.ndim(value) == 1 else None
            if values is None or len(values) != len(numbers_of):
                raise ValueError(f"parameter '{name}': expected one value per frame "
                                 f"({len(numbers_of)} of them), got shape {np.shape(value)}")
            animated[name] = [(f, _setting_text(name, v), False)
                              for f, v in zip(numbers_of, values)]
        if not animated:
            raise ValueError("frames= needs at least one keyword array of one value per frame")
        for name in animated:
            del constants[name]
        return constants, "", list(animated.items())
    if isinstance(anim, (str, os.PathLike)):
        return constants, os.fspath(anim), []
    if not isinstance(anim, collections.abc.Mapping):
        raise TypeError("anim: expected an animation file's path or a mapping of frame to "
                        f"parameters, got {type(anim).__name__}")
    curves: Dict[str, List[Tuple]] = {}
    for frame, keyed in anim.items():
        number = _frame_number(frame)
        if not isinstance(keyed, collections.abc.Mapping):
            raise TypeError(f"anim: frame {number}: expected a mapping of parameter names to "
                            f"values, got {type(keyed).__name__}")
        for name, value in keyed.items():
            curves.setdefault(name, []).append((number, _setting_text(name, value), False))
    for name in curves:
        if name in constants:
            raise ValueError(f"parameter '{name}' is given as a keyword and in anim (give it "
                             "one way: a constant keyword or keys in anim)")
    return constants, "", list(curves.items())


class Transform:
    """The film transform of one parameter set for a width x height frame.

    One instance of the plug-in's class with the parameters set as the
    renderer sets them, during one frame for as long as this object lives.
    Made by ``Plugin.transform``.
    """

    def __init__(self, plugin: "Plugin", width: int, height: int, params: Dict[str, Any],
                 anim: Any = None, frames: Any = None):
        self._plugin = plugin
        self._width = _size("width", width)
        self._height = _size("height", height)
        constants, animation_file, curves = _animation_of(params, anim, frames)
        self._params = dict(params)
        settings = [(name, _setting_text(name, value)) for name, value in constants.items()]
        self._session = _core.Session(plugin._library, self._width, self._height, settings,
                                      animation_file, curves)

    @property
    def animated(self) -> bool:
        """Whether parameters change over frames (``anim`` or ``frames``
        given): every call then takes ``frame=``."""
        return self._session.animated

    @property
    def width(self) -> int:
        """The frame's width in pixels."""
        return self._width

    @property
    def height(self) -> int:
        """The frame's height in pixels."""
        return self._height

    @property
    def parameters(self) -> Dict[str, Any]:
        """The keyword parameters the transform was made with."""
        return dict(self._params)

    def __repr__(self) -> str:
        params = "".join(f", {k}={v!r}" for k, v in self._params.items())
        return f"Transform({self._width}, {self._height}{params})"

    def map(self, xy: Any, y: Any = None, *, frame: Any = None, single: bool = False,
            threads: Optional[int] = None, out: Any = None) -> Any:
        """Where the plug-in asks the wrapped camera for the ray of each point.

        ``xy`` is an (N, 2) array of output pixels (x, y); or give two 1-D
        arrays ``map(x, y)`` and get two back. Points go through the plug-in's
        ``computeRays`` in bundles of 64, as ``zolmi-host map --batch``
        sends them, or with ``single=True`` one at a time through
        ``computeRay``, as ``zolmi-host map`` does; the results are theirs bit
        for bit. float64 arrays are read where they lie, whatever their
        strides; float32 and integer arrays are converted; anything else is
        refused (TypeError for the dtype, ValueError for the shape). The GIL
        is released while the points are mapped, and a large array is split
        over ``threads`` threads (None: all cores) with the same bits for
        every count. ``out`` takes the result instead of a new array: an
        (N, 2) array, or a pair of 1-D arrays for ``map(x, y)``, C-contiguous
        float64, writeable and sharing no memory with the input (ValueError
        otherwise); reusing it spares the new pages of a large result. Raises
        PluginFault when the plug-in asks for another number of rays than it
        was given points.

        ``frame`` is the frame the points are mapped at (needed when the
        transform is animated): a frame number, or a 1-D integer array of one
        frame per point, a track's frame column. Each run of consecutive
        points of one frame is mapped in that frame, its bundles starting at
        the run's first point, as ``zolmi-host map --batch --anim`` maps the
        rows of a table with a frame column.
        """
        count = _threads(threads)
        one, each = _frames_of(frame)
        if y is None:
            a = _float64(xy)
            if a.ndim != 2 or a.shape[1] != 2:
                raise ValueError(f"{_EXPECTED}; got shape {a.shape}")
            if out is not None:
                _check_out(out, a)
            return self._session.map_pairs(a, bool(single), count, out, one, each)
        xs, ys = _float64(xy), _float64(y)
        if xs.ndim != 1 or ys.ndim != 1 or xs.shape != ys.shape:
            raise ValueError(f"{_EXPECTED}; got shapes {xs.shape} and {ys.shape}")
        if out is None:
            return self._session.map_columns(xs, ys, bool(single), count, None, None, one, each)
        if not isinstance(out, (tuple, list)) or len(out) != 2:
            raise ValueError("out: expected a pair of 1-D float64 arrays for map(x, y)")
        for o in out:
            _check_out(o, xs, ys)
        return self._session.map_columns(xs, ys, bool(single), count, out[0], out[1], one, each)

    def matrix(self, frame: Optional[int] = None) -> Any:
        """The transform as a 3x3 affine matrix, output pixel to wrapped
        camera pixel: (x', y', 1) = M (x, y, 1).

        Found by mapping the corners (0, 0), (W, 0) and (0, H) through the
        plug-in's bundle path and solving, so it agrees with ``map`` to a few
        units in the last place (not bit for bit). A parameter set that
        collapses or poisons the transform gives entries that are 0 or not
        finite.
        """
        import numpy as np

        w, h = float(self._width), float(self._height)
        corners = np.array([[0.0, 0.0], [w, 0.0], [0.0, h]])
        p = self._session.map_pairs(corners, False, 1, None, _frame_number(frame))
        with np.errstate(all="ignore"):
            return np.array([
                [(p[1, 0] - p[0, 0]) / w, (p[2, 0] - p[0, 0]) / h, p[0, 0]],
                [(p[1, 1] - p[0, 1]) / w, (p[2, 1] - p[0, 1]) / h, p[0, 1]],
                [0.0, 0.0, 1.0],
            ])

    def inverse_matrix(self, frame: Optional[int] = None) -> Any:
        """The inverse of ``matrix(frame)``, wrapped camera pixel to output
        pixel. Raises ValueError when the transform has none (a prescale or
        postscale of 0, a parameter that is not finite)."""
        import numpy as np

        m = self.matrix(frame)
        with np.errstate(all="ignore"):
            return _inverse_of(m, self._params if frame is None else
                               dict(self._params, frame=frame))

    def inverse(self, xy: Any, y: Any = None, *, frame: Optional[int] = None) -> Any:
        """Wrapped camera pixels back to output pixels, through
        ``inverse_matrix()`` (the plug-in maps forward only, as ``zolmi-host
        map --inverse`` does). Takes and gives arrays as ``map`` does; within
        a few units in the last place of ``map``'s inverse. Raises
        ValueError when the transform has no inverse."""
        inv = self.inverse_matrix(frame)
        if y is None:
            a = _float64(xy)
            if a.ndim != 2 or a.shape[1] != 2:
                raise ValueError(f"{_EXPECTED}; got shape {a.shape}")
            xs, ys = a[:, 0], a[:, 1]
        else:
            xs, ys = _float64(xy), _float64(y)
            if xs.ndim != 1 or ys.ndim != 1 or xs.shape != ys.shape:
                raise ValueError(f"{_EXPECTED}; got shapes {xs.shape} and {ys.shape}")
        out_x = (inv[0, 0] * xs + inv[0, 1] * ys) + inv[0, 2]
        out_y = (inv[1, 0] * xs + inv[1, 1] * ys) + inv[1, 2]
        if y is None:
            import numpy as np

            return np.stack([out_x, out_y], axis=1)
        return out_x, out_y

    def stmap(self, origin: str = "bottom-left", *, frame: Optional[int] = None,
              threads: Optional[int] = None) -> Any:
        """The transform as an (H, W, 4) float32 ST-map, the pixels of
        ``zolmi-host stmap`` with the same size, parameters and origin.

        For every output pixel centre (x + 0.5, y + 0.5) the point (x', y')
        the plug-in's ``computeRays`` asks the wrapped camera for: R = x'/W,
        G = 1 - y'/H (``origin="bottom-left"``, compositing's STMap nodes) or
        y'/H (``"top-left"``, OpenImageIO's), B = 0, A = 1 where (x', y')
        lies inside [0, W) x [0, H), else 0. Row 0 is the top row, as in the
        EXR file. ``frame``: the frame of an animated transform, as
        ``zolmi-host stmap --anim --frames`` makes it.
        """
        if origin not in ("bottom-left", "top-left"):
            raise ValueError(f"origin '{origin}' is not an origin "
                             "(expected bottom-left or top-left)")
        return self._session.stmap(origin == "bottom-left", _threads(threads),
                                   _frame_number(frame))


class Plugin:
    """A plug-in library, probed in a child process and loaded in this one.

    ``Plugin(path=None)`` finds the library as ``find_plugin`` says and runs
    ``zolmi-host info`` on it first: a library that crashes, exits or hangs
    while it loads raises RuntimeError naming what happened (the signal of a
    crash), and this process goes on. A file that cannot be loaded (missing,
    not a library, no ``getLibDesc``, no descriptor) raises OSError with the
    tool's message.
    """

    def __init__(self, path: Optional[str] = None, *, host_tool: Optional[str] = None):
        self._path = find_plugin(path)
        self._tool = host_tool if host_tool is not None else find_host_tool()
        self._version = _probe(self._tool, self._path)
        self._library = _core.Library.load(self._path)
        self._classes: tuple[PluginClass, ...] | None = None

    @property
    def path(self) -> str:
        """The library's file."""
        return self._path

    @property
    def name(self) -> str:
        """The library's name, as its descriptor gives it."""
        return self._library.name

    @property
    def description(self) -> str:
        """The library's one-line description."""
        return self._library.description

    @property
    def version(self) -> str:
        """The version of the host that probed the library, as the host line
        of ``zolmi-host info`` gives it ("zolmi-host 1.0.0 (commit ...)"):
        the library's descriptor names no version of its own."""
        return self._version

    @property
    def classes(self) -> Tuple[PluginClass, ...]:
        """Each plug-in class: its id and its parameters (name, kind, default,
        description) as registered with the host."""
        if self._classes is None:
            self._classes = tuple(
                PluginClass(c.name, c.id, tuple(
                    Parameter(p.name, "bool" if p.is_bool else "float",
                              p.default_bool if p.is_bool else p.default_float, p.description)
                    for p in c.parameters))
                for c in self._library.classes())
        return self._classes

    def __repr__(self) -> str:
        return f"Plugin({self._path!r})"

    def transform(self, width: int = 640, height: int = 480, *, anim: Any = None,
                  frames: Any = None, **params: Any) -> Transform:
        """The film transform of ``params`` for a width x height frame, on an
        instance of the library's first class.

        Parameters are given by their names (``rotation=0.5``,
        ``rot_before_trans=False``) and set as ``zolmi-host --set`` sets them:
        a float as the shortest decimal that reads back as itself, a bool as
        true or false, a str as it is, read by the host's reader. An unknown
        name or a value the parameter's kind cannot take raises ValueError
        with the tool's message.

        Parameters that change over frames, as ``zolmi-host --anim`` gives
        them (the value at a frame formed by the tool's own rules, see
        docs/animation.md):

        - ``anim="roll.csv"``: an animation file in any of the tool's forms
          (CSV rows ``frame,name,value``, a CSV header of names, JSON);
        - ``anim={1001: {"rotation": 0.0}, 1100: {"rotation": 0.35}}``: a
          mapping of frame to the parameters keyed there;
        - ``frames=[1001, 1002, ...]`` with per-frame keyword arrays
          (``rotation=[0.0, 0.01, ...]``, one value per frame): a key at each
          of the frames; scalar keywords stay constants.

        A parameter is a constant or animated, never both (ValueError). Every
        call of an animated transform then takes ``frame=``.
        """
        return Transform(self, width, height, params, anim, frames)

    def check_names(self) -> List[str]:
        """The names of the conformance checks, as ``zolmi-host validate
        --list`` prints them (each line's first word; the rest describes
        it)."""
        run = _run_tool(self._tool, ["validate", "--list"], _PROBE_SECONDS)
        if run.returncode != 0:
            raise RuntimeError("zolmi-host validate --list: " + _tool_message(run.stderr))
        lines = run.stdout.decode("utf-8", "replace").splitlines()
        return [line.split()[0] for line in lines if line.strip()]

    def validate(self, only: Union[None, str, Iterable[str]] = None,
                 skip: Union[None, str, Iterable[str]] = None,
                 timeout: int = 30, strict: bool = False) -> List[CheckResult]:
        """Runs the conformance suite of ``zolmi-host validate`` on the
        library, the load and every check in a process of its own under
        ``timeout`` seconds, and gives one CheckResult per check in the order
        they ran. ``only`` and ``skip`` take check names (see
        ``check_names()``); a check left out is neither run nor reported.
        ``strict=True`` adds the robustness checks of ``--strict`` to the
        contract checks.
        Raises ValueError for an unknown check name or a timeout outside 1 to
        3600, OSError when the file is refused.
        """
        names = {"only": _names(only), "skip": _names(skip)}
        if isinstance(timeout, bool) or not isinstance(timeout, int) or not 1 <= timeout <= 3600:
            raise ValueError(f"timeout must be whole seconds from 1 to 3600, got {timeout!r}")
        known = self.check_names()
        args = ["validate", "--format", "json", "--timeout", str(timeout), "--plugin", self._path]
        if strict:
            args.append("--strict")
        for option, chosen in names.items():
            for name in chosen:
                if name not in known:
                    raise ValueError(f"{option}: unknown check '{name}' (known: "
                                     + ", ".join(known) + ")")
                args += ["--" + option, name]
        run = _run_tool(self._tool, args, timeout * (len(known) + 2) + 60)
        if run.returncode not in (0, 1):
            raise OSError(_tool_message(run.stderr))
        import json

        report = json.loads(run.stdout.decode("utf-8"))
        return [CheckResult(c["name"], c["class"], c["status"], c["detail"], float(c["seconds"]))
                for c in report["checks"]]


def _names(value: Union[None, str, Iterable[str]]) -> List[str]:
    if value is None:
        return []
    if isinstance(value, str):
        return [value]
    return list(value)

