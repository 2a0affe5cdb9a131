#!/usr/bin/env bash
# Runs a Windows program under wine64 in the shared test environment: run.sh STATE_DIR PROGRAM [ARGS...]
set -eu
state=$1
shift
# shellcheck disable=SC1091
. "$state/env"
export WINEPREFIX DISPLAY
export WINEDEBUG=${WINEDEBUG:--all}
exec /usr/lib/wine/wine64 "$@"
