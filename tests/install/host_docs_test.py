#!/usr/bin/env python3
"""zolmi-host's --help, manual page and shell completion against its tables of
commands and options ("zolmi-host help --format json").

Usage: host_docs_test.py TOOL MAN_PAGE BASH_COMPLETION ZSH_COMPLETION GENERATOR

- every option of every command's table, with its value placeholder, is in
  the command's --help (and 'help COMMAND' prints the same text), in the
  page's section of the command, in what bash completes for the command and
  in the zsh completion; every command is completed by both shells;
- the page renders without a warning and both completions parse;
- bash completes a choice option's values, file names for a path option and
  nothing for a number;
- the generator, given a table with one more command and one more option,
  puts both in all three: nothing is listed by hand.
"""

import json
import os
import re
import subprocess
import sys
import tempfile

tool, man_page, bash_completion, zsh_completion, generator = map(os.path.abspath, sys.argv[1:6])
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120, **kwargs)


def rendered(page):
    done = run("man", "--warnings", "-l", page,
               env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="200"))
    if done.returncode != 0 or done.stderr:
        fail(f"{page}: man -l failed or warned: {done.stderr[:300]}")
    return done.stdout


def section_of(text, command):
    """The rendered page's subsection of one command: from its heading to the
    next heading (a line indented less than the text)."""
    lines = text.split("\n")
    if "   " + command not in lines:
        return ""
    start = lines.index("   " + command) + 1
    end = start
    while end < len(lines) and not re.match(r"( {3})?\S", lines[end]):
        end += 1
    return "\n".join(lines[start:end])


def complete_bash(completion, words, cwd):
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
              '_zolmi_host; printf "%s\\n" "${COMPREPLY[@]}"')
    done = run("bash", "-c", script, "_", completion, "zolmi-host", *words, cwd=cwd)
    return [w for w in done.stdout.split("\n") if w]


def check_docs(table, page, bash, zsh, label, help_of=None):
    for shell, path in (("bash", bash), ("zsh", zsh)):
        if run(shell, "-n", path).returncode != 0:
            fail(f"{label}: the {shell} completion does not parse")
    text = rendered(page)
    zsh_text = open(zsh, encoding="utf-8").read()
    with tempfile.TemporaryDirectory() as empty:
        offered_commands = complete_bash(bash, [""], empty)
        for command in table["commands"]:
            name = command["name"]
            if name not in offered_commands:
                fail(f"{label}: bash does not complete the command {name}")
            if f"  '{name}:" not in zsh_text:
                fail(f"{label}: zsh does not name the command {name}")
            section = section_of(text, name)
            if not section:
                fail(f"{label}: the manual page has no section for {name}")
            if not command["options"]:
                fail(f"{label}: the table of {name} has no option")
            help_text = help_of(name) if help_of else None
            offered = complete_bash(bash, [name, "-"], empty)
            for option in command["options"]:
                spelled = " ".join(option["names"])
                # The option as a list of options names it: "-q, --quiet", "--width W".
                term = ", ".join(reversed(option["names"])) + \
                    (" " + option["value"] if option["value"] else "")
                # --help puts two spaces or more after it; the page one, when it
                # is shorter than the indent of the text.
                listed = re.compile(r"^ +" + re.escape(term) + r"( {2,}|$)", re.M)
                tagged = re.compile(r"^ +" + re.escape(term) + r"( |$)", re.M)
                if help_text is not None and not listed.search(help_text):
                    fail(f"{label}: {name} --help does not list '{term}'")
                if not tagged.search(section):
                    fail(f"{label}: the page's {name} section does not list '{term}'")
                for n in option["names"]:
                    if n not in offered:
                        fail(f"{label}: bash does not complete {name} {n}")
                    if n not in zsh_text:
                        fail(f"{label}: zsh does not name {name} {n} ({spelled})")


def tool_help(name):
    direct = run(tool, name, "--help")
    through_help = run(tool, "help", name)
    if direct.returncode != 0 or through_help.stdout != direct.stdout:
        fail(f"'help {name}' does not print what '{name} --help' prints")
    return direct.stdout


table = json.loads(run(tool, "help", "--format", "json").stdout)
check_docs(table, man_page, bash_completion, zsh_completion, "zolmi-host", tool_help)

with tempfile.TemporaryDirectory() as work:
    # Values: a choice's values, file names for a path, nothing for a number.
    if sorted(complete_bash(bash_completion, ["validate", "--format", "j"], work)) != \
            ["json", "junit"]:
        fail("bash does not complete validate --format j to json and junit")
    open(os.path.join(work, "picture.png"), "w").close()
    if complete_bash(bash_completion, ["render", "-o", "pic"], work) != ["picture.png"]:
        fail("bash does not complete a file name after render -o")
    if complete_bash(bash_completion, ["render", "--width", ""], work):
        fail("bash offers words for render --width, which takes a number")
    if "render" not in complete_bash(bash_completion, ["help", "re"], work):
        fail("bash does not complete the command after help")

    # The generator on a table with a command and an option the tool lacks.
    fake_table = json.loads(json.dumps(table))
    fake_table["version"] = "zolmi-host 9.1.2 (commit fake)"
    fake_table["commands"][0]["options"].append(
        {"names": ["--knob-turns", "-k"], "value": "N", "kind": "count", "choices": [],
         "repeatable": False, "default": "1", "min": 1, "max": 9, "help": "how far (default 1)"})
    fake_table["commands"].append(
        {"name": "paint", "summary": "paint a picture", "usage": ["zolmi-host paint [--colour "
                                                                  "red|blue]"],
         "description": "Paints.\n", "operands": None, "notes": None,
         "examples": ["zolmi-host paint --colour red"],
         "options": [{"names": ["--colour"], "value": "C", "kind": "choice",
                      "choices": ["red", "blue"], "repeatable": False, "default": None,
                      "help": "the colour"}]})
    json_file = os.path.join(work, "table.json")
    with open(json_file, "w", encoding="utf-8") as f:
        json.dump(fake_table, f)
    fake = os.path.join(work, "fake-tool")
    with open(fake, "w", encoding="utf-8") as f:
        f.write(f'#!/bin/sh\n[ "$*" = "help --format json" ] && exec cat "{json_file}"\nexit 2\n')
    os.chmod(fake, 0o755)
    outputs = {}
    for kind in ("man", "bash", "zsh"):
        outputs[kind] = os.path.join(work, "fake." + kind)
        if run(sys.executable, generator, fake, kind, outputs[kind]).returncode != 0:
            fail(f"the generator failed on {kind}")
    check_docs(fake_table, outputs["man"], outputs["bash"], outputs["zsh"], "stand-in table")
    if complete_bash(outputs["bash"], ["paint", "--colour", ""], work) != ["red", "blue"]:
        fail("bash does not complete the stand-in's --colour values")
    if "zolmi-host 9.1.2" not in open(outputs["man"], encoding="utf-8").read():
        fail("the page does not carry the version")
    if run(sys.executable, generator, "/nonexistent/tool", "man",
           os.path.join(work, "none.man")).returncode == 0:
        fail("the generator succeeded on a tool that does not exist")

if failures:
    sys.exit(f"{len(failures)} failed")
print("--help, manual page and completion: every command and option of the tables")
