"""Shared fixtures: the build's bin folder (zolmi-host, the plug-in, the
fault fixtures, the reference rows), and zolmi-host run as a user runs it.

ZOLMI_FILM_TEST_BIN names the bin folder; the package under test is the one
Python imports (the build tree's through PYTHONPATH, or an installed wheel's).
"""

import os
import subprocess

import numpy as np
import pytest

# The tests choose their plug-in and tool themselves.
os.environ.pop("ZOLMI_PLUGIN_PATH", None)
os.environ.pop("ZOLMI_HOST_TOOL", None)

BIN = os.environ.get("ZOLMI_FILM_TEST_BIN", "")
TOOL = os.path.join(BIN, "zolmi-host")
PLUGIN = os.path.join(BIN, "zolmi_CameraFilmTrans.so")
TOOL_SECONDS = 120


def fixture_library(name):
    path = os.path.join(BIN, name + ".so")
    if not os.path.exists(path):
        pytest.fail(f"fixture library {path} is missing (ZOLMI_FILM_TEST_BIN={BIN!r})")
    return path


def run_tool(args, text=None, check=True):
    """Runs the build's zolmi-host with `args`, `text` on standard input."""
    run = subprocess.run([TOOL] + list(args), input=(text or "").encode(), capture_output=True,
                         timeout=TOOL_SECONDS, check=False)
    if check and run.returncode != 0:
        pytest.fail(f"zolmi-host {' '.join(args)} exited with {run.returncode}: "
                    f"{run.stderr.decode(errors='replace')}")
    return run


def tool_error(args, text=""):
    """The one line zolmi-host prints for refused input, without its prefix."""
    run = run_tool(args, text, check=False)
    assert run.returncode == 2, run.stderr
    return run.stderr.decode().strip().removeprefix("zolmi-host: ")


def hex_points(points):
    return "".join(f"{float(x).hex()} {float(y).hex()}\n" for x, y in points)


def tool_map(points, settings, width=640, height=480, batch=True):
    """zolmi-host map --hex of `points` as an (N, 2) array."""
    args = ["map", "--hex", "--plugin", PLUGIN, "--width", str(width), "--height", str(height)]
    args += ["--batch"] if batch else []
    for setting in settings:
        args += ["--set", setting]
    out = run_tool(args, hex_points(points)).stdout.decode().split()
    return np.array([float.fromhex(v) for v in out], dtype=np.float64).reshape(-1, 2)


def same_bits(a, b):
    a = np.ascontiguousarray(a, dtype=np.float64)
    b = np.ascontiguousarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


@pytest.fixture(scope="session")
def plugin():
    import zolmi_film

    return zolmi_film.Plugin(PLUGIN, host_tool=TOOL)


class ReferenceRow:
    def __init__(self, line):
        name, settings, point, single, batch = line.split("\t")
        self.name = name
        self.settings = settings.split()
        self.params = {}
        for s in self.settings:
            key, value = s.split("=")
            self.params[key] = value == "1" if key == "rot_before_trans" else float.fromhex(value)
        self.point = [float.fromhex(v) for v in point.split()]
        self.single = [float.fromhex(v) for v in single.split()]
        self.batch = [float.fromhex(v) for v in batch.split()]


@pytest.fixture(scope="session")
def reference_rows():
    run = subprocess.run([os.path.join(BIN, "zolmi_film_reference_rows")], capture_output=True,
                         timeout=TOOL_SECONDS, check=True)
    rows = [ReferenceRow(line) for line in run.stdout.decode().splitlines()]
    assert len(rows) == 21
    return rows
