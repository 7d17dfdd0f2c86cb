"""The GIL is released while points are mapped; validate() reports what
zolmi-host validate reports; the library's description as info gives it."""

import json
import sys
import threading
import time

import numpy as np
import pytest

import zolmi_film
from conftest import PLUGIN, TOOL, fixture_library, run_tool


def loop_rate(seconds):
    """How many turns the watching loop below makes per second alone."""
    stop = threading.Event()
    timer = threading.Timer(seconds, stop.set)
    ticks = 0
    timer.start()
    started = time.perf_counter()
    while not stop.is_set():
        ticks += 1
    return ticks / (time.perf_counter() - started)


@pytest.mark.parametrize("call", ["map", "map single", "stmap"])
def test_another_python_thread_runs_while_a_large_map_works(plugin, call):
    # A short switch interval: a call that held the GIL would let the loop
    # below turn for a few of them at its ends at most.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)
    try:
        rate = loop_rate(0.05)
        t = plugin.transform(640, 480, rotation=0.4, prescale=1.1)
        xy = np.random.default_rng(2).uniform(0, 640, size=(4_000_000, 2))
        work = {
            "map": lambda: t.map(xy, threads=1),
            "map single": lambda: t.map(xy, single=True, threads=1),
            "stmap": lambda: plugin.transform(2400, 1600, rotation=0.4).stmap(threads=1),
        }[call]
        inside = threading.Event()
        done = threading.Event()
        result = {}

        def worker():
            inside.set()
            began = time.perf_counter()
            result["out"] = work()
            result["seconds"] = time.perf_counter() - began
            done.set()

        thread = threading.Thread(target=worker)
        ticks = 0
        thread.start()
        inside.wait()
        while not done.is_set():
            ticks += 1
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert result["out"] is not None
    seconds = result["seconds"]
    assert seconds > 0.01, "the map was too quick to tell"
    # Released, the loop turns for much of the call (a tenth leaves room for
    # a busy machine), not for a few intervals at its ends (about a hundredth
    # of a call this long).
    assert ticks > 0.1 * rate * seconds, (ticks, rate, seconds)


def test_info_of_the_module_is_the_tools(plugin):
    out = run_tool(["info", "--plugin", PLUGIN]).stdout.decode()
    assert f"library      {plugin.name}\n" in out
    assert f"description  {plugin.description}\n" in out
    assert f"host         {plugin.version}\n" in out
    (cls,) = plugin.classes
    assert f"id          {cls.id} " in out
    names = [p.name for p in cls.parameters]
    assert names == ["prescale", "postscale", "transx", "transy", "pivotx", "pivoty", "rotation",
                     "rot_before_trans"]
    for p in cls.parameters:
        default = ("true" if p.default else "false") if p.kind == "bool" else f"{p.default:g}"
        assert any(line.split()[:3] == [p.name, p.kind, default] and p.description in line
                   for line in out.splitlines()), p


def tool_report(path, *args):
    run = run_tool(["validate", "--format", "json", "--plugin", path] + list(args), check=False)
    assert run.returncode in (0, 1), run.stderr
    return json.loads(run.stdout)["checks"]


def as_rows(results):
    return [(r.name, r.class_name, r.status) for r in results]


def test_validate_gives_one_result_per_check_as_the_tool(plugin):
    results = plugin.validate()
    expected = tool_report(PLUGIN)
    assert as_rows(results) == [(c["name"], c["class"], c["status"]) for c in expected]
    assert all(r.status == "passed" for r in results)
    assert all(r.seconds >= 0 for r in results)


def test_strict_validate_adds_the_robustness_checks_as_the_tool(plugin):
    strict = plugin.validate(strict=True)
    expected = tool_report(PLUGIN, "--strict")
    assert as_rows(strict) == [(c["name"], c["class"], c["status"]) for c in expected]
    assert len(strict) > len(plugin.validate())


def test_validate_only_and_skip_choose_checks(plugin):
    names = plugin.check_names()
    assert len(names) > 3
    only = plugin.validate(only=names[1:3])
    assert [r.name for r in only] == names[1:3]
    skipped = plugin.validate(skip=names[1])
    assert names[1] not in [r.name for r in skipped]
    assert len(skipped) == len(plugin.validate()) - 1


def test_validate_reports_the_faults_of_a_faulty_plugin():
    path = fixture_library("faulty_plugin_drops_rays")
    results = zolmi_film.Plugin(path, host_tool=TOOL).validate(timeout=20)
    failed = [r for r in results if r.status == "failed"]
    assert failed, as_rows(results)
    expected = tool_report(path, "--timeout", "20")
    assert as_rows(results) == [(c["name"], c["class"], c["status"]) for c in expected]
    assert [r.detail for r in failed] == [c["detail"] for c in expected if c["status"] == "failed"]


@pytest.mark.parametrize("kwargs,words", [
    ({"only": "no-such-check"}, "only: unknown check 'no-such-check' (known: "),
    ({"skip": ["library-loads", "nope"]}, "skip: unknown check 'nope'"),
    ({"timeout": 0}, "timeout must be whole seconds from 1 to 3600"),
    ({"timeout": 2.5}, "timeout must be whole seconds"),
])
def test_validate_refuses_bad_arguments(plugin, kwargs, words):
    with pytest.raises(ValueError) as raised:
        plugin.validate(**kwargs)
    assert words in str(raised.value)
