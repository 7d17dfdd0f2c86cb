#!/usr/bin/env bash
# Usage: check_exports.sh LIBRARY EXPORT...
# Fails unless LIBRARY's dynamic symbol table defines exactly the listed
# exports (linker-defined section markers aside) and refers to no global
# operator new or operator delete: the library's own calls of those
# operators must be bound inside it, not to the process's.
set -euo pipefail
library=$1
shift

defined=$(nm -D --defined-only "$library" | awk '{print $NF}' |
  grep -Ev '^(_init|_fini|__bss_start|_edata|_end)$' | sort || true)
expected=$(printf '%s\n' "$@" | sort)
if [ "$defined" != "$expected" ]; then
  echo "$library exports:" $defined "; expected exactly:" $expected >&2
  exit 1
fi

operators=$(nm -D "$library" | awk '{print $NF}' | grep -E '^_Z(nw|na|dl|da)' || true)
if [ -n "$operators" ]; then
  echo "$library leaves its operators to the process:" $operators >&2
  exit 1
fi
echo "$library exports exactly:" $expected "; operators bound inside"
