#!/usr/bin/env bash
# Times a stamped bootstrapper in silent mode under Wine, from its start to the start of the installer (a double
# that records when it was started), next to `znarj x` on the same archive natively and `znarj.exe x` under Wine,
# for three payloads: about 100 MB of real files in a few large members, 3000 small members, and (HUGE=1) about 1.5
# GB of real files in 2000 members. For each it prints the medians, their ratios, the peak memory of each
# process (under Wine that includes Wine's own share, so compare the Wine rows), the bootstrapper's time above
# znarj.exe x, and where its time goes (one more run with Wine's timestamps).
#
#   [HUGE=1] [PAYLOADS="big small huge"] bench/bootstrapper.sh [RUNS]      (default 5 rounds)
#
# Goal: start to installer within znarj.exe x + 0.25 s on the 100 MB and 1.5 GB payloads; its own memory stays
# a few MB above the Wine baseline. The data is the one bench/arj.sh collects (made on first use; HUGE=1 makes
# the 1.5 GB set, which takes minutes) plus the double.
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
payloads=(big small)
[ -z "${HUGE:-}" ] || payloads+=(huge)
[ -z "${PAYLOADS:-}" ] || read -r -a payloads <<< "$PAYLOADS"
declare -A ready=([big]=big.ready [small]=small.ready [huge]=huge2000.ready)
for name in "${payloads[@]}"; do
    [ -n "${ready[$name]:-}" ] || { echo "bench: no payload named $name (big, small, huge)" >&2; exit 2; }
    [ "$name" != huge ] || HUGE=1
done
for name in "${payloads[@]}"; do
    if [ ! -f "$bench/${ready[$name]}" ]; then
        echo "bench: preparing the data with bench/arj.sh"
        HUGE=${HUGE:-} PEERS=arj bench/arj.sh 1 > /dev/null
        break
    fi
done

state="$root/build/bench-wine"
tests/wine/wine-env.sh start "$state" > /dev/null
trap 'tests/wine/wine-env.sh stop "$state" > /dev/null' EXIT
# shellcheck disable=SC1091
. "$state/env"
export WINEPREFIX DISPLAY WINEDEBUG=-all
W64=/usr/lib/wine/wine64
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }

work="$bench/bootstrapper"
rm -rf "$work" && mkdir -p "$work/double"
cp build/win64/zn_setp_double.exe "$work/double/setp.exe"
# Each payload: bench/arj.sh's method 1 archive of the data with the double added as setp.exe, and a
# bootstrapper stamped with it.
declare -A members=() megabytes=()
for name in "${payloads[@]}"; do
    mkdir "$work/$name"
    case $name in
    big) cp "$bench/big-m1.arj" "$work/$name/payload.arj" ;;
    small) cp "$bench/small.arj" "$work/$name/payload.arj" ;;
    huge) cp "$bench/huge.arj" "$work/$name/payload.arj" ;;
    esac
    (cd "$work/double" && arj a -y -m1 "$work/$name/payload.arj" setp.exe > /dev/null)
    "$W64" build/win64/znstamp.exe --mode silent "$(winpath build/win64/znunpack.exe)" \
        "$(winpath "$work/$name/payload.arj")" "$(winpath "$work/$name/setup.exe")" > /dev/null
    data="$bench/$name"
    members[$name]=$(($(find "$data" -type f | wc -l) + 1))
    megabytes[$name]=$(du -sm --apparent-size "$data" | cut -f1)
done

export ZN_SETP_RECORD ZN_SETP_STARTED
# The double makes the started file before it lists its folder or writes its record: its time is the start.
ZN_SETP_RECORD=$(winpath "$work")'\record.txt'
ZN_SETP_STARTED=$(winpath "$work")'\started.txt'
record="$work/record.txt"
started_file="$work/started.txt"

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
    timed build/host/znarj x "$work/$1/payload.arj" "$work/out"
}
run_wine_znarj() {
    rm -rf "$work/out" && mkdir "$work/out" && sync
    timed "$W64" build/win64/znarj.exe x "$(winpath "$work/$1/payload.arj")" "$(winpath "$work/out")\\"
}
# Start to the double's start: the file it makes first thing. The bootstrapper unpacks into a working folder of
# its own under the temp folder and removes it when the installer ends.
run_bootstrapper() {
    # The output of the run before goes first, as for the other tools: files left behind change what the
    # page cache and the file system have to do during the run.
    rm -rf "$work/out" && rm -f "$record" "$started_file" && sync
    local start started
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/mem.txt" "$W64" "$work/$1/setup.exe" > /dev/null 2>&1 || true
    [ -f "$record" ] || { echo "bench: the installer double was not started" >&2; exit 1; }
    started=$(stat -c %.9Y "$started_file" | tr -d .)
    echo "$(((started - start) / 1000)) $(tail -1 "$work/mem.txt")"
}
run_bare() { timed "$W64" "$bench/bare_baseline.exe"; }
run_dialog() { timed "$W64" "$bench/dialog_baseline.exe"; }

