#!/usr/bin/env bash
# Builds the bootstrapper, packs a sample payload with arj (a few hundred files and a stand-in installer),
# stamps it into a bootstrapper in standard mode and runs it under Wine in an Xvfb display of its own.
# While it unpacks, a screenshot of the "Unpacking..." dialog is saved; at the end the script prints what
# the installer received (command line, working folder, the files beside it), the exit code, and what
# the run left in the temp folder. The payload also carries a rename list (its installer is packed as
# setp64.exe and renamed to setp.exe on 64-bit Windows) and the VC runtime packages, which run because the
# runtime keys are missing; a product folder registered under App Paths holds tracecfg.ini and the logging
# library double, and the script prints the log records that library received.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target znunpack znstamp zn_run zn_dialog zn_setp_double \
  zn_vc_redist_double zn_logrelay_double >/dev/null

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
# Sample data from a fixed seed: every demo run unpacks the same bytes.
python3 - "$work/payload" <<'PY'
import random, sys
rng = random.Random(7)
open(sys.argv[1] + "/data.bin", "wb").write(rng.randbytes(300000))
for i in range(1, 601):
    open("%s/part%03d.bin" % (sys.argv[1], i), "wb").write(rng.randbytes(2048))
PY
cp build/win64/zn_setp_double.exe "$work/payload/setp64.exe" # stands in for the real installer
printf 'not for this system\r\n' >"$work/payload/setp32.exe"
printf '[RENAME_64]\r\nsetp64.exe=setp.exe\r\n[RENAME_32]\r\nsetp32.exe=setp.exe\r\n[DELETE_64]\r\n1=setp32.exe\r\n[DELETE_32]\r\n1=setp64.exe\r\n' \
  >"$work/payload/mvlist.ini"
cp build/win64/zn_vc_redist_double.exe "$work/payload/vc_redist.exe"
cp build/win64/zn_vc_redist_double.exe "$work/payload/vc_redist_x32.exe"
(cd "$work/payload" && arj a -i -y ../payload.arj '*' >/dev/null)

echo "--- stamping (standard mode)"
"$W64" build/win64/znstamp.exe --mode standard "$(winpath build/win64/znunpack.exe)" "$(winpath "$work/payload.arj")" \
  "$(winpath "$work/znunpack.exe")" | tr -d '\r'

# The installed product's logging: its folder under App Paths, with tracecfg.ini and the library double.
mkdir -p "$work/product"
printf '[AV_LOG_CONFIG_SECTION]\r\nlogenable=1\r\nproductname=Demo\r\n' >"$work/product/tracecfg.ini"
cp build/win64/zn_logrelay_double.dll "$work/product/logrelay.dll"
"$W64" reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\coreapp.exe' /v Path \
  /d "$(winpath "$work/product")\\" /f >/dev/null
for flavour in X64 X86; do # no VC runtime installed yet
  "$W64" reg delete "HKLM\SOFTWARE\WOW6432Node\Microsoft\VisualStudio\14.0\VC\Runtimes\\$flavour" /f >/dev/null 2>&1 || true
done
relay=$(realpath "$work")/relay-record.txt

temp="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
before=$(ls -A "$temp")
record=$(realpath "$work")/installer-record.txt
echo "--- running the bootstrapper under Wine (display $DISPLAY)"
ZN_SETP_RECORD="$(winpath "$work")\\installer-record.txt" ZN_SETP_EXIT=3010 \
  ZN_REDIST_RECORD="$(winpath "$work")\\installer-record.txt" \
  ZN_LOGRELAY_RECORD="$(winpath "$work")\\relay-record.txt" \
  "$W64" build/win64/zn_run.exe "$(winpath "$work/znunpack.exe")" >"$work/run.txt" &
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

echo "--- rename list and runtime packages, in the order they ran"
if [ -f "$record" ]; then
  sed -n 's/^redist-start=\([^\t]*\)\t\([^\t]*\)\t\(.*\)$/started \1 (hidden=\3): \2/p; s/^redist-end=/ended   /p' "$record"
  sed -n 's/^exe=/installer started:  /p' "$record"
  echo "setp64.exe or setp32.exe left beside it: $(grep -cE '^file=setp(32|64)\.exe$' "$record" || true)"
fi
echo "--- log records the logging library received"
if [ -f "$relay" ]; then
  tr '\t' '|' <"$relay" | sed 's/^/  /'
else
  echo "  none"
fi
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
