#!/usr/bin/env bash
# Runs a Windows program under the 64-bit Wine loader, headless, in the prefix of the build tree
# that holds the program (<build>/wineprefix), and returns the program's exit code.
#   wine-run.sh PROGRAM.exe [ARGS...]     run (creates the prefix on first use)
#   wine-run.sh --init BUILD_DIR          create the prefix now
#   wine-run.sh --stop BUILD_DIR          stop this prefix's wineserver (and its processes)
# DUVANT_WINEPREFIX overrides the prefix; DUVANT_WINE_TIMEOUT (seconds, default 600) bounds a run.
set -uo pipefail

loader=/usr/lib/wine/wine64      # Debian puts no wine64 on PATH
server=/usr/lib/wine/wineserver
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko install prompts

build_dir_of() {   # nearest directory upwards holding a CMakeCache.txt
  local d
  d=$(cd "$(dirname "$1")" && pwd) || return 1
  while [ "$d" != / ]; do
    [ -f "$d/CMakeCache.txt" ] && { echo "$d"; return 0; }
    d=$(dirname "$d")
  done
  return 1
}

use_prefix() {
  if [ -n "${DUVANT_WINEPREFIX:-}" ]; then
    WINEPREFIX=$DUVANT_WINEPREFIX
  else
    WINEPREFIX="$1/wineprefix"
  fi
  export WINEPREFIX
}

# First use of a prefix builds it (several seconds); parallel callers wait for one builder.
ensure_prefix() {
  [ -f "$WINEPREFIX/.ready" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      # Expected noise without 32-bit Wine: "failed to open ...syswow64\rundll32.exe".
      "$loader" wineboot.exe --init >/dev/null 2>&1 </dev/null || exit 1
      touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

case "${1:-}" in
  --init|--stop)
    [ $# -eq 2 ] || { echo "usage: $0 $1 BUILD_DIR" >&2; exit 2; }
    use_prefix "$(cd "$2" && pwd)"
    if [ "$1" = --init ]; then
      ensure_prefix || { echo "wine-run: could not create $WINEPREFIX" >&2; exit 1; }
      # A server that stays up until --stop: left to itself it exits a few seconds after its
      # last client, and a program starting in that moment loses its connection.
      "$server" -p 2>/dev/null
    else
      [ -d "$WINEPREFIX" ] && "$server" -k 2>/dev/null
    fi
    exit 0 ;;
  ""|-*)
    echo "usage: $0 PROGRAM.exe [ARGS...] | --init BUILD_DIR | --stop BUILD_DIR" >&2; exit 2 ;;
esac

build=$(build_dir_of "$1") || { echo "wine-run: $1 is not inside a build tree" >&2; exit 2; }
use_prefix "$build"
ensure_prefix || { echo "wine-run: could not create $WINEPREFIX" >&2; exit 1; }

# Wine's helper processes inherit stdout/stderr and outlive the program by seconds; with pipes the
# caller would wait for them. Files let us return as soon as the program itself exits.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
run() { timeout "${DUVANT_WINE_TIMEOUT:-600}" "$loader" "$@" >"$out" 2>"$err" </dev/null; }
run "$@"
rc=$?
# The host's dynamic loader now and then trips its own assertion while the Wine loader process
# exits, after the program has finished. That is not the program's failure: run it once more.
if [ $rc -ne 0 ] && grep -q "Inconsistency detected by ld.so: dl-fini.c" "$err"; then
  echo "wine-run: the Wine loader failed at exit; running $1 again" >&2
  run "$@"
  rc=$?
fi
# The program lost its Wine server (it was exiting as the program started): not the program's
# failure either.
if [ $rc -ne 0 ] && grep -q "wine client error:.*recvmsg: Connection reset by peer" "$err"; then
  echo "wine-run: the Wine server went away under $1; running it again" >&2
  run "$@"
  rc=$?
fi
cat "$out"
cat "$err" >&2
case $rc in
  124) echo "wine-run: $1 timed out" >&2 ;;
  53) echo "wine-run: $1 did not start (exit 53): a DLL it imports is missing" >&2 ;;
esac
exit $rc
