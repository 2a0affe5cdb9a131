#!/usr/bin/env bash
# The process ends in one place: EndRun (app/RunEndWin.cpp), which shows the end's box and calls ExitProcess.
# Fails on a call of ExitProcess anywhere else in the product's folders, or on a second one there.
# $1: the source tree's root.
set -euo pipefail
cd "$1"

calls=$(grep -rn --include='*.cpp' --include='*.h' -E '\bExitProcess[[:space:]]*\(' \
    framework arj env log handoff ui app || true)
others=$(grep -v '^app/RunEndWin\.cpp:' <<< "$calls" || true)
own=$(grep -c '^app/RunEndWin\.cpp:' <<< "$calls" || true)
if [ -n "$others" ] || [ "$own" != 1 ]; then
    echo "FAIL: ExitProcess must be called once, in app/RunEndWin.cpp; found:"
    echo "$calls"
    exit 1
fi
echo "one end: ExitProcess is called only by EndRun"
