#!/usr/bin/env bash
# Builds the bootstrapper, packs a small sample payload with arj, stamps it into a bootstrapper and runs
# that under Wine, then shows its exit code and what it left in the temp folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target znunpack znstamp zn_run >/dev/null

state=$PWD/build/demo-wine
tests/wine/wine-env.sh start "$state"
trap 'tests/wine/wine-env.sh stop "$state"' EXIT
run() { tests/wine/run.sh "$state" "$@"; }
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }

work=build/demo
rm -rf "$work" && mkdir -p "$work/payload"
printf 'Sample installer payload\r\n' >"$work/payload/readme.txt"
head -c 300000 /dev/urandom >"$work/payload/data.bin"
cp build/win64/zn_run.exe "$work/payload/setp.exe" # stands in for the real installer
(cd "$work/payload" && arj a -i -y ../payload.arj readme.txt data.bin setp.exe >/dev/null)

echo "--- stamping"
run build/win64/znstamp.exe "$(winpath build/win64/znunpack.exe)" "$(winpath "$work/payload.arj")" \
  "$(winpath "$work/setup.exe")" | tr -d '\r'
run build/win64/znstamp.exe --info "$(winpath "$work/setup.exe")" | tr -d '\r'

# shellcheck disable=SC1091
. "$state/env"
temp="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
before=$(ls -A "$temp")
echo "--- running the bootstrapper under Wine"
result=$(run build/win64/zn_run.exe "$(winpath "$work/setup.exe")" | tr -d '\r')
echo "bootstrapper $result"
after=$(ls -A "$temp")
echo "--- left in the temp folder ($temp):"
comm -13 <(echo "$before" | sort) <(echo "$after" | sort) | sed 's/^/  /' | grep . || echo "  nothing"
