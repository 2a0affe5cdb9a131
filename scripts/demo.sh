#!/usr/bin/env bash
# Builds the bootstrapper, packs a sample payload with arj (a few hundred files and a stand-in installer),
# stamps it into a bootstrapper in standard mode and runs it under Wine in an Xvfb display of its own.
# While it unpacks, a screenshot of the "Unpacking..." dialog is saved; at the end the script prints what
# the installer received (command line, working folder, the files beside it), the exit code, and what
# the run left in the temp folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target znunpack znstamp zn_run zn_dialog zn_setp_double >/dev/null

state=$PWD/build/demo-wine
tests/wine/wine-env.sh start "$state" >/dev/null
trap 'tests/wine/wine-env.sh stop "$state" >/dev/null' EXIT
# shellcheck disable=SC1091
. "$state/env"
export WINEPREFIX DISPLAY WINEDEBUG=-all
W64=/usr/lib/wine/wine64
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }

work=build/demo
rm -rf "$work" && mkdir -p "$work/payload"
printf 'Sample installer payload\r\n' >"$work/payload/readme.txt"
head -c 300000 /dev/urandom >"$work/payload/data.bin"
for i in $(seq -w 1 600); do head -c 2048 /dev/urandom >"$work/payload/part$i.bin"; done
cp build/win64/zn_setp_double.exe "$work/payload/setp.exe" # stands in for the real installer
(cd "$work/payload" && arj a -i -y ../payload.arj '*' >/dev/null)

echo "--- stamping (standard mode)"
"$W64" build/win64/znstamp.exe --mode standard "$(winpath build/win64/znunpack.exe)" "$(winpath "$work/payload.arj")" \
  "$(winpath "$work/setup.exe")" | tr -d '\r'

temp="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
before=$(ls -A "$temp")
record=$(realpath "$work")/installer-record.txt
echo "--- running the bootstrapper under Wine (display $DISPLAY)"
ZN_SETP_RECORD="$(winpath "$work")\\installer-record.txt" ZN_SETP_EXIT=3010 \
  "$W64" build/win64/zn_run.exe "$(winpath "$work/setup.exe")" >"$work/run.txt" &
run_pid=$!
shot=$(realpath "$work")/unpacking.png
if "$W64" build/win64/zn_dialog.exe info 30000 >"$work/dialog.txt"; then
  window=$(xdotool search --onlyvisible --name '^Unpacking\.\.\.$' | head -1)
  import -window "$window" "$shot"
  echo "dialog: $(tr -d '\r' <"$work/dialog.txt" | grep -E '^(caption|progress)=' | paste -sd' ')"
  echo "screenshot of the dialog: $shot"
else
  echo "the dialog did not show"
fi
wait "$run_pid"
result=$(tr -d '\r' <"$work/run.txt")

echo "--- what the installer received"
if [ -f "$record" ]; then
  sed -n 's/^cmdline=/command line:      /p; s/^cwd=/working folder:    /p' "$record"
  echo "files beside it:   $(sed -n 's/^file=//p' "$record" | wc -l) ($(sed -n 's/^file=//p' "$record" | head -4 | paste -sd' ') ...)"
else
  echo "the installer was not started"
fi
echo "--- bootstrapper $result (the stand-in installer ended with 3010)"
after=$(ls -A "$temp")
echo "--- left in the temp folder ($temp):"
comm -13 <(echo "$before" | sort) <(echo "$after" | sort) | sed 's/^/  /' | grep . || echo "  nothing"
