"""Every Python example of docs/python.md runs, each in a fresh interpreter
in a folder of its own, with zolmi-host and the plug-in of the build under
test; the examples assert what they show."""

import os
import re
import subprocess
import sys

import pytest

DOC = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "python.md")


def examples():
    with open(DOC, encoding="utf-8") as f:
        text = f.read()
    blocks = re.findall(r"^```python\n(.*?)^```$", text, flags=re.S | re.M)
    assert len(blocks) == 6, "docs/python.md: expected six Python examples"
    return blocks


TRACK = "frame,x,y\n" + "".join(f"{f},{100 + 3.25 * f},{540 - 1.5 * f}\n" for f in range(1001, 1101))


@pytest.mark.parametrize("index", range(6))
def test_the_example_runs(tmp_path, index):
    code = examples()[index]
    (tmp_path / "track.csv").write_text(TRACK)
    env = dict(os.environ)
    # The examples find the plug-in and the tool by the module's own rules;
    # in the build tree those are the tree's bin/, in a wheel its own files.
    env.pop("ZOLMI_PLUGIN_PATH", None)
    env.pop("ZOLMI_HOST_TOOL", None)
    run = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env, capture_output=True,
                         timeout=300, check=False)
    assert run.returncode == 0, run.stdout.decode() + run.stderr.decode()
    assert run.stdout, "the example printed nothing"
    if index == 2:
        moved = (tmp_path / "track-moved.csv").read_text().splitlines()
        assert moved[0] == "frame,x,y" and len(moved) == 101
