#!/usr/bin/env bash
# Times a stamped bootstrapper in silent mode under Wine on a payload of about 100 MB of real files, from its
# start to the start of the installer (a double that records when it was started), next to `znarj x` on the
# same archive natively and `znarj.exe x` under Wine. Prints the three medians, their ratios and the peak
# memory of each process (under Wine that includes Wine's own share, so compare the two Wine rows).
#
#   bench/bootstrapper.sh [RUNS]      (default 5 rounds)
#
# Goal: the bootstrapper takes no more than 1.3x `znarj.exe x` under Wine; its own memory stays a few MB
# above the Wine baseline. The data is the one bench/arj.sh collects (made on first use) plus the double.
# Two more rows time what Wine itself charges: a bare program that imports nothing beyond kernel32 and the C
# runtime (so Wine loads no window system for it), and one that shows a hidden dialog like the unpacking one
# (bench/dialog_baseline.cpp); their difference is the window system.
set -euo pipefail
runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$root/build/bench"
cd "$root"

command -v arj > /dev/null || scripts/setup.sh
cmake --preset host > /dev/null && cmake --build --preset host --target znarj > /dev/null
cmake --preset win64 > /dev/null
cmake --build --preset win64 --target znunpack znstamp znarj zn_setp_double > /dev/null
mkdir -p "$bench"
x86_64-w64-mingw32-g++ -std=c++17 -O2 -Wall -Wextra -Werror -mwindows bench/dialog_baseline.cpp \
    -o "$bench/dialog_baseline.exe" -lcomctl32
echo 'int main() { return 0; }' | x86_64-w64-mingw32-g++ -O2 -x c++ - -o "$bench/bare_baseline.exe"
if [ ! -f "$bench/big.ready" ]; then
    echo "bench: preparing the data with bench/arj.sh"
    PEERS=arj bench/arj.sh 1 > /dev/null
fi

state="$root/build/bench-wine"
tests/wine/wine-env.sh start "$state" > /dev/null
trap 'tests/wine/wine-env.sh stop "$state" > /dev/null' EXIT
# shellcheck disable=SC1091
. "$state/env"
export WINEPREFIX DISPLAY WINEDEBUG=-all
W64=/usr/lib/wine/wine64
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }

