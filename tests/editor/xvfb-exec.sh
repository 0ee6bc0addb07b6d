#!/bin/sh
# Usage: xvfb-exec.sh PROGRAM [XVFB-ARGUMENT...]
# Runs PROGRAM on an Xvfb of its own, started with the arguments exactly as given (xvfb-run
# splits its server arguments at blanks, and some extension names have blanks).
set -eu
program=$1
shift
tmp=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
# -displayfd: the server picks a free display and writes its number once it takes clients.
Xvfb -displayfd 3 -nolisten tcp "$@" 3>"$tmp/display" 2>"$tmp/log" &
pid=$!
tries=0
until [ -s "$tmp/display" ]; do
  if ! kill -0 "$pid" 2>/dev/null || [ $tries -ge 300 ]; then
    echo "xvfb-exec: Xvfb did not start" >&2
    cat "$tmp/log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
DISPLAY=:$(cat "$tmp/display") "$program"