median() { tr ' ' '\n' | grep . | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# The first run of each warms the caches and the Wine server; it is not counted. Rounds alternate the tools
# and the payloads, so a load that comes and goes on the machine falls on all of them alike.
tools="native wine_znarj bootstrapper"
declare -A times=() mem=()
for name in "${payloads[@]}"; do
    for tool in $tools; do "run_$tool" "$name" > /dev/null; done
done
run_bare > /dev/null
run_dialog > /dev/null
loads=()
for ((i = 0; i < runs; i++)); do
    loads+=("$(cut -d' ' -f1 /proc/loadavg)")
    for name in "${payloads[@]}"; do
        for tool in $tools; do
            read -r us kb < <("run_$tool" "$name")
            times[$name.$tool]+="$us "
            [ "${mem[$name.$tool]:-0}" -ge "$kb" ] || mem[$name.$tool]=$kb
        done
    done
    for tool in bare dialog; do
        read -r us kb < <("run_$tool")
        times[$tool]+="$us "
        [ "${mem[$tool]:-0}" -ge "$kb" ] || mem[$tool]=$kb
    done
done
rm -rf "$work/out" "$work/mem.txt"
bare_med=$(echo "${times[bare]}" | median)
dialog_med=$(echo "${times[dialog]}" | median)

printf '%s rounds, tools alternating; load average (1 min) at each round: %s on %s cores\n' "$runs" "${loads[*]}" \
    "$(nproc)"
printf '%-40s %10.3f %9.1f\n' "bare program, kernel32 only (Wine)" "$(echo "$bare_med / 1000000" | bc -l)" \
    "$(echo "${mem[bare]} / 1024" | bc -l)"
printf '%-40s %10.3f %9.1f\n' "bare program with a hidden dialog" "$(echo "$dialog_med / 1000000" | bc -l)" \
    "$(echo "${mem[dialog]} / 1024" | bc -l)"

for name in "${payloads[@]}"; do
    printf '\npayload %s: %s MB in %s members (method 1)\n' "$name" "${megabytes[$name]}" "${members[$name]}"
    printf '%-40s %10s %9s %10s\n' run "median s" "peak MB" "ratio"
    wine_med=$(echo "${times[$name.wine_znarj]}" | median)
    native_med=$(echo "${times[$name.native]}" | median)
    for tool in $tools; do
        med=$(echo "${times[$name.$tool]}" | median)
        case $tool in
        native) label="znarj x (native)" ;;
        wine_znarj) label="znarj.exe x (Wine)" ;;
        bootstrapper) label="bootstrapper, start to installer (Wine)" boot_med=$med ;;
        esac
        awk -v l="$label" -v m="$med" -v kb="${mem[$name.$tool]}" -v w="$wine_med" -v n="$native_med" \
            'BEGIN { printf "%-40s %10.3f %9.1f %5.2fx Wine %5.2fx native\n", l, m / 1e6, kb / 1024, m / w, m / n }'
    done
    awk -v b="$boot_med" -v w="$wine_med" \
        'BEGIN { printf "bootstrapper above znarj.exe x: %.3f s (goal: at most 0.250 s)\n", (b - w) / 1e6 }'

    # Where the bootstrapper's time goes, from one more run with Wine's timestamps on its module loads and
    # debug texts. The timer (100 ms after the dialog is initialised) is part of the design; the floor lines
    # show what it and Wine's window system alone cost against znarj.exe x. The payload's members are decoded
    # from the end of staging on, so extraction after the timer is what was left of it then.
    rm -f "$record" "$started_file" && sync
    WINEDEBUG=-all,+timestamp,+debugstr,+loaddll "$W64" "$work/$name/setup.exe" 2> "$work/trace.txt" > /dev/null || true
    python3 - "$work/trace.txt" "$wine_med" "$bare_med" "$dialog_med" "$boot_med" << 'PY'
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
# Start-up loads the common controls right after the payload is staged (and its decoding begun): the loader's
# part ends with the last module it brings in before them (user32's own imports).
staged, timer = first("comctl32.dll"), first('"Setup Downloader: ExtractFilesToFolder"')
code = max([at(l) - start for l in lines if "loaddll" in l and l.split(":")[1] == pid and at(l) - start < staged]
           or [float("nan")])
done, installer = first("SUCCESS ExtractFilesToFolder for BASE.ARJ"), first('setp.exe"', own=False)
timer_ms = 0.100
print("phases (one traced run, s): process start and the imported DLLs %.3f, checks and "
      "staging copy %.3f, window system and dialog %.3f, timer %.3f, extraction after the timer %.3f, "
      "hand-off to the installer's start %.3f"
      % (code, staged - code, timer - staged - timer_ms, timer_ms, done - timer, installer - done))
bare_s, dialog_s, boot_s = (float(a) / 1e6 for a in sys.argv[3:6])
window_s = dialog_s - bare_s
floor_s = wine_s + timer_ms + window_s
print("floor set by the dialog's 100 ms timer alone: %.2fx; with Wine's window system too (%.3f s, dialog "
      "program minus bare program): %.2fx; the bootstrapper spends %.3f s above it"
      % ((wine_s + timer_ms) / wine_s, window_s, floor_s / wine_s, boot_s - floor_s))
PY
done
rm -f "$work/trace.txt"
echo
echo "ratio: the run's median time divided by that of znarj.exe x under Wine, and by that of native znarj x."
