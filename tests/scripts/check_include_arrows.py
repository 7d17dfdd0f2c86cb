#!/usr/bin/env python3
"""Checks the include arrows between the repository's folders.

- host_api/, the host ABI, includes nothing but the standard library and
  itself, so that a host or a plug-in can take it alone.
- Hosts (the host kit, the tools, the benchmarks, the Microsoft-ABI harness,
  the Python module, the example host and the package's test host) include
  the host ABI, never the plug-in side's folders plugin_base/ and
  host_binding/.
- No folder depends on another that depends on it, through any chain.
- The entry point's exported name is spelled as a string in one place.
- The host kit knows neither the tool's command line (its hidden child
  form) nor this project's plug-in file: the tool gives it both.

Usage: check_include_arrows.py REPOSITORY_ROOT. Prints every breach and
exits with 1 when there is one.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
HOST_FOLDERS = ("host_kit", "tools", "bench", "tests/msabi", "zolmi_film",
                "examples/minimal_host.cpp", "tests/install_consumer/consumer_host.cpp")
PLUGIN_SIDE = ("plugin_base", "host_binding")
SKIPPED = {".git", "build", "out"}
# Words of the tool and of this project's plug-in that the host kit, a kit
# for any host and plug-in, must not spell.
TOOL_WORDS = ("--run-check", "zolmi_CameraFilmTrans")


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED and not d.startswith("."))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root).replace(os.sep, "/")


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), match.group(2)


def folder_of(path):
    """The unit of the dependency graph: a top-level folder, tests/ split
    into its own subfolders (each a program or fixture of its own)."""
    parts = path.split("/")
    if parts[0] == "tests" and len(parts) > 2:
        return "tests/" + parts[1]
    if parts[0] == "tools" and len(parts) > 2:
        return "tools/" + parts[1]
    return parts[0]


def find_cycle(graph):
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in sorted(graph.get(node, ())):
            if state.get(target) == "open":
                return stack[stack.index(target):] + [target]
            if target not in state:
                cycle = visit(target)
                if cycle:
                    return cycle
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            cycle = visit(node)
            if cycle:
                return cycle
    return None


def main():
    if len(sys.argv) != 2:
        print("usage: check_include_arrows.py REPOSITORY_ROOT", file=sys.stderr)
        return 2
    root = sys.argv[1]
    breaches = []
    graph = {}
    entry_spellings = []
    for path in sources(root):
        folder = folder_of(path)
        for number, kind, target in includes(root, path):
            where = f"{path}:{number}"
            if kind == '"' and "/" in target:
                target_folder = folder_of(target)
                if target_folder != folder:
                    graph.setdefault(folder, set()).add(target_folder)
            if path.startswith("host_api/") and kind == '"' and not target.startswith("host_api/"):
                breaches.append(f"{where}: host_api/ includes '{target}'; it may include only "
                                "the standard library and host_api/")
            is_host = any(path == h or path.startswith(h + "/") for h in HOST_FOLDERS)
            if is_host and kind == '"' and target.split("/")[0] in PLUGIN_SIDE:
                breaches.append(f"{where}: a host includes '{target}'; hosts include the host "
                                "ABI (host_api/) only")
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                if '"getLibDesc"' in line:
                    entry_spellings.append(f"{path}:{number}")
                if path.startswith("host_kit/"):
                    for word in TOOL_WORDS:
                        if word in line:
                            breaches.append(f"{path}:{number}: the host kit spells '{word}'; "
                                            "the tool gives the kit its launcher and plug-in file")
    cycle = find_cycle(graph)
    if cycle:
        breaches.append("folders depend on each other: " + " -> ".join(cycle))
    if len(entry_spellings) != 1:
        breaches.append('the entry point\'s name "getLibDesc" is spelled as a string '
                        f"{len(entry_spellings)} times (expected once, in "
                        "host_api/plugin_entry.h): " + ", ".join(entry_spellings))
    for breach in breaches:
        print(breach)
    if breaches:
        return 1
    print(f"include arrows hold: {len(graph)} folders, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
