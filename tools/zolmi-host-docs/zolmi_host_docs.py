#!/usr/bin/env python3
"""Writes zolmi-host's manual page and shell completion from the tool's own
tables of commands and options, as `zolmi-host help --format json` prints
them: the same tables its parser reads and its --help is written from, so that
the page and the completion name exactly the options the tool takes.

Usage: zolmi_host_docs.py TOOL man|bash|zsh OUTPUT

The JSON object holds the tool's usage lines, description, options and
examples, and for each command its name, summary, usage lines, description,
options, operands, notes and examples. Each option has its names (the first
the long one), its value's placeholder (null for a flag), its kind (flag,
text, path, count, choice, assignment), its choices, and its help. Texts are
paragraphs separated by blank lines; lines indented by two spaces are shown
as they are (a command line), the others are filled.
"""

import json
import re
import subprocess
import sys

OPTION_NAME = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def tables(tool):
    args = [tool, "help", "--format", "json"]
    try:
        done = subprocess.run(args, capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        sys.exit(f"zolmi_host_docs: cannot run '{' '.join(args)}': {e}")
    if done.returncode != 0:
        sys.exit(f"zolmi_host_docs: '{' '.join(args)}' failed with exit code "
                 f"{done.returncode}: {done.stderr.strip()}")
    try:
        table = json.loads(done.stdout)
        for command in table["commands"]:
            for option in command["options"]:
                option["names"], option["kind"], option["help"]
    except (ValueError, KeyError, TypeError) as e:
        sys.exit(f"zolmi_host_docs: '{' '.join(args)}' printed no table of commands: {e}")
    return table


def every_option(table):
    """(command name or None for the tool, option) for every option."""
    for option in table.get("options", []):
        yield None, option
    for command in table["commands"]:
        for option in command["options"]:
            yield command["name"], option


# ---- the manual page -----------------------------------------------------------

def roff(text, code=False):
    text = text.replace("\\", "\\e")
    if code:
        text = text.replace("-", "\\-")
    else:
        text = OPTION_NAME.sub(lambda m: m.group(1).replace("-", "\\-"), text)
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def paragraphs(text):
    """A help text as roff: filled paragraphs, indented lines kept as they are."""
    out = []
    for paragraph in re.split(r"\n\s*\n", (text or "").strip("\n")):
        lines = paragraph.split("\n")
        i = 0
        while i < len(lines):
            if lines[i].startswith("  "):
                verbatim = []
                while i < len(lines) and lines[i].startswith("  "):
                    verbatim.append(lines[i][2:])
                    i += 1
                out += [".PP", ".RS 4", ".nf"] + [roff(v, code=True) for v in verbatim]
                out += [".fi", ".RE"]
            else:
                filled = []
                while i < len(lines) and not lines[i].startswith("  "):
                    filled.append(lines[i].strip())
                    i += 1
                out += [".PP", roff(" ".join(filled))]
    return out


def usage_line(line):
    """A usage line, filled, with the command in bold and every bracketed term
    kept whole on its line."""
    words = line.split(" ")
    head = " ".join(words[:2])
    rest = re.sub(r"\[[^\]]*\]", lambda m: m.group(0).replace(" ", "\x00"), " ".join(words[2:]))
    text = roff(rest, code=True).replace("\x00", "\\~")
    return "\\fB" + roff(head, code=True) + "\\fR " + text


def option_term(option):
    names = list(reversed(option["names"])) if len(option["names"]) > 1 else option["names"]
    term = ", ".join(names)
    if option.get("value"):
        term += " " + option["value"]
    return term


def option_items(options):
    out = []
    for option in options:
        text = option["help"]
        if option["kind"] == "choice":
            text += " (one of: " + ", ".join(option["choices"]) + ")"
        out += [".TP", "\\fB" + roff(option_term(option), code=True) + "\\fR", roff(text)]
    return out


def examples(lines):
    return [".PP", "Examples:", ".PP", ".RS 4", ".nf"] + \
        [roff(line, code=True) for line in lines] + [".fi", ".RE"]


def manual_page(table):
    version = table["version"].split("\n")[0]
    number = version.split()[1] if len(version.split()) > 1 else ""
    page = [
        '.TH ZOLMI-HOST 1 "" "zolmi-host ' + roff(number) + '" "User Commands"',
        # No hyphenation and ragged right: option names and paths stay whole.
        ".nh",
        ".ad l",
        ".SH NAME",
        "zolmi-host \\- load a plug-in library of the Zolmi renderer and show what it does",
        ".SH SYNOPSIS",
        ".nf",
    ] + [roff(line, code=True) for line in table["usage"]] + [".fi", ".SH DESCRIPTION"]
    page += paragraphs(table["description"])
    page += [".SH OPTIONS"] + option_items(table.get("options", []))
    page.append(".SH COMMANDS")
    for command in table["commands"]:
        page += [".TP", "\\fB" + roff(command["name"]) + "\\fR", roff(command["summary"])]
    for command in table["commands"]:
        page += [".SS " + roff(command["name"])]
        for line in command["usage"]:
            page += [".PP", usage_line(line)]
        page += paragraphs(command["description"])
        page += option_items(command["options"])
        page += paragraphs(command.get("notes"))
        page += examples(command["examples"])
    page += [".SH EXAMPLES"] + examples(table.get("examples", []))[2:]
    page += [".SH VERSION", roff(version)]
    return "\n".join(page) + "\n"


# ---- shell completion ----------------------------------------------------------

def words_of(options):
    return sorted({name for option in options for name in option["names"]} | {"--help"})


def bash_completion(table):
    cases, values = [], []
    for command in table["commands"]:
        name = command["name"]
        cases.append(f"        {name}) options='{' '.join(words_of(command['options']))}' ;;")
        for option in command["options"]:
            for n in option["names"]:
                if option["kind"] == "choice":
                    values.append(f"        {name}:{n}) COMPREPLY=($(compgen -W "
                                  f"'{' '.join(option['choices'])}' -- \"$cur\")); return ;;")
                elif option["kind"] == "path":
                    values.append(f"        {name}:{n}) _zolmi_host_files; return ;;")
                elif option["kind"] != "flag":
                    values.append(f"        {name}:{n}) COMPREPLY=(); return ;;")
    commands = " ".join(command["name"] for command in table["commands"])
    leading = table.get("options", [])
    valued = "|".join(n for o in leading if o.get("value") for n in o["names"]) or "--plugin"
    top_words = " ".join([commands, "help"] + words_of(leading))
    return f"""# bash completion for zolmi-host, written at build time from its tables of
# commands and options.

_zolmi_host_files() {{
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}}

_zolmi_host() {{
    local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD-1]}}
    local command='' options='' i
    COMPREPLY=()
    # The command is the first word that is neither an option nor the value
    # of an option that may come before it.
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${{COMP_WORDS[i]}} in
            {valued}) ((i++)) ;;
            -*) ;;
            *) command=${{COMP_WORDS[i]}}; break ;;
        esac
    done
    if [[ -z $command ]]; then
        case $prev in
            {valued}) _zolmi_host_files; return ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W '{top_words}' -- "$cur")
        return
    fi
    if [[ $command == help ]]; then
        mapfile -t COMPREPLY < <(compgen -W '{commands}' -- "$cur")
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


def zsh_spec(option):
    action = ""
    value = option.get("value") or "value"
    if option["kind"] == "choice":
        action = f":{zsh_quote(value)}:({' '.join(option['choices'])})"
    elif option["kind"] == "path":
        action = f":{zsh_quote(value)}:_files"
    elif option["kind"] != "flag":
        action = f":{zsh_quote(value)}: "
    repeat = "*" if option.get("repeatable") else ""
    names = option["names"]
    # A flag given twice is refused; so is a second spelling of it.
    exclusion = f"({' '.join(names)})" if len(names) > 1 and not repeat else ""
    help_text = zsh_quote(option["help"])
    if len(names) == 1:
        return f"'{exclusion}{repeat}{names[0]}[{help_text}]{action}'"
    return (f"'{exclusion}{repeat}'{{{','.join(names)}}}'[{help_text}]{action}'")


def zsh_completion(table):
    lines = ["#compdef zolmi-host",
             "# zsh completion for zolmi-host, written at build time from its tables of",
             "# commands and options.",
             "",
             "local -a commands",
             "commands=("]
    lines += [f"  '{c['name']}:{zsh_quote(c['summary'])}'" for c in table["commands"]]
    lines += ["  'help:print the help of a command'", ")", "",
              "_zolmi_host_command() {", "  case $words[1] in"]
    for command in table["commands"]:
        specs = " ".join(zsh_spec(option) for option in command["options"])
        lines.append(f"    {command['name']}) _arguments {specs} '*:file:_files' ;;")
    lines += ["    help) _describe command commands ;;", "  esac", "}", ""]
    tool_specs = " ".join(zsh_spec(option) for option in table.get("options", []))
    lines += [f"_arguments {tool_specs} \\",
              "  '1:command:{_describe command commands}' '*::options:_zolmi_host_command'",
              ""]
    return "\n".join(lines)


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("man", "bash", "zsh"):
        sys.exit("usage: zolmi_host_docs.py TOOL man|bash|zsh OUTPUT")
    tool, kind, output = sys.argv[1:]
    text = {"man": manual_page, "bash": bash_completion, "zsh": zsh_completion}[kind](tables(tool))
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