work="$bench/bootstrapper"
rm -rf "$work" && mkdir -p "$work/payload"
cp "$bench"/big/* "$work/payload/"
cp build/win64/zn_setp_double.exe "$work/payload/setp.exe"
(cd "$work/payload" && arj a -y -m1 ../payload.arj '*' > /dev/null)
"$W64" build/win64/znstamp.exe --mode silent "$(winpath build/win64/znunpack.exe)" "$(winpath "$work/payload.arj")" \
    "$(winpath "$work/setup.exe")" > /dev/null
members=$(find "$work/payload" -type f | wc -l)
megabytes=$(du -sm --apparent-size "$work/payload" | cut -f1)
rm -rf "$work/payload"

record="$work/record.txt"
started_file="$work/started.txt"
export ZN_SETP_RECORD ZN_SETP_STARTED
ZN_SETP_RECORD=$(winpath "$work")'\record.txt'
# The double makes this file before it lists its folder or writes its record: its time is the start.
ZN_SETP_STARTED=$(winpath "$work")'\started.txt'

# Each prints "microseconds peak-KB". timed runs a command to its end under /usr/bin/time.
timed() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/mem.txt" "$@" > /dev/null
    end=$(date +%s%N)
    echo "$(((end - start) / 1000)) $(tail -1 "$work/mem.txt")"
}
run_native() {
    rm -rf "$work/out" && mkdir "$work/out" && sync
    timed build/host/znarj x "$work/payload.arj" "$work/out"
}
run_wine_znarj() {
    rm -rf "$work/out" && mkdir "$work/out" && sync
    timed "$W64" build/win64/znarj.exe x "$(winpath "$work/payload.arj")" "$(winpath "$work/out")\\"
}
# Start to the double's start: the file it makes first thing.
run_bootstrapper() {
    rm -f "$record" "$started_file" && sync
    local start started
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/mem.txt" "$W64" "$work/setup.exe" > /dev/null 2>&1 || true
    [ -f "$record" ] || { echo "bench: the installer double was not started" >&2; exit 1; }
    started=$(stat -c %.9Y "$started_file" | tr -d .)
    echo "$(((started - start) / 1000)) $(tail -1 "$work/mem.txt")"
}
run_dialog_program() { timed "$W64" "$bench/dialog_baseline.exe" "$@"; }
run_bare() { timed "$W64" "$bench/bare_baseline.exe"; }
run_dialog() { run_dialog_program; }

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# The first run of each warms the caches and the Wine server; it is not counted.
run_native > /dev/null
run_wine_znarj > /dev/null
run_bootstrapper > /dev/null
run_dialog > /dev/null
tools="native wine_znarj bootstrapper bare dialog"
declare -A times=() mem=()
for ((i = 0; i < runs; i++)); do
    for tool in $tools; do
        read -r us kb < <("run_$tool")
        times[$tool]+="$us "
        [ "${mem[$tool]:-0}" -ge "$kb" ] || mem[$tool]=$kb
    done
done
rm -rf "$work/out" "$work/mem.txt"

printf 'payload: %s MB in %s members (method 1); %s rounds, tools alternating\n\n' "$megabytes" "$members" "$runs"
printf '%-36s %10s %9s %10s\n' run "median s" "peak MB" "ratio"
wine_med=$(echo ${times[wine_znarj]} | tr ' ' '\n' | median)
native_med=$(echo ${times[native]} | tr ' ' '\n' | median)
declare -A medians=()
for tool in $tools; do
    med=$(echo ${times[$tool]} | tr ' ' '\n' | median)
    case $tool in
    native) label="znarj x (native)" ;;
    wine_znarj) label="znarj.exe x (Wine)" ;;
    bootstrapper) label="bootstrapper, start to installer (Wine)" ;;
    bare) label="bare program, kernel32 only (Wine)" ;;
    dialog) label="bare program with a hidden dialog" ;;
    esac
    medians[$tool]=$med
    awk -v l="$label" -v m="$med" -v kb="${mem[$tool]}" -v w="$wine_med" -v n="$native_med" \
        'BEGIN { printf "%-36s %10.3f %9.1f %5.2fx Wine %5.2fx native\n", l, m / 1e6, kb / 1024, m / w, m / n }'
done

# Where the bootstrapper's time goes, from one more run with Wine's timestamps on its module loads and debug
# texts: start to the window system (process start, checks, staging copy), the window system's start-up and the
# dialog's creation, the dialog's one-shot timer, the extraction, and the hand-off up to the installer's start.
# The timer (100 ms after the dialog is initialised) is part of the design; the floor line shows what it alone
# costs against znarj.exe: no bootstrapper that waits for it can come below that ratio.
sync
WINEDEBUG=-all,+timestamp,+debugstr,+loaddll "$W64" "$work/setup.exe" 2> "$work/trace.txt" > /dev/null || true
python3 - "$work/trace.txt" "$wine_med" "${medians[bare]}" "${medians[dialog]}" "${medians[bootstrapper]}" << 'PY'
import sys
lines = [l for l in open(sys.argv[1], errors="replace").read().splitlines() if l[:1].isdigit()]
wine_s = float(sys.argv[2]) / 1e6
def at(l): return float(l.split(":", 1)[0])
pid = lines[0].split(":")[1]
start = at(lines[0])
def first(text, own=True):
    for l in lines:
        if text in l and (not own or l.split(":")[1] == pid):
            return at(l) - start
    return float("nan")
window, timer = first("winex11.drv"), first('"Setup Downloader: ExtractFilesToFolder"')
done, installer = first("SUCCESS ExtractFilesToFolder for BASE.ARJ"), first('setp.exe"', own=False)
timer_ms = 0.100
print("\nbootstrapper phases (one traced run, s): to the window system %.3f (process start, checks, staging copy), "
      "window system and dialog %.3f, timer %.3f, extraction %.3f, hand-off to the installer's start %.3f"
      % (window, timer - window - timer_ms, timer_ms, done - timer, installer - done))
bare_s, dialog_s, boot_s = (float(a) / 1e6 for a in sys.argv[3:6])
window_s = dialog_s - bare_s
floor_s = wine_s + timer_ms + window_s
print("floor set by the dialog's 100 ms timer alone: (znarj.exe x + 0.100 s) / znarj.exe x = %.2fx"
      % ((wine_s + timer_ms) / wine_s))
print("floor with Wine's window system too (%.3f s, dialog program minus bare program): %.2fx; the bootstrapper "
      "spends %.3f s above it (staging copy, checks, hand-off, its own dialog)"
      % (window_s, floor_s / wine_s, boot_s - floor_s))
PY
rm -f "$work/trace.txt"
echo
echo "ratio: the run's median time divided by that of znarj.exe x under Wine, and by that of native znarj x."
echo "Goal: the bootstrapper at no more than 1.30x znarj.exe x under Wine."
