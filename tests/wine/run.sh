#!/usr/bin/env bash
# Runs a Windows program under wine64 in the shared test environment: run.sh STATE_DIR PROGRAM [ARGS...]
# A run that fails is followed by Wine's exit status and the time it took on stderr, so a program that ended
# before writing anything still leaves a trace in the test's output.
set -eu
state=$1
shift
# shellcheck disable=SC1091
. "$state/env"
export WINEPREFIX DISPLAY
# Wine's own error messages stay on: a program that Wine fails to start says why only through them.
export WINEDEBUG=${WINEDEBUG:--all,err+all}
started=$(date +%s%N)
status=0
/usr/lib/wine/wine64 "$@" || status=$?
if [ "$status" -ne 0 ]; then
  ms=$((($(date +%s%N) - started) / 1000000))
  printf '[wine] %s: wine64 exit status %d after %d.%03d s\n' "${1##*/}" "$status" $((ms / 1000)) $((ms % 1000)) >&2
fi
exit "$status"
