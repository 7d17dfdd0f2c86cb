#!/usr/bin/env python3
"""Runs `zolmi-host validate` on every deliberately faulty or broken library
of tests/faulty_plugin/ and writes what it finds as the fixture table of
docs/validate.md: each fixture, its one fault, the checks it fails in a
default run, and those it fails only with --strict, apart. It also holds the
page's tables of checks to `validate --list`: one row for every check, none
for a check the tool does not have, and "(robustness)" on exactly the rows
of the checks that run only with --strict.

Each fixture's fault is read from the comment above its enumerator in the
fixture's source (Fault in faulty_plugin.cpp, Broken in broken_library.cpp)
or from the file's opening comment, so the table has no text of its own to
drift from the fixtures or from the tool.

Usage:
    fixture_table.py --tool ZOLMI_HOST --fixtures DIR --source ROOT --check DOC
    fixture_table.py --tool ZOLMI_HOST --fixtures DIR --source ROOT --write DOC

--check exits with 1 and prints the difference when the table in DOC is not
the one the tool gives now, or names each row of the checks' tables that is
missing, left over or labelled wrong; --write puts the new table in DOC. The table
sits between the two marker lines in DOC; nothing else of DOC is touched.
Exits with 2, naming the problem, for a missing fixture, source or marker.
"""

import argparse
import concurrent.futures
import difflib
import os
import re
import subprocess
import sys

BEGIN_MARKER = "<!-- fixture table: written by tests/scripts/fixture_table.py -->"
END_MARKER = "<!-- end of fixture table -->"

# The time limit of each check: a fixture that hangs costs this long once per
# hanging check, and a check that does not hang ends far inside it.
TIMEOUT_SECONDS = 3
# Every run waits for its own checks' processes; several runs at once keep a
# table of hanging fixtures quick without crowding a small machine.
PARALLEL_RUNS = 4
# The longest one run may take: every check of a hanging fixture at its limit.
RUN_LIMIT_SECONDS = 120

VERDICT = re.compile(r"^(PASS|FAIL|SKIP) ([a-z0-9-]+)( \[robustness\])?")
CHECK_ROW = re.compile(r"^\| `([a-z0-9-]+)`( \(robustness\))? \|")
ENUMERATOR = re.compile(r"^\s*([a-z_0-9]+),\s*$")


class Problem(Exception):
    pass


def enum_faults(path, enum_name):
    """The enumerators of `enum class enum_name` in the file at `path`, in
    order, each with the comment lines above it joined into one text."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise Problem(f"cannot read fixture source '{path}': {e.strerror}") from None
    try:
        start = next(i for i, line in enumerate(lines)
                     if line.strip() == f"enum class {enum_name} {{")
    except StopIteration:
        raise Problem(f"'{path}' declares no 'enum class {enum_name}'") from None
    faults = []
    comment = []
    for line in lines[start + 1:]:
        stripped = line.strip()
        if stripped.startswith("};"):
            break
        if stripped.startswith("//"):
            comment.append(stripped[2:].strip())
            continue
        match = ENUMERATOR.match(line)
        if match:
            if not comment:
                raise Problem(f"'{path}': {enum_name}::{match.group(1)} has no comment saying "
                              "what its fault is")
            faults.append((match.group(1), " ".join(comment)))
            comment = []
    return faults


def opening_comment(path):
    with open(path, encoding="utf-8") as f:
        comment = []
        for line in f:
            if not line.startswith("//"):
                break
            comment.append(line[2:].strip())
    # The first sentence: what the fixture is.
    text = " ".join(comment)
    return text.split(": ", 1)[0].rstrip(".") + "." if text else ""


def fixtures(source_root, fixture_dir):
    folder = os.path.join(source_root, "tests", "faulty_plugin")
    found = []
    for name, fault in enum_faults(os.path.join(folder, "faulty_plugin.cpp"), "Fault"):
        found.append(("faulty_plugin_" + name, fault))
    for name, fault in enum_faults(os.path.join(folder, "broken_library.cpp"), "Broken"):
        found.append(("broken_library_" + name, fault))
    found.append(("contract_only_plugin",
                  opening_comment(os.path.join(folder, "contract_only_plugin.cpp"))))
    for name, _ in found:
        library = os.path.join(fixture_dir, name + ".so")
        if not os.path.isfile(library):
            raise Problem(f"fixture '{library}' is missing; build the tests first")
    return found


def verdicts(tool, library, strict):
    """validate's verdicts on `library`: (failed, skipped) lists of
    (check, is_robustness), in the suite's order."""
    args = [tool, "validate", "--timeout", str(TIMEOUT_SECONDS), "--plugin", library]
    if strict:
        args.append("--strict")
    try:
        run = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=RUN_LIMIT_SECONDS, check=False)
    except subprocess.TimeoutExpired:
        raise Problem(f"validate of '{library}' did not finish within {RUN_LIMIT_SECONDS} s") \
            from None
    if run.returncode not in (0, 1):
        raise Problem(f"validate of '{library}' ended with status {run.returncode}: " +
                      run.stderr.decode("utf-8", "replace").strip())
    failed, skipped = [], []
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        match = VERDICT.match(line)
        if match and match.group(1) == "FAIL":
            failed.append((match.group(2), match.group(3) is not None))
        elif match and match.group(1) == "SKIP":
            skipped.append((match.group(2), match.group(3) is not None))
    if (run.returncode == 0) != (not failed):
        raise Problem(f"validate of '{library}' answered {run.returncode} with "
                      f"{len(failed)} failed checks")
    return failed, skipped


