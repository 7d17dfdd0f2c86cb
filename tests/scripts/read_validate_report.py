#!/usr/bin/env python3
"""Reads a report of `zolmi-host validate --format json|junit` with Python's
own parsers and prints what a CI system takes from it, one line each:

    suite NAME tests=N failures=M skipped=K
    STATUS NAME CLASS MESSAGE        (tab-separated, one per check)

STATUS is passed, failed or skipped (a check whose process crashed or hung,
a JUnit error, is failed); CLASS is "library" for a check of the library.
MESSAGE is the failure's or skip's text, with every character outside
printable ASCII written as a Python escape. Exits with 1, naming the problem,
when the report does not parse or its counts disagree with its checks."""

import json
import sys
import xml.etree.ElementTree as ElementTree


def shown(text):
    out = []
    for c in text:
        out.append(c if " " <= c <= "~" else c.encode("unicode_escape").decode("ascii"))
    return "".join(out)


def read_json(text):
    report = json.loads(text)
    checks = [(c["status"], c["name"], c["class"], c["detail"] if c["status"] != "passed" else "")
              for c in report["checks"]]
    counts = {s: report[s] for s in ("passed", "failed", "skipped")}
    errors = sum(1 for c in report["checks"] if c["error"] is not None)
    if errors != report["errors"]:
        raise ValueError("errors is %d but %d checks have an error" % (report["errors"], errors))
    return report["library"], checks, counts


def read_junit(text):
    root = ElementTree.fromstring(text)
    suites = root.findall("testsuite") if root.tag == "testsuites" else [root]
    if len(suites) != 1:
        raise ValueError("expected one testsuite, found %d" % len(suites))
    suite = suites[0]
    checks = []
    for case in suite.findall("testcase"):
        failure, skipped = case.find("failure"), case.find("skipped")
        if failure is None:
            failure = case.find("error")
        if failure is not None:
            if (failure.text or "") != failure.get("message"):
                raise ValueError("failure text and message differ in " + case.get("name"))
            checks.append(("failed", case.get("name"), case.get("classname"),
                           failure.get("message")))
        elif skipped is not None:
            checks.append(("skipped", case.get("name"), case.get("classname"),
                           skipped.get("message")))
        else:
            checks.append(("passed", case.get("name"), case.get("classname"), ""))
        float(case.get("time"))
    tests = int(suite.get("tests"))
    failures, skips = int(suite.get("failures")), int(suite.get("skipped"))
    errors = int(suite.get("errors"))
    if errors != len(suite.findall("testcase/error")):
        raise ValueError("errors is %d but %d testcases have an error" %
                         (errors, len(suite.findall("testcase/error"))))
    float(suite.get("time"))
    failures += errors
    counts = {"passed": tests - failures - skips, "failed": failures, "skipped": skips}
    return suite.get("name"), checks, counts


def main():
    fmt, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        data = f.read()
    try:
        name, checks, counts = (read_json if fmt == "json" else read_junit)(data.decode("utf-8"))
        for status in counts:
            found = sum(1 for c in checks if c[0] == status)
            if found != counts[status]:
                raise ValueError("%s is %d but %d checks are %s" %
                                 (status, counts[status], found, status))
    except (ValueError, KeyError, TypeError, ElementTree.ParseError) as e:
        print("read_validate_report: %s report does not read: %s" % (fmt, e), file=sys.stderr)
        return 1
    print("suite %s tests=%d failures=%d skipped=%d" %
          (shown(name), len(checks), counts["failed"], counts["skipped"]))
    for check in checks:
        print("\t".join(shown(field) for field in check))
    return 0


if __name__ == "__main__":
    sys.exit(main())
