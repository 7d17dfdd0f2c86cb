# shellcheck shell=bash
# Sourced by scripts/windows-tests and scripts/msabi-tests: finds Debian's
# Wine, and makes a fresh prefix in a temporary folder with one wineserver
# for its whole life, removed again when the sourcing script exits.
#
#   wine_find             sets WINE (the 64-bit loader) and WINESERVER
#   wine_session NAME     makes $WINE_WORK (a temporary folder) with a fresh
#                         prefix in it, exports WINEPREFIX, WINEDEBUG=-all and
#                         WINEDLLOVERRIDES, starts the server and runs
#                         wineboot; prints how long that took
#   wine_run SECONDS PROGRAM [ARGS...]
#                         runs a Windows program with a time limit
#
# The sourcing script defines fail MESSAGE and say MESSAGE.

wine_find() {
  if [ -x /usr/lib/wine/wine64 ]; then
    WINE=/usr/lib/wine/wine64
  elif command -v wine64 >/dev/null; then
    WINE=$(command -v wine64)
  elif command -v wine >/dev/null; then
    WINE=$(command -v wine)
  else
    fail "no wine loader found after installing wine and wine64"
  fi
  export WINE
  if [ -x /usr/lib/wine/wineserver64 ]; then
    WINESERVER=/usr/lib/wine/wineserver64
  else
    WINESERVER=$(command -v wineserver) || fail "no wineserver found"
  fi
}

wine_session() {
  WINE_WORK=$(mktemp -d "${TMPDIR:-/tmp}/zolmi-$1.XXXXXX")
  export WINEPREFIX=$WINE_WORK/wine-prefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  export HOME=${HOME:-$WINE_WORK}
  trap wine_session_end EXIT
  mkdir -p "$WINEPREFIX"
  local started
  started=$(date +%s.%N)
  # One server for the prefix's whole life, instead of one per program.
  "$WINESERVER" -p || fail "Wine cannot run on this machine: '$WINESERVER -p' failed"
  if ! timeout 300 "$WINE" wineboot -i >"$WINE_WORK/wineboot.log" 2>&1; then
    cat "$WINE_WORK/wineboot.log" >&2
    fail "Wine cannot run on this machine: '$WINE wineboot -i' failed (log above)"
  fi
  # (The registry files appear only when the server saves them at its end.)
  [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] ||
    fail "Wine made no prefix in $WINEPREFIX (wineboot log: $(cat "$WINE_WORK/wineboot.log"))"
  say "Wine prefix made in $(awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }') s ($WINEPREFIX)"
}

wine_session_end() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  rm -rf "$WINE_WORK"
}

wine_run() { timeout "$1" "$WINE" "${@:2}"; }
