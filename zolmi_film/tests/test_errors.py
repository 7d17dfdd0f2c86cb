"""Every error class with its message, and broken libraries that raise while
this process lives on."""

import os
import shutil
import threading

import numpy as np
import pytest

import zolmi_film
from conftest import PLUGIN, TOOL, fixture_library, tool_error


@pytest.mark.parametrize("name,value,tool_setting", [
    ("rotaton", 0.5, "rotaton=0.5"),
    ("rotation", "abc", "rotation=abc"),
    ("rotation", True, "rotation=true"),
    ("rot_before_trans", 0.5, "rot_before_trans=0.5"),
    ("rot_before_trans", "maybe", "rot_before_trans=maybe"),
])
def test_refused_parameters_raise_value_error_with_the_tools_message(plugin, name, value,
                                                                     tool_setting):
    expected = tool_error(["map", "--plugin", PLUGIN, "--set", tool_setting], "0 0\n")
    with pytest.raises(ValueError) as raised:
        plugin.transform(640, 480, **{name: value})
    assert str(raised.value) == expected
    assert name in str(raised.value)


def test_parameters_of_no_kind_the_host_reads_raise_type_error(plugin):
    with pytest.raises(TypeError, match="parameter 'rotation': expected a float, a bool or text"):
        plugin.transform(640, 480, rotation=[0.5])


def test_values_are_set_as_the_tool_sets_their_text(plugin):
    """A Python float goes in as the shortest decimal that reads back as it,
    NumPy scalars and ints alike; the transform is then the tool's."""
    xy = np.array([[123.25, 456.5]])
    as_text = plugin.transform(640, 480, rotation="0.1", rot_before_trans="0", prescale="2")
    as_values = plugin.transform(640, 480, rotation=np.float64(0.1), rot_before_trans=False,
                                 prescale=2)
    assert np.array_equal(as_text.map(xy), as_values.map(xy))


@pytest.mark.parametrize("call,error,words", [
    (lambda t: t.map(np.zeros((4, 3))), ValueError, "(N, 2)"),
    (lambda t: t.map(np.zeros(4)), ValueError, "(N, 2)"),
    (lambda t: t.map(np.zeros((2, 2, 2))), ValueError, "got shape (2, 2, 2)"),
    (lambda t: t.map(np.zeros(3), np.zeros(4)), ValueError, "got shapes (3,) and (4,)"),
    (lambda t: t.map(np.zeros((3, 2)), np.zeros(3)), ValueError, "1-D arrays"),
    (lambda t: t.map(np.zeros((3, 2), dtype=complex)), TypeError, "got dtype complex128"),
    (lambda t: t.map(np.zeros((3, 2), dtype=bool)), TypeError, "float64"),
    (lambda t: t.map(np.array([["a", "b"]])), TypeError, "float64"),
    (lambda t: t.map(np.zeros((3, 2)), threads=0), ValueError, "threads must be a positive"),
    (lambda t: t.stmap("centre"), ValueError, "origin 'centre' is not an origin"),
    (lambda t: t.inverse(np.zeros((3, 1))), ValueError, "(N, 2)"),
])
def test_refused_arguments_name_what_was_expected(plugin, call, error, words):
    t = plugin.transform(64, 48)
    with pytest.raises(error) as raised:
        call(t)
    assert words in str(raised.value)


@pytest.mark.parametrize("width,height,error", [
    (0, 480, ValueError), (640, -1, ValueError), (2**31, 480, ValueError), (640.0, 480, TypeError),
])
def test_frame_sizes_outside_the_hosts_range_are_refused(plugin, width, height, error):
    with pytest.raises(error):
        plugin.transform(width, height)


@pytest.mark.parametrize("params", [{"prescale": 0.0}, {"postscale": 0.0},
                                    {"transx": float("nan")}, {"pivoty": float("inf"),
                                                               "rotation": 0.5}])
def test_a_transform_without_inverse_says_so(plugin, params):
    t = plugin.transform(640, 480, **params)
    with pytest.raises(ValueError, match="the transform has no inverse"):
        t.inverse_matrix()
    with pytest.raises(ValueError, match="the transform has no inverse"):
        t.inverse(np.zeros((1, 2)))
    # The tool refuses the same sets.
    tool_error(["map", "--inverse", "--plugin", PLUGIN]
               + [a for k, v in params.items() for a in ("--set", f"{k}={v!r}")], "0 0\n")


