#!/usr/bin/env bash
# zolmi-host's manual page and shell completion against what the tool prints.
# Usage: host_docs_test.sh TOOL MAN_PAGE BASH_COMPLETION ZSH_COMPLETION GENERATOR
#
# - the manual page renders without a warning and has a section for every
#   command of 'zolmi-host --help', naming every option of its --help;
# - the bash completion parses, and completes every command, every option of
#   each command, the values of --format and file names for -o;
# - the zsh completion parses and names every command and option;
# - the generator, run on a stand-in tool whose help has one more command and
#   option, puts them in all three: nothing is listed by hand.
set -euo pipefail
tool=$1 man_page=$2 bash_completion=$3 zsh_completion=$4 generator=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The commands of a tool's --help, and the options of one command's --help
# (option lines: two spaces, then the option; a second name after a comma).
commands_of() { "$1" --help | awk '/^commands:$/ {on = 1; next} on && !NF {exit} on {print $1}'; }
options_of() {
  "$1" "$2" --help | grep -E '^  -' | sed -E 's/^  //; s/  .*//; s/ [^-,][^ ]*$//' |
    tr ', ' '\n\n' | grep -E '^-' || true
}

# The rendered page's section of one command: from its heading to the next.
section_of() { awk -v c="   $2" '$0 == c {on = 1; next} on && /^   [a-z]+$/ {exit} on' "$1"; }

# What the bash completion offers for a command line (the last word is being
# completed).
complete_bash() {
  local completion=$1
  shift
  (cd "$work" && bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
    _zolmi_host; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" zolmi-host "$@")
}

check_docs() {
  local tool=$1 man_page=$2 bash_completion=$3 zsh_completion=$4 label=$5
  local rendered=$work/rendered.txt cmd opt offered
  LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$man_page" >"$rendered" 2>"$work/man.err" ||
    fail "$label: man -l exited non-zero"
  [[ ! -s $work/man.err ]] || fail "$label: man -l warns: $(head -3 "$work/man.err")"
  bash -n "$bash_completion" || fail "$label: the bash completion does not parse"
  zsh -n "$zsh_completion" || fail "$label: the zsh completion does not parse"

  local commands
  commands=$(commands_of "$tool")
  [[ -n $commands ]] || fail "$label: the tool's --help lists no command"
  local commands_offered
  commands_offered=$(complete_bash "$bash_completion" "")
  for cmd in $commands; do
    grep -qx "$cmd" <<<"$commands_offered" || fail "$label: bash does not complete the command $cmd"
    grep -q "^  '$cmd:" "$zsh_completion" || fail "$label: zsh does not name the command $cmd"
    section_of "$rendered" "$cmd" >"$work/section.txt"
    [[ -s $work/section.txt ]] || fail "$label: the manual page has no section for $cmd"
    local options
    options=$(options_of "$tool" "$cmd")
    [[ -n $options ]] || fail "$label: $cmd --help lists no option"
    offered=$(complete_bash "$bash_completion" "$cmd" -)
    for opt in $options; do
      grep -qF -- "$opt" "$work/section.txt" || fail "$label: the page's $cmd section lacks $opt"
      grep -qx -- "$opt" <<<"$offered" || fail "$label: bash does not complete $cmd $opt"
      grep -qF -- "'*$opt[" "$zsh_completion" || fail "$label: zsh does not name $cmd $opt"
    done
  done
}

check_docs "$tool" "$man_page" "$bash_completion" "$zsh_completion" zolmi-host

# Values: validate's report formats, and file names after -o.
[[ $(complete_bash "$bash_completion" validate --format j | sort | tr '\n' ' ') == "json junit " ]] ||
  fail "bash does not complete validate --format j to json and junit"
touch "$work/picture.png"
[[ $(complete_bash "$bash_completion" render -o pic) == picture.png ]] ||
  fail "bash does not complete a file name after render -o"
[[ -z $(complete_bash "$bash_completion" render --width "") ]] ||
  fail "bash offers words for render --width, which takes a number"

# A stand-in tool with a command and an option the real one lacks.
fake=$work/fake-tool
cat >"$fake" <<'EOF'
#!/usr/bin/env bash
case "$*" in
  --help) printf '%s\n' 'usage: fake-tool COMMAND [OPTIONS]' '' 'A stand-in.' '' 'commands:' \
    '  paint     paint a picture' '  frobnicate  turn a knob' ;;
  --version) echo 'fake-tool 9.1.2' ;;
  'paint --help') printf '%s\n' 'usage: fake-tool paint [--colour red|blue] [-o FILE]' '' \
    'Paints.' '' '  --colour C  red or blue' '  -o FILE     where the picture goes' ;;
  'frobnicate --help') printf '%s\n' 'usage: fake-tool frobnicate [--knob-turns N]' '' \
    '  --knob-turns N  how far (default 1)' '  -q, --quiet     say nothing' ;;
  *) exit 2 ;;
esac
EOF
chmod +x "$fake"
for kind in man bash zsh; do
  python3 "$generator" "$fake" "$kind" "$work/fake.$kind" || fail "the generator failed on $kind"
done
check_docs "$fake" "$work/fake.man" "$work/fake.bash" "$work/fake.zsh" fake-tool
[[ $(complete_bash "$work/fake.bash" paint --colour "") == $'red\nblue' ]] ||
  fail "bash does not complete the stand-in's --colour values from its usage"
grep -qF 'fake-tool 9.1.2' "$work/fake.man" || fail "the page does not carry the version"
python3 "$generator" /nonexistent/tool man "$work/none.man" 2>"$work/none.err" &&
  fail "the generator succeeded on a tool that does not exist"

if [[ $failures -gt 0 ]]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "manual page and completion: every command and option of both tools"
