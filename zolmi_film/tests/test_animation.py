"""Animated parameters: every form of giving them maps a track, frame by
frame, bit for bit as zolmi-host map --anim maps the same table; stmap at a
frame is zolmi-host stmap --anim at that frame; refused animations name
what was wrong."""

import json
import os
import threading

import numpy as np
import pytest

from conftest import PLUGIN, run_tool, same_bits
from test_stmap_matrix import read_exr

WIDTH, HEIGHT = 640, 480

# Keys without steps, so that every form can hold them.
KEYS = {
    1001: {"rotation": 0.0, "transx": 0.0, "rot_before_trans": True},
    1040: {"prescale": 0.8},
    1060: {"rot_before_trans": False, "transx": 0.1},
    1100: {"rotation": 0.35, "transx": 0.25, "prescale": 1.25},
}


def text_of(value):
    return ("true" if value else "false") if isinstance(value, bool) else repr(value)


def write_forms(folder):
    """The keys in each of the tool's file forms."""
    rows = "frame,name,value\n" + "".join(f"{f},{k},{text_of(v)}\n"
                                          for f, keyed in KEYS.items() for k, v in keyed.items())
    names = sorted({k for keyed in KEYS.values() for k in keyed})
    header = "frame," + ",".join(names) + "\n" + "".join(
        f"{f}," + ",".join(text_of(keyed[n]) if n in keyed else "" for n in names) + "\n"
        for f, keyed in KEYS.items())
    curves = {n: [{"frame": f, "value": keyed[n]} for f, keyed in KEYS.items() if n in keyed]
              for n in names}
    paths = {}
    for form, text in [("rows", rows), ("header", header), ("json", json.dumps(curves))]:
        paths[form] = os.path.join(folder, f"anim-{form}.{'json' if form == 'json' else 'csv'}")
        with open(paths[form], "w") as f:
            f.write(text)
    return paths


def track(folder, frames):
    """A track table with a frame column: three points per frame, a run of
    70 points at one frame (a bundle and a short one), frames out of order,
    before the first key and after the last."""
    rng = np.random.default_rng(28)
    column = np.repeat(frames, 3)
    column = np.concatenate([column, np.full(70, 1050), [990, 1200, 1001]])
    xy = np.column_stack([rng.uniform(-100, WIDTH + 100, column.size),
                          rng.uniform(-100, HEIGHT + 100, column.size)])
    path = os.path.join(folder, "track.csv")
    with open(path, "w") as f:
        f.write("id,frame,x,y\n")
        for i, (fr, (x, y)) in enumerate(zip(column, xy)):
            f.write(f"p{i},{fr},{x.hex()},{y.hex()}\n")
    return path, column, xy


def tool_track(track_path, anim_path, batch):
    args = ["map", "--plugin", PLUGIN, "--width", str(WIDTH), "--height", str(HEIGHT), "--hex",
            "--format", "csv", "--anim", anim_path, track_path] + (["--batch"] if batch else [])
    lines = run_tool(args).stdout.decode().splitlines()[1:]
    return np.array([[float.fromhex(v) for v in line.split(",")[2:4]] for line in lines])


@pytest.fixture(scope="module")
def shot(tmp_path_factory):
    folder = tmp_path_factory.mktemp("shot")
    forms = write_forms(folder)
    track_path, frames, xy = track(folder, np.arange(1001, 1101, 3))
    expected = {batch: tool_track(track_path, forms["rows"], batch) for batch in (True, False)}
    return forms, frames, xy, expected


FORMS = {
    "file, frame,name,value rows": lambda forms: {"anim": forms["rows"]},
    "file, a header of names": lambda forms: {"anim": forms["header"]},
    "file, JSON": lambda forms: {"anim": forms["json"]},
    "mapping of frame to parameters": lambda forms: {"anim": KEYS},
}


@pytest.mark.parametrize("form", list(FORMS))
@pytest.mark.parametrize("batch", [True, False])
def test_every_form_maps_a_track_as_the_tool(plugin, shot, form, batch):
    forms, frames, xy, expected = shot
    t = plugin.transform(WIDTH, HEIGHT, **FORMS[form](forms))
    assert t.animated
    assert same_bits(t.map(xy, frame=frames, single=not batch), expected[batch])
    x, y = t.map(xy[:, 0], xy[:, 1], frame=frames, single=not batch)
    assert same_bits(np.column_stack([x, y]), expected[batch])