def checks_text(failed, skipped):
    if not failed:
        return "none"
    text = ", ".join(f"`{name}`" for name, _ in failed)
    if skipped:
        text += f" (the other {len(skipped)} skipped)"
    return text


def table(tool, fixture_dir, source_root):
    found = fixtures(source_root, fixture_dir)
    runs = {}
    with concurrent.futures.ThreadPoolExecutor(PARALLEL_RUNS) as pool:
        for name, _ in found:
            library = os.path.join(fixture_dir, name + ".so")
            for strict in (False, True):
                runs[(name, strict)] = pool.submit(verdicts, tool, library, strict)
    rows = ["| Fixture | Its fault | Fails (contract, a default run) | "
            "Fails only with `--strict` (robustness) |",
            "|---|---|---|---|"]
    for name, fault in found:
        plain_failed, plain_skipped = runs[(name, False)].result()
        strict_failed, strict_skipped = runs[(name, True)].result()
        # The default run's failures are contract checks; --strict adds the
        # robustness ones and changes nothing else.
        if any(robust for _, robust in plain_failed):
            raise Problem(f"{name}: a default run failed a robustness check")
        contract_in_strict = [c for c in strict_failed if not c[1]]
        if contract_in_strict != plain_failed:
            raise Problem(f"{name}: --strict fails other contract checks than a default run: "
                          f"{contract_in_strict} against {plain_failed}")
        strict_only = [c for c in strict_failed if c[1]]
        strict_only_skipped = [c for c in strict_skipped if c[1]]
        strict_text = "none" if not strict_only else checks_text(strict_only, [])
        if strict_only_skipped and not strict_only:
            strict_text = f"none (its {len(strict_only_skipped)} skipped)"
        rows.append(f"| `{name}` | {fault.replace('|', '/')} | "
                    f"{checks_text(plain_failed, plain_skipped)} | {strict_text} |")
    return "\n".join(rows) + "\n"


def listed_checks(tool):
    """`validate --list`: each check's name and whether it runs only with
    --strict, in the suite's order."""
    run = subprocess.run([tool, "validate", "--list"], stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=RUN_LIMIT_SECONDS, check=False)
    if run.returncode != 0:
        raise Problem("validate --list failed: " + run.stderr.decode("utf-8", "replace").strip())
    checks = []
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        words = line.split(None, 1)
        if words:
            rest = words[1] if len(words) > 1 else ""
            checks.append((words[0], "(--strict)" in rest or "[robustness]" in rest))
    if not checks:
        raise Problem("validate --list printed no checks")
    return checks


def check_rows_problems(tool, text):
    """What the page's tables of checks get wrong against validate --list."""
    rows = {}
    for line in text.splitlines():
        match = CHECK_ROW.match(line)
        if match:
            rows[match.group(1)] = match.group(2) is not None
    problems = []
    listed = listed_checks(tool)
    for name, robust in listed:
        if name not in rows:
            problems.append(f"check '{name}' has no row in the page's tables of checks")
        elif rows[name] != robust:
            problems.append(f"check '{name}' is " + ("" if robust else "not ") +
                            "a robustness check, but its row says " +
                            ("otherwise" if robust else "it is"))
    names = {name for name, _ in listed}
    for name in rows:
        if name not in names:
            problems.append(f"the page has a row for '{name}', which validate does not have")
    return problems


def split_doc(doc, text):
    begin = text.find(BEGIN_MARKER + "\n")
    end = text.find(END_MARKER, begin + 1 if begin >= 0 else 0)
    if begin < 0 or end < 0:
        raise Problem(f"'{doc}' has no fixture table between the lines '{BEGIN_MARKER}' and "
                      f"'{END_MARKER}'")
    begin += len(BEGIN_MARKER) + 1
    return text[:begin], text[begin:end], text[end:]


def main():
    parser = argparse.ArgumentParser(description="The fixture table of docs/validate.md.")
    parser.add_argument("--tool", required=True, help="the zolmi-host executable")
    parser.add_argument("--fixtures", required=True, help="the folder of the built fixtures")
    parser.add_argument("--source", required=True, help="the repository's root")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", metavar="DOC", help="compare the table in DOC")
    mode.add_argument("--write", metavar="DOC", help="write the table into DOC")
    args = parser.parse_args()
    doc = args.check or args.write
    try:
        try:
            with open(doc, encoding="utf-8") as f:
                text = f.read()
        except OSError as e:
            raise Problem(f"cannot read '{doc}': {e.strerror}") from None
        before, current, after = split_doc(doc, text)
        if not os.access(args.tool, os.X_OK):
            raise Problem(f"'{args.tool}' is not an executable zolmi-host")
        fresh = table(args.tool, args.fixtures, args.source)
        row_problems = check_rows_problems(args.tool, before + after)
    except Problem as e:
        print(f"fixture_table.py: {e}", file=sys.stderr)
        return 2
    for problem in row_problems:
        print(f"'{doc}': {problem}")
    if args.write:
        with open(doc + ".new", "w", encoding="utf-8") as f:
            f.write(before + fresh + after)
        os.replace(doc + ".new", doc)
        print(f"wrote the fixture table of '{doc}'")
        return 1 if row_problems else 0
    if current == fresh and not row_problems:
        print(f"the fixture table of '{doc}' is what validate finds, and its tables of checks "
              "are validate --list's")
        return 0
    if current == fresh:
        return 1
    sys.stdout.writelines(difflib.unified_diff(current.splitlines(True), fresh.splitlines(True),
                                               doc + " (as written)", "validate (now)"))
    print(f"the fixture table of '{doc}' is not what validate finds; write it again with "
          "scripts/fixture-table BUILD_DIR")
    return 1


if __name__ == "__main__":
    sys.exit(main())