def test_files_that_cannot_be_loaded_raise_os_error(tmp_path):
    text_file = os.path.join(tmp_path, "notes.so")
    with open(text_file, "w") as f:
        f.write("not a library\n")
    missing = os.path.join(tmp_path, "missing.so")
    cases = [
        (missing, FileNotFoundError, tool_error(["info", "--plugin", missing])),
        (text_file, OSError, tool_error(["info", "--plugin", text_file])),
    ]
    null_descriptor = fixture_library("broken_library_getlibdesc_null")
    cases.append((null_descriptor, OSError, tool_error(["info", "--plugin", null_descriptor])))
    for path, error, message in cases:
        with pytest.raises(error) as raised:
            zolmi_film.Plugin(path, host_tool=TOOL)
        assert message in str(raised.value)


@pytest.mark.parametrize("fixture,words", [
    ("broken_library_getlibdesc_not_a_function", "crashed with signal 11"),
    ("broken_library_constructor_aborts", "crashed with signal 6"),
    ("broken_library_constructor_exits", "exited with code"),
    # The tool's probe gives a load 10 s.
    ("broken_library_getlibdesc_hangs", "did not finish within"),
    # A daemon of its own session that holds the probe's pipes open: ended
    # with the probe, not waited for.
    ("broken_library_starts_daemon_and_hangs", "did not finish within"),
    # Lines that pass for results without the probe's token.
    ("broken_library_forges_results", "without the check's token were ignored"),
])
def test_a_library_that_dies_in_the_probe_raises_and_this_process_lives_on(plugin, fixture,
                                                                          words, tmp_path):
    # A copy of its own, so that what is left of it is told apart from the
    # other tests that run the same fixture at the same time.
    library = str(tmp_path / os.path.basename(fixture_library(fixture)))
    shutil.copyfile(fixture_library(fixture), library)
    with pytest.raises(RuntimeError) as raised:
        zolmi_film.Plugin(library, host_tool=TOOL)
    assert words in str(raised.value)
    assert not isinstance(raised.value, OSError)
    assert not _processes_using(library)
    # Still here, and the plug-in still maps.
    assert plugin.transform(640, 480, transx=0.5, transy=0.25).map([[100.0, 50.0]]).tolist() == [
        [260.0, -30.0]]


def _processes_using(path):
    """The processes whose command line names `path`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if path.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def test_a_plugin_that_drops_rays_raises_plugin_fault_with_the_tools_message():
    path = fixture_library("faulty_plugin_drops_rays")
    faulty = zolmi_film.Plugin(path, host_tool=TOOL)
    expected = tool_error(["map", "--batch", "--plugin", path], "1 2\n3 4\n")
    with pytest.raises(zolmi_film.PluginFault) as raised:
        faulty.transform(640, 480).map(np.array([[1.0, 2.0], [3.0, 4.0]]))
    assert isinstance(raised.value, RuntimeError)
    assert str(raised.value) == expected


def test_a_fault_on_one_thread_of_many_is_raised_once_the_others_are_done():
    faulty = zolmi_film.Plugin(fixture_library("faulty_plugin_drops_rays"), host_tool=TOOL)
    before = threading.active_count()
    with pytest.raises(zolmi_film.PluginFault):
        faulty.transform(640, 480).map(np.zeros((200_000, 2)), threads=4)
    assert threading.active_count() == before


def test_plugin_resolution_follows_the_tools_rules(tmp_path, monkeypatch):
    folder = os.path.dirname(PLUGIN)
    monkeypatch.setenv("ZOLMI_PLUGIN_PATH", os.pathsep.join([str(tmp_path), folder]))
    assert zolmi_film.find_plugin() == PLUGIN
    monkeypatch.setenv("ZOLMI_PLUGIN_PATH", os.pathsep.join([str(tmp_path), "/nowhere"]))
    with pytest.raises(FileNotFoundError, match="no entry of ZOLMI_PLUGIN_PATH holds one"):
        zolmi_film.find_plugin()
    # A single entry goes to the loader as it is, which names it.
    monkeypatch.setenv("ZOLMI_PLUGIN_PATH", "/nowhere/x.so")
    assert zolmi_film.find_plugin() == "/nowhere/x.so"
    assert zolmi_film.find_plugin("given.so") == "given.so"


def test_the_default_plugin_is_found_and_maps_as_the_tool(reference_rows):
    """Plugin() with no path: beside the package in a wheel, else in the
    tree's plug-in folder; either way the plug-in maps the reference rows."""
    path = zolmi_film.find_plugin()
    assert os.path.isfile(path)
    if os.environ.get("ZOLMI_FILM_EXPECT_BESIDE") == "1":
        here = os.path.dirname(os.path.abspath(zolmi_film.__file__))
        assert os.path.dirname(os.path.abspath(path)) == here
        assert os.path.dirname(os.path.abspath(zolmi_film.find_host_tool())) == here
    default = zolmi_film.Plugin()
    row = reference_rows[-1]
    got = default.transform(640, 480, **row.params).map([row.point])
    assert got.tolist() == [row.batch]