def test_per_frame_keyword_arrays_key_each_frame(plugin, shot):
    """frames= with one value per frame: at those frames, the values given;
    between them, the tool's blend of neighbouring keys."""
    _, frames, xy, _ = shot
    keyed = np.array([1001, 1040, 1060, 1100])
    rotations = np.array([0.0, 0.1, 0.2, 0.35])
    t = plugin.transform(WIDTH, HEIGHT, frames=keyed, rotation=rotations, transx=0.05)
    for frame, rotation in zip(keyed, rotations):
        fixed = plugin.transform(WIDTH, HEIGHT, rotation=rotation, transx=0.05)
        assert same_bits(t.map(xy, frame=frame), fixed.map(xy))
    mapping = plugin.transform(WIDTH, HEIGHT, transx=0.05,
                               anim={int(f): {"rotation": r} for f, r in zip(keyed, rotations)})
    assert same_bits(t.map(xy, frame=frames), mapping.map(xy, frame=frames))


def test_step_keys_of_a_file_map_as_the_tool(plugin, tmp_path):
    anim = os.path.join(tmp_path, "steps.csv")
    with open(anim, "w") as f:
        f.write("1001,rotation,0\n1030,rotation,0.2 step\n1060,rotation,0x1.8p-2\n"
                "1001,pivotx,0.1\n1090,pivotx,-0.3\n")
    track_path, frames, xy = track(tmp_path, np.arange(1001, 1101))
    t = plugin.transform(WIDTH, HEIGHT, anim=anim, postscale=1.5)
    args_set = ["--set", "postscale=1.5"]
    lines = run_tool(["map", "--plugin", PLUGIN, "--width", str(WIDTH), "--height", str(HEIGHT),
                      "--hex", "--batch", "--format", "csv", "--anim", anim] + args_set
                     + [track_path]).stdout.decode().splitlines()[1:]
    expected = np.array([[float.fromhex(v) for v in line.split(",")[2:4]] for line in lines])
    assert same_bits(t.map(xy, frame=frames), expected)


def test_a_frames_values_do_not_depend_on_the_frames_mapped_before(plugin, shot):
    forms, frames, xy, _ = shot
    t = plugin.transform(WIDTH, HEIGHT, anim=forms["rows"])
    fresh = plugin.transform(WIDTH, HEIGHT, anim=forms["rows"])
    at_1075 = fresh.map(xy, frame=1075)
    for frame in [1100, 1001, 1060, 1075]:
        t.map(xy[:5], frame=frame)
    assert same_bits(t.map(xy, frame=1075), at_1075)


def test_threads_mapping_other_frames_of_one_transform_wait_for_each_other(plugin, shot):
    forms, _, _, _ = shot
    t = plugin.transform(WIDTH, HEIGHT, anim=forms["rows"])
    xy = np.random.default_rng(5).uniform(0, WIDTH, (200_000, 2))
    expected = {f: plugin.transform(WIDTH, HEIGHT, anim=forms["rows"]).map(xy, frame=f)
                for f in (1010, 1090)}
    got = {}

    def run(frame):
        for _ in range(3):
            got.setdefault(frame, []).append(t.map(xy, frame=frame, threads=2))

    workers = [threading.Thread(target=run, args=(f,)) for f in expected]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for frame, results in got.items():
        assert all(same_bits(r, expected[frame]) for r in results)


@pytest.mark.parametrize("frame", [1001, 1067])
def test_stmap_at_a_frame_is_the_tools_frame(plugin, shot, tmp_path, frame):
    forms = shot[0]
    pattern = os.path.join(tmp_path, "st.#.exr")
    run_tool(["stmap", "--plugin", PLUGIN, "--width", "150", "--height", "70", "--anim",
              forms["rows"], "--frames", str(frame), "-o", pattern])
    expected = read_exr(pattern.replace("#", f"{frame:04d}"))
    got = plugin.transform(150, 70, anim=forms["rows"]).stmap(frame=frame)
    assert np.array_equal(got.view(np.uint32), expected.view(np.uint32))


