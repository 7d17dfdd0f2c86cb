"""stmap() holds zolmi-host stmap's pixels; matrix(), inverse_matrix() and
inverse() agree with map() within the matrix's bound."""

import os

import numpy as np
import pytest

from conftest import PLUGIN, run_tool

CASES = [
    # (width, height, parameters): a row with a short last bundle, a frame
    # narrower than one bundle, points that leave the frame.
    (130, 47, {"rotation": 0.35, "pivotx": 0.2, "pivoty": -0.35, "prescale": 0.65}),
    (33, 20, {}),
    (200, 64, {"transx": 0.7, "rot_before_trans": False, "rotation": -1.2, "postscale": 0.5}),
]


def settings_of(params):
    return [f"{k}={str(v).lower() if isinstance(v, bool) else repr(v)}" for k, v in params.items()]


def read_exr(path):
    import OpenImageIO as oiio

    image = oiio.ImageInput.open(path)
    assert image is not None, oiio.geterror()
    pixels = image.read_image(oiio.FLOAT)
    image.close()
    return pixels


@pytest.mark.parametrize("origin", ["bottom-left", "top-left"])
@pytest.mark.parametrize("width,height,params", CASES)
def test_stmap_equals_the_tools_exr_pixel_for_pixel(plugin, tmp_path, origin, width, height,
                                                    params):
    path = os.path.join(tmp_path, "stmap.exr")
    args = ["stmap", "--plugin", PLUGIN, "--width", str(width), "--height", str(height),
            "--origin", origin, "-o", path]
    for s in settings_of(params):
        args += ["--set", s]
    run_tool(args)
    expected = read_exr(path)
    got = plugin.transform(width, height, **params).stmap(origin)
    assert got.shape == (height, width, 4) and got.dtype == np.float32
    assert np.array_equal(got.view(np.uint32), expected.view(np.uint32))
    # Some pixels of each case fall outside the frame, or none is asked to.
    assert (got[..., 3] == 0).any() == bool(params)


def test_stmap_is_the_same_for_every_thread_count(plugin):
    t = plugin.transform(700, 500, rotation=0.9, transx=0.05)
    one = t.stmap(threads=1)
    assert np.array_equal(one.view(np.uint32), t.stmap(threads=3).view(np.uint32))
    assert np.array_equal(one.view(np.uint32), t.stmap().view(np.uint32))


def ulps_bound(*arrays):
    """8 units in the last place of the largest coordinate involved, the
    bound the tool's tests hold its matrix to."""
    largest = max(float(np.max(np.abs(a))) for a in arrays)
    return 8 * np.spacing(largest)


PARAMETER_SETS = [
    {},
    {"transx": 0.5, "transy": 0.25},
    {"rotation": 0.5, "pivotx": 0.25, "pivoty": -0.1},
    {"prescale": 1.5, "postscale": 0.8, "transx": -0.3, "transy": 0.2, "pivotx": 0.1,
     "pivoty": -0.2, "rotation": -0.7},
    {"prescale": 1.5, "postscale": 0.8, "transx": -0.3, "rotation": -0.7,
     "rot_before_trans": False},
    {"rotation": 2.0, "prescale": 0.001},
]


@pytest.mark.parametrize("params", PARAMETER_SETS)
def test_inverse_undoes_map_within_the_matrix_bound(plugin, params):
    rng = np.random.default_rng(11)
    xy = rng.uniform(-320, 960, size=(20_000, 2))
    t = plugin.transform(640, 480, **params)
    mapped = t.map(xy)
    back = t.inverse(mapped)
    assert np.max(np.abs(back - xy)) <= ulps_bound(xy, mapped, [640.0])
    # The matrix itself maps points as map() does, to the bound.
    m = t.matrix()
    by_matrix = np.stack([(m[0, 0] * xy[:, 0] + m[0, 1] * xy[:, 1]) + m[0, 2],
                          (m[1, 0] * xy[:, 0] + m[1, 1] * xy[:, 1]) + m[1, 2]], axis=1)
    assert np.max(np.abs(by_matrix - mapped)) <= ulps_bound(xy, mapped, [640.0])
    assert np.allclose(t.inverse_matrix() @ m, np.eye(3), rtol=0, atol=1e-12)


def test_matrix_agrees_with_the_tools_matrix(plugin):
    import json

    params = PARAMETER_SETS[3]
    run = run_tool(["matrix", "--plugin", PLUGIN, "--format", "json"]
                   + [a for s in settings_of(params) for a in ("--set", s)])
    report = json.loads(run.stdout)
    tool = np.array(report["wrapped_from_output"])
    m = plugin.transform(640, 480, **params).matrix()
    assert np.max(np.abs(m - tool)) <= 8 * np.spacing(np.max(np.abs(tool)))


def test_columns_go_back_as_columns(plugin):
    t = plugin.transform(640, 480, rotation=0.3)
    x, y = t.map(np.array([1.0, 2.0]), np.array([3.0, 4.0]))
    bx, by = t.inverse(x, y)
    assert np.allclose(bx, [1.0, 2.0], rtol=0, atol=1e-9)
    assert np.allclose(by, [3.0, 4.0], rtol=0, atol=1e-9)
