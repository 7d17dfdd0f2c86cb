"""map() gives zolmi-host map's bits: the reference rows, random points per
parameter set, both paths, every thread count, every input layout."""

import numpy as np
import pytest

from conftest import same_bits, tool_map

W, H = 640, 480


def test_reference_rows_match_the_table_and_the_tool_on_both_paths(plugin, reference_rows):
    for row in reference_rows:
        t = plugin.transform(W, H, **row.params)
        xy = np.array([row.point])
        batch = t.map(xy)
        single = t.map(xy, single=True)
        assert same_bits(batch, [row.batch]), row.name
        assert same_bits(single, [row.single]), row.name
        assert same_bits(batch, tool_map(xy, row.settings, batch=True)), row.name
        assert same_bits(single, tool_map(xy, row.settings, batch=False)), row.name


def random_points(rng, n):
    """Points over and around the frame, with the values that trip paths up:
    edges, negative zero, huge, tiny, infinite and NaN coordinates."""
    xy = np.empty((n, 2))
    xy[:, 0] = rng.uniform(-W, 2 * W, n)
    xy[:, 1] = rng.uniform(-H, 2 * H, n)
    special = np.array([0.0, -0.0, W, H, 0.5, 1e300, -1e300, 5e-324, np.inf, -np.inf, np.nan])
    picks = rng.integers(0, len(special), size=(n // 50, 2))
    rows = rng.choice(n, size=n // 50, replace=False)
    xy[rows] = special[picks]
    return xy


def test_random_points_of_every_parameter_set_match_the_tool(plugin, reference_rows):
    rng = np.random.default_rng(28)
    seen = set()
    for row in reference_rows:
        key = tuple(row.settings)
        if key in seen:
            continue
        seen.add(key)
        # 100,000 points, an odd count so the last bundle is short.
        xy = random_points(rng, 100_003)
        t = plugin.transform(W, H, **row.params)
        assert same_bits(t.map(xy), tool_map(xy, row.settings, batch=True)), row.name
        assert same_bits(t.map(xy, single=True), tool_map(xy, row.settings, batch=False)), row.name


def test_other_frame_sizes_match_the_tool(plugin):
    rng = np.random.default_rng(5)
    settings = ["rotation=0.3", "pivotx=0.2", "prescale=1.25", "transy=-0.1"]
    params = {"rotation": 0.3, "pivotx": 0.2, "prescale": 1.25, "transy": -0.1}
    for width, height in [(1, 1), (1920, 1080), (3, 4096)]:
        xy = rng.uniform(-10, 5000, size=(1000, 2))
        t = plugin.transform(width, height, **params)
        assert same_bits(t.map(xy), tool_map(xy, settings, width, height)), (width, height)


@pytest.mark.parametrize("single", [False, True])
def test_every_thread_count_gives_the_same_bits(plugin, single):
    rng = np.random.default_rng(7)
    # Enough points that every count splits the work, and an uneven tail.
    xy = random_points(rng, 300_037)
    t = plugin.transform(W, H, rotation=-0.7, pivotx=0.1, prescale=1.5, postscale=0.8)
    one = t.map(xy, single=single, threads=1)
    assert same_bits(one, t.map(xy, single=single, threads=2))
    assert same_bits(one, t.map(xy, single=single, threads=None))
    assert same_bits(one, t.map(xy, single=single, threads=7))


def test_layouts_and_dtypes_give_the_bits_of_float64_points(plugin):
    rng = np.random.default_rng(3)
    base = rng.uniform(-100, 800, size=(1000, 2))
    t = plugin.transform(W, H, rotation=0.5, transx=0.1)
    expected = t.map(base)
    fortran = np.asfortranarray(base)
    strided = np.zeros((2000, 3))
    strided[::2, 1:] = base
    columns = t.map(base[:, 0], base[:, 1])
    assert same_bits(np.stack(columns, axis=1), expected)
    cases = {
        "fortran order": (fortran, expected),
        "every other row of a wider array": (strided[::2, 1:], expected),
        "a list of pairs": (base.tolist(), expected),
        "big-endian float64": (base.astype(">f8"), expected),
        "float32, converted": (base.astype(np.float32), t.map(base.astype(np.float32).astype(np.float64))),
        "int32, converted": (base.astype(np.int32), t.map(base.astype(np.int32).astype(np.float64))),
    }
    for name, (given, want) in cases.items():
        assert same_bits(t.map(given), want), name
    # Columns that are views with strides of their own.
    assert same_bits(np.stack(t.map(fortran[:, 0], strided[::2, 2]), axis=1), expected)


def test_empty_input_maps_to_empty_output(plugin):
    t = plugin.transform(W, H)
    assert t.map(np.empty((0, 2))).shape == (0, 2)
    xs, ys = t.map(np.empty(0), np.empty(0))
    assert xs.shape == (0,) and ys.shape == (0,)


def test_contiguous_float64_points_are_read_where_they_lie(plugin):
    """The only new array of a map is its result: no copy of the input."""
    import tracemalloc

    xy = np.random.default_rng(1).uniform(0, 640, size=(1_000_000, 2))
    t = plugin.transform(W, H, rotation=0.25)
    t.map(xy[:10])
    tracemalloc.start()
    result = t.map(xy)
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert result.nbytes == xy.nbytes
    assert peak < 1.25 * result.nbytes, peak



def test_out_arrays_take_the_result_with_the_same_bits(plugin):
    xy = np.random.default_rng(9).uniform(-50, 700, size=(5000, 2))
    t = plugin.transform(W, H, rotation=0.2, postscale=1.3)
    expected = t.map(xy)
    out = np.full_like(xy, np.nan)
    assert t.map(xy, out=out) is out
    assert same_bits(out, expected)
    ox, oy = np.empty(5000), np.empty(5000)
    rx, ry = t.map(xy[:, 0], xy[:, 1], single=True, out=(ox, oy))
    assert rx is ox and ry is oy
    assert same_bits(np.stack([ox, oy], axis=1), t.map(xy, single=True))


@pytest.mark.parametrize("make_out,error,words", [
    (lambda xy: np.empty((len(xy), 3)), ValueError, "of the result's shape"),
    (lambda xy: np.empty((len(xy), 2), dtype=np.float32), TypeError, "expected a float64 array"),
    (lambda xy: np.empty((len(xy), 2), order="F"), ValueError, "C-contiguous"),
    (lambda xy: xy, ValueError, "shares memory with the points"),
    (lambda xy: [[0.0, 0.0]] * len(xy), TypeError, "expected a float64 array"),
])
def test_unfit_out_arrays_are_refused(plugin, make_out, error, words):
    xy = np.zeros((10, 2))
    with pytest.raises(error) as raised:
        plugin.transform(W, H).map(xy, out=make_out(xy))
    assert words in str(raised.value)


def test_unfit_out_pairs_are_refused(plugin):
    t = plugin.transform(W, H)
    x, y = np.zeros(4), np.zeros(4)
    with pytest.raises(ValueError, match="a pair of 1-D float64 arrays"):
        t.map(x, y, out=np.empty(4))
    with pytest.raises(ValueError, match="of the result's shape"):
        t.map(x, y, out=(np.empty(4), np.empty(5)))
    readonly = np.empty(4)
    readonly.flags.writeable = False
    with pytest.raises(ValueError, match="writeable"):
        t.map(x, y, out=(np.empty(4), readonly))