def test_matrix_and_inverse_follow_the_frame(plugin, shot):
    forms, _, xy, _ = shot
    t = plugin.transform(WIDTH, HEIGHT, anim=forms["rows"])
    first, last = t.matrix(frame=1001), t.matrix(frame=1100)
    assert not np.allclose(first, last)
    moved = t.map(xy, frame=1100)
    assert np.allclose(t.inverse(moved, frame=1100), xy, rtol=0, atol=1e-9)


def test_a_transform_without_animation_takes_any_frame(plugin):
    t = plugin.transform(WIDTH, HEIGHT, rotation=0.3)
    xy = np.array([[10.0, 20.0], [300.0, 400.0]])
    assert not t.animated
    assert same_bits(t.map(xy, frame=np.array([5, 6])), t.map(xy))
    assert same_bits(t.map(xy, frame=7), t.map(xy))


@pytest.mark.parametrize("kwargs,error,words", [
    ({"anim": {1001: {"rotaton": 0.5}}}, ValueError, "anim: unknown parameter 'rotaton' (known: "),
    ({"anim": {1001: {"rot_before_trans": "maybe"}}}, ValueError, "rot_before_trans"),
    ({"anim": {1001: {"rotation": 0.1}}, "rotation": 0.2}, ValueError, "given as a keyword and in anim"),
    ({"anim": {1001: 0.5}}, TypeError, "frame 1001: expected a mapping of parameter names"),
    ({"anim": {1.5: {"rotation": 0.5}}}, TypeError, "frame must be an integer"),
    ({"anim": 12}, TypeError, "anim: expected an animation file's path or a mapping"),
    ({"anim": "/nowhere/roll.csv"}, FileNotFoundError, "cannot open --anim file '/nowhere/roll.csv'"),
    ({"frames": [1, 2], "rotation": [0.1]}, ValueError, "expected one value per frame (2 of them)"),
    ({"frames": [1, 2], "rotation": 0.1}, ValueError, "needs at least one keyword array"),
    ({"frames": [1, 2], "rotation": [0.1, 0.2], "anim": {1: {"transx": 1.0}}}, ValueError,
     "give the animation one way"),
])
def test_refused_animations_name_what_was_wrong(plugin, kwargs, error, words):
    with pytest.raises(error) as raised:
        plugin.transform(WIDTH, HEIGHT, **kwargs)
    assert words in str(raised.value)


def test_an_animation_files_errors_are_the_tools(plugin, tmp_path):
    anim = os.path.join(tmp_path, "roll.csv")
    with open(anim, "w") as f:
        f.write("frame,name,value\n1001,rotation,0\n1002,rotaton,0.5\n")
    run = run_tool(["map", "--plugin", PLUGIN, "--anim", anim, "--frames", "1001"], "0 0\n",
                   check=False)
    assert run.returncode == 2
    with pytest.raises(ValueError) as raised:
        plugin.transform(WIDTH, HEIGHT, anim=anim)
    assert str(raised.value) == run.stderr.decode().strip().removeprefix("zolmi-host: ")


@pytest.mark.parametrize("call,error,words", [
    (lambda t: t.map([[1.0, 2.0]]), ValueError, "the transform is animated: give frame="),
    (lambda t: t.stmap(), ValueError, "the transform is animated: give frame="),
    (lambda t: t.matrix(), ValueError, "the transform is animated: give frame="),
    (lambda t: t.map([[1.0, 2.0]], frame=[1, 2]), ValueError, "a 1-D array of one integer frame"),
    (lambda t: t.map([[1.0, 2.0]], frame=[1.5]), TypeError, "got dtype float64"),
    (lambda t: t.map([[1.0, 2.0]], frame=2**63), ValueError, "out of range"),
])
def test_calls_of_an_animated_transform_need_their_frame(plugin, call, error, words):
    t = plugin.transform(WIDTH, HEIGHT, anim={1001: {"rotation": 0.0}, 1100: {"rotation": 0.3}})
    with pytest.raises(error) as raised:
        call(t)
    assert words in str(raised.value)
