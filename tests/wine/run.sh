#!/usr/bin/env bash
# Runs a Windows program under wine64 in the shared test environment: run.sh STATE_DIR PROGRAM [ARGS...]
# A run that fails is followed by Wine's exit status and the time it took on stderr, so a program that ended
# before writing anything still leaves a trace in the test's output. One that failed within a second having
# written nothing but Wine's own error lines was never started by Wine: it is started again (at most twice),
# and the retry is logged.
set -eu
state=$1
shift
# shellcheck disable=SC1091
. "$state/env"
export WINEPREFIX DISPLAY
# Wine's own error messages stay on: a program that Wine fails to start says why only through them.
export WINEDEBUG=${WINEDEBUG:--all,err+all}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2 3; do
  started=$(date +%s%N)
  status=0
  /usr/lib/wine/wine64 "$@" 2>&1 | tee "$out" || true
  status=${PIPESTATUS[0]}
  ms=$((($(date +%s%N) - started) / 1000000))
  [ "$status" -eq 0 ] && exit 0
  printf '[wine] %s: wine64 exit status %d after %d.%03d s\n' "${1##*/}" "$status" $((ms / 1000)) $((ms % 1000)) >&2
  if [ "$attempt" -eq 3 ] || [ "$ms" -ge 1000 ] || grep -qv -e '^[0-9a-f]\{4\}:err:' -e '^[[:space:]]*$' "$out"; then
    exit "$status"
  fi
  printf '[wine] %s: Wine did not start it; starting it again\n' "${1##*/}" >&2
done
