#!/usr/bin/env python3
"""Writes zolmi-host's manual page and shell completion from what the tool
itself prints: `zolmi-host --help` (the commands), `zolmi-host --version` and
`zolmi-host COMMAND --help` (each command's usage, text and options).

Usage: zolmi_host_docs.py TOOL man|bash|zsh OUTPUT

The help texts follow one layout, which this reads:
  - a block starting "usage: " (continued by indented lines): the synopsis;
  - a line "commands:" followed by "  NAME  summary" lines;
  - option lines "  -o FILE   text" (continued by lines indented to the text);
  - a line "example:" or "examples:" followed by indented lines;
  - other blocks, separated by blank lines: paragraphs of text.
An option that takes a value names it after a space ("--width W"); the value's
choices, where the usage lists them ("[--format text|json]"), are completed.
"""

import re
import subprocess
import sys

OPTION_LINE = re.compile(r"^  (-[^\s,]+(?:,? -[^\s,]+)*(?: [^\s-][^\s]*)?)(?:\s{2,}(.*))?$")
OPTION_NAME = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")
FILE_VALUES = {"FILE", "PATH", "DIR", "FILE.exr"}


def run(tool, *args):
    try:
        done = subprocess.run([tool, *args], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        sys.exit(f"zolmi_host_docs: cannot run '{' '.join([tool, *args])}': {e}")
    if done.returncode != 0:
        sys.exit(f"zolmi_host_docs: '{' '.join([tool, *args])}' failed with exit code "
                 f"{done.returncode}: {done.stderr.strip()}")
    return done.stdout


def blocks(text):
    """The help text as (kind, lines) blocks, in order."""
    result = []
    lines = text.rstrip("\n").split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        if line.startswith("usage: "):
            usage = [line[len("usage: "):]]
            i += 1
            while i < len(lines) and lines[i].startswith(" ") and lines[i].strip():
                usage.append(lines[i].strip())
                i += 1
            result.append(("usage", usage))
        elif re.fullmatch(r"[a-z][a-z ]*:", line):
            body = []
            i += 1
            while i < len(lines) and lines[i].startswith(" "):
                body.append(lines[i])
                i += 1
            result.append((line[:-1], body))
        elif OPTION_LINE.match(line):
            options = []
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                m = OPTION_LINE.match(lines[i])
                if m and not lines[i].startswith("   "):
                    options.append([m.group(1), m.group(2) or ""])
                elif options:
                    options[-1][1] += " " + lines[i].strip()
                i += 1
            result.append(("options", options))
        else:
            paragraph = []
            while i < len(lines) and lines[i].strip():
                paragraph.append(lines[i])
                i += 1
            kind = "verbatim" if all(p.startswith(" ") for p in paragraph) else "text"
            result.append((kind, paragraph))
    return result


def commands_of(top_help):
    for kind, body in blocks(top_help):
        if kind == "commands":
            return [(line.split()[0], " ".join(line.split()[1:])) for line in body]
    sys.exit("zolmi_host_docs: 'zolmi-host --help' lists no commands")


def options_of(help_text):
    """Each option of a help text: (names, value placeholder or None, text)."""
    found = []
    for kind, body in blocks(help_text):
        if kind == "options":
            for term, text in body:
                words = term.replace(",", " ").split()
                names = [w for w in words if w.startswith("-")]
                values = [w for w in words if not w.startswith("-")]
                found.append((names, values[0] if values else None, text))
    return found


def choices_of(help_text):
    """Option -> its values, where the usage writes them as 'a|b|c'."""
    usage = " ".join(" ".join(body) for kind, body in blocks(help_text) if kind == "usage")
    return {m.group(1): m.group(2).split("|")
            for m in re.finditer(r"(--?[\w-]+) ([\w-]+(?:\|[\w-]+)+)", usage)}


# ---- the manual page -----------------------------------------------------------

def roff(text, code=False):
    text = text.replace("\\", "\\e")
    if code:
        text = text.replace("-", "\\-")
    else:
        text = OPTION_NAME.sub(lambda m: m.group(1).replace("-", "\\-"), text)
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def roff_blocks(help_text, skip_usage=False):
    out = []
    for kind, body in blocks(help_text):
        if kind == "usage":
            if not skip_usage:
                out += [".PP", ".nf"] + [roff(line, code=True) for line in body] + [".fi"]
        elif kind == "options":
            for term, text in body:
                out += [".TP", "\\fB" + roff(term, code=True) + "\\fR", roff(text)]
        elif kind == "text":
            out += [".PP", roff(" ".join(line.strip() for line in body))]
        else:
            if kind != "verbatim":
                out += [".PP", roff(kind[:1].upper() + kind[1:]) + ":"]
            if kind == "commands":
                for line in body:
                    name, _, summary = line.strip().partition(" ")
                    out += [".TP", "\\fB" + roff(name) + "\\fR", roff(summary.strip())]
            else:
                out += [".PP", ".RS 4", ".nf"]
                out += [roff(line[2:] if line.startswith("  ") else line, code=True)
                        for line in body]
                out += [".fi", ".RE"]
    return out


def manual_page(tool):
    top = run(tool, "--help")
    version = run(tool, "--version").split("\n")[0]
    number = version.split()[1] if len(version.split()) > 1 else ""
    usage = next(body for kind, body in blocks(top) if kind == "usage")
    page = [
        '.TH ZOLMI-HOST 1 "" "zolmi-host ' + roff(number) + '" "User Commands"',
        # No hyphenation and ragged right: option names and paths stay whole.
        ".nh",
        ".ad l",
        ".SH NAME",
        "zolmi-host \\- load a plug-in library of the Zolmi renderer and show what it does",
        ".SH SYNOPSIS",
        ".nf",
    ] + [roff(line, code=True) for line in usage] + [".fi", ".SH DESCRIPTION"]
    page += roff_blocks(top, skip_usage=True)
    page.append(".SH COMMANDS")
    for name, _ in commands_of(top):
        page += [".SS " + roff(name)]
        page += roff_blocks(run(tool, name, "--help"))
    page += [".SH VERSION", roff(version)]
    return "\n".join(page) + "\n"


# ---- shell completion ----------------------------------------------------------

def command_table(tool):
    top = run(tool, "--help")
    table = []
    for name, summary in commands_of(top):
        text = run(tool, name, "--help")
        table.append((name, summary, options_of(text), choices_of(text)))
    return table


def bash_completion(tool):
    table = command_table(tool)
    cases, values = [], []
    for name, _, options, choices in table:
        words = sorted({n for names, *_ in options for n in names} | {"--help"})
        cases.append(f"        {name}) options='{' '.join(words)}' ;;")
        for names, value, _ in options:
            for n in names:
                if n in choices:
                    values.append(f"        {name}:{n}) COMPREPLY=($(compgen -W "
                                  f"'{' '.join(choices[n])}' -- \"$cur\")); return ;;")
                elif value in FILE_VALUES:
                    values.append(f"        {name}:{n}) _zolmi_host_files; return ;;")
                elif value is not None:
                    values.append(f"        {name}:{n}) COMPREPLY=(); return ;;")
    commands = " ".join(name for name, *_ in table)
    return f"""# bash completion for zolmi-host, written at build time from its own --help.

_zolmi_host_files() {{
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}}

_zolmi_host() {{
    local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD-1]}}
    local command='' options='' i
    COMPREPLY=()
    # The command is the first word that is neither an option nor the value
    # of --plugin, which may come before it.
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${{COMP_WORDS[i]}} in
            --plugin) ((i++)) ;;
            -*) ;;
            *) command=${{COMP_WORDS[i]}}; break ;;
        esac
    done
    if [[ $prev == --plugin ]]; then
        _zolmi_host_files
        return
    fi
    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W '{commands} --plugin --help --version -V' -- "$cur")
        return
    fi
    case $command:$prev in
{chr(10).join(values)}
    esac
    case $command in
{chr(10).join(cases)}
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    else
        _zolmi_host_files
    fi
}}
complete -F _zolmi_host zolmi-host
"""


def zsh_quote(text):
    return text.replace("'", "'\\''").replace("[", "\\[").replace("]", "\\]")


def zsh_completion(tool):
    table = command_table(tool)
    lines = ["#compdef zolmi-host",
             "# zsh completion for zolmi-host, written at build time from its own --help.",
             "",
             "local -a commands",
             "commands=("]
    lines += [f"  '{name}:{zsh_quote(summary)}'" for name, summary, *_ in table]
    lines += [")", "", "_zolmi_host_command() {", "  case $words[1] in"]
    for name, _, options, choices in table:
        specs = []
        for names, value, text in options:
            for n in names:
                action = ""
                if n in choices:
                    action = f":{value or 'value'}:({' '.join(choices[n])})"
                elif value in FILE_VALUES:
                    action = f":{value}:_files"
                elif value is not None:
                    action = f":{value}: "
                specs.append(f"'*{n}[{zsh_quote(text)}]{action}'")
        lines.append(f"    {name}) _arguments {' '.join(specs)} '*:file:_files' ;;")
    lines += ["  esac", "}", "",
              "_arguments '--plugin[the plug-in library]:library:_files' \\",
              "  '(- *)'{--version,-V}'[print the version]' '(- *)--help[print the usage]' \\",
              "  '1:command:{_describe command commands}' '*::options:_zolmi_host_command'",
              ""]
    return "\n".join(lines)


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("man", "bash", "zsh"):
        sys.exit("usage: zolmi_host_docs.py TOOL man|bash|zsh OUTPUT")
    tool, kind, output = sys.argv[1:]
    text = {"man": manual_page, "bash": bash_completion, "zsh": zsh_completion}[kind](tool)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
