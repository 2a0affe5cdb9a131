#!/usr/bin/env bash
# Times `znarj x` against `7z x`, `arj x` and `unar` on the same archives, all made by Debian's arj from about
# 100 MB of mixed real data (binaries, headers, documentation, already-compressed files):
#   big-m1.arj   a few large members, method 1
#   big-m4.arj   the same members, method 4
#   small.arj    3000 small members, method 1
#   huge.arj     (HUGE=1) about 1.5 GB of mixed real files joined into 2000 members, method 1 (the files as
#                they lie, some 60,000, are more members than an archive the reader takes may carry)
# Every tool's output is first compared byte for byte with the packed files (znarj must match; a peer that
# does not is left out of the timing for that archive). Then the tools run one after another, RUNS rounds;
# each tool's median wall and CPU time, its peak memory and znarj's speed-up over it are printed. Generated
# data is kept under build/bench and reused.
#
#   [ZNARJ=BINARY] [BASE=BINARY] [THREADS=N] [HUGE=1] [PEERS="7z arj unar"] bench/arj.sh [RUNS]
#                                                                                   (default 5 rounds)
#
# BASE times a second znarj build (for example one saved before a change) as the tool "base". znarj decodes
# members ahead on THREADS threads (default: its own choice, one per processor); "znarj1" is the same znarj on
# one thread, so both figures show.
set -euo pipefail
runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$root/build/bench"
znarj="${ZNARJ:-$root/build/host/znarj}"
base="${BASE:-}"
peers=(${PEERS:-7z arj unar})
threads=()
[ -z "${THREADS:-}" ] || threads=(--threads "$THREADS")
archives=(big-m1.arj big-m4.arj small.arj)
[ -z "${HUGE:-}" ] || archives+=(huge.arj)

if ! command -v arj > /dev/null || ! command -v 7z > /dev/null || ! command -v unar > /dev/null; then
    "$root/scripts/setup.sh"
fi
if [ ! -x "$znarj" ]; then
    (cd "$root" && cmake --preset host > /dev/null && cmake --build --preset host --target znarj > /dev/null)
fi
[ -z "$base" ] || base=$(realpath "$base")
znarj=$(realpath "$znarj")
mkdir -p "$bench"
cd "$bench"

# Copies regular files from the given folders (sorted, deterministic) into DEST under unique flat names until
# LIMIT bytes are reached; files above 16 MB are skipped so that no single file dominates.
collect() {
    python3 - "$@" << 'PY'
import os, shutil, sys
dest, limit, suffix, roots = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
os.makedirs(dest, exist_ok=True)
files = []
for root in roots:
    for folder, _, names in os.walk(root):
        files += [os.path.join(folder, n) for n in names if n.endswith(suffix)]
total = n = 0
for f in sorted(files):
    if total >= limit:
        break
    if os.path.islink(f) or not os.path.isfile(f):
        continue
    size = os.path.getsize(f)
    if 0 < size <= 16 << 20:
        n += 1
        shutil.copyfile(f, os.path.join(dest, "%05d_%s" % (n, os.path.basename(f))))
        total += size
PY
}

# Joins the files of SRC (sorted by path) into COUNT members of about equal size in DEST, so that each
# member mixes the kinds of data.
bundle() {
    python3 - "$@" << 'PY'
import os, sys
src, dest, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(dest, exist_ok=True)
files = sorted(os.path.join(d, n) for d, _, ns in os.walk(src) for n in ns)
# Interleave the kinds: file i goes to member i mod count.
# A member's file stays open only while it is written: 2000 at once pass the limit on open files.
for k in range(count):
    with open(os.path.join(dest, "member%02d.bin" % (k + 1)), "wb") as out:
        for f in files[k::count]:
            with open(f, "rb") as fh:
                out.write(fh.read())
PY
}

if [ ! -f data.ready ]; then
    echo "bench: collecting about 110 MB of real data"
    rm -rf data && mkdir data
    collect data/bin 50000000 '' /usr/lib/x86_64-linux-gnu /usr/bin /usr/lib
    collect data/text 32000000 '.h' /usr/include
    collect data/text2 6000000 '' /usr/share/doc /usr/share/perl
    find data/text2 -type f -name '*.gz' -delete
    collect data/gz 26000000 '.gz' /usr/share/doc /usr/share/man
    touch data.ready
fi
if [ ! -f big.ready ]; then
    echo "bench: packing a few large members with arj (method 1, method 4)"
    rm -rf big big-m1.arj big-m4.arj
    bundle data big 8
    (cd big && arj a -y -m1 ../big-m1.arj '*' > /dev/null)
    (cd big && arj a -y -m4 ../big-m4.arj '*' > /dev/null)
    touch big.ready
fi
if [ ! -f small.ready ]; then
    echo "bench: packing 3000 small members"
    rm -rf small && mkdir small
    collect small 1000000000 '.h' /usr/include/linux /usr/include/x86_64-linux-gnu /usr/include/c++ /usr/include
    find small -type f | LC_ALL=C sort | tail -n +3001 | xargs -r rm -f
    rm -f small.arj
    (cd small && arj a -y -m1 ../small.arj '*' > /dev/null)
    touch small.ready
fi

if [ -n "${HUGE:-}" ] && [ ! -f huge2000.ready ]; then
    echo "bench: collecting about 1.5 GB of real files and packing them in 2000 members (method 1)"
    # Also what earlier layouts of this set left: the files as they lay, and a joined copy of them.
    rm -rf huge huge.arj huge.ready huge-joined huge-joined.arj huge-joined.ready
    if [ ! -f huge-files.ready ]; then
        rm -rf huge-files
        collect huge-files 1500000000 '' /usr/lib /usr/bin /usr/share /usr/include
        touch huge-files.ready
    fi
    bundle huge-files huge 2000
    rm -rf huge-files huge-files.ready
    (cd huge && arj a -y -m1 ../huge.arj '*' > /dev/null)
    touch huge2000.ready
fi

load=$(cut -d' ' -f1-3 /proc/loadavg)

tools=(znarj znarj1)
[ -z "$base" ] || tools+=(base)
tools+=("${peers[@]}")

# Runs a command and prints "wall-microseconds cpu-microseconds peak-KB": CPU time is the user plus system time
# of the command and its threads (it shows what the tool costs when other work shares the cores), from the
# kernel's accounting at microsecond resolution; the peak resident set comes from GNU time, which runs the
# command (its own share of the CPU time is well under a millisecond).
measure() {
    python3 - "$bench/mem.txt" "$@" << 'PY'
import resource, subprocess, sys, time
before = resource.getrusage(resource.RUSAGE_CHILDREN)
start = time.perf_counter()
subprocess.run(["/usr/bin/time", "-f", "%M", "-o", sys.argv[1]] + sys.argv[2:],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.perf_counter() - start
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
with open(sys.argv[1]) as f:
    peak = f.read().split()[-1]
print(int(wall * 1e6), int(cpu * 1e6), peak)
PY
}

# Runs one extraction into a fresh folder; prints what measure prints.
run_one() {
    local tool=$1 archive=$2 out="$bench/out-$1"
    rm -rf "$out" && mkdir -p "$out"
    local cmd
    case $tool in
    znarj) cmd=("$znarj" "${threads[@]}" x "$bench/$archive" "$out") ;;
    znarj1) cmd=("$znarj" --threads 1 x "$bench/$archive" "$out") ;;
    base) cmd=("$base" x "$bench/$archive" "$out") ;;
    7z) cmd=(7z x -y -o"$out" "$bench/$archive") ;;
    arj) cmd=(arj x -y "$bench/$archive" "$out/") ;;
    unar) cmd=(unar -q -f -D -o "$out" "$bench/$archive") ;;
    *) echo "bench: unknown tool $tool" >&2; exit 2 ;;
    esac
    sync
    measure "${cmd[@]}"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

source_of() { case $1 in small.arj) echo small ;; huge.arj) echo huge ;; *) echo big ;; esac; }

# A tool's time means something only when its output is the packed files, byte for byte. False (with a note)
# when it is not.
check_output() {
    local tool=$1 archive=$2 src
    src=$(source_of "$archive")
    run_one "$tool" "$archive" > /dev/null
    local f bad=0
    while IFS= read -r f; do
        cmp -s "$f" "$bench/out-$tool/$(basename "$f")" || bad=$((bad + 1))
    done < <(find "$src" -type f)
    local extra
    extra=$(( $(find "$bench/out-$tool" -type f | wc -l) - $(find "$src" -type f | wc -l) ))
    if [ $bad -ne 0 ] || [ $extra -ne 0 ]; then
        echo "bench: $tool produced $bad wrong or missing files and $extra extra ones for $archive" >&2
        return 1
    fi
}
# znarj must be right; a peer that is not is left out of the timing for that archive.
declare -A wrong=()
for archive in "${archives[@]}"; do
    for tool in "${tools[@]}"; do
        if ! check_output "$tool" "$archive"; then
            case $tool in znarj | znarj1 | base) exit 1 ;; esac
            wrong[$tool.$archive]=1
        fi
    done
done

printf '%s MB in %s members (big-m1.arj, big-m4.arj); small.arj: %s members, %s MB; %s rounds, tools alternating\n\n' \
    "$(du -sm --apparent-size big | cut -f1)" "$(find big -type f | wc -l)" "$(find small -type f | wc -l)" \
    "$(du -sm --apparent-size small | cut -f1)" "$runs"
printf '%-12s %-6s %9s %7s %10s %9s %9s %10s\n' archive tool "wall s" "MB/s" "znarj is" "CPU s" "peak MB" \
    "by CPU"
for archive in "${archives[@]}"; do
    declare -A times=() cpus=() mem=()
    timed=()
    for tool in "${tools[@]}"; do
        [ -n "${wrong[$tool.$archive]:-}" ] || timed+=("$tool")
    done
    for ((i = 0; i < runs; i++)); do
        for tool in "${timed[@]}"; do
            read -r us cpu kb < <(run_one "$tool" "$archive")
            times[$tool]+="$us "
            cpus[$tool]+="$cpu "
            [ "${mem[$tool]:-0}" -ge "$kb" ] || mem[$tool]=$kb
        done
    done
    bytes=$(du -sb --apparent-size "$(source_of "$archive")" | cut -f1)
    zn=$(echo ${times[znarj]} | tr ' ' '\n' | median)
    zncpu=$(echo ${cpus[znarj]} | tr ' ' '\n' | median)
    for tool in "${timed[@]}"; do
        med=$(echo ${times[$tool]} | tr ' ' '\n' | median)
        medcpu=$(echo ${cpus[$tool]} | tr ' ' '\n' | median)
        ratio=$(awk -v a="$med" -v b="$zn" 'BEGIN { printf "%.2fx", a / b }')
        ratiocpu=$(awk -v a="$medcpu" -v b="$zncpu" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }')
        [ "$tool" != znarj ] || { ratio="-"; ratiocpu="-"; }
        awk -v a="$archive" -v t="$tool" -v m="$med" -v c="$medcpu" -v by="$bytes" -v kb="${mem[$tool]}" \
            -v r="$ratio" -v rc="$ratiocpu" \
            'BEGIN { printf "%-12s %-6s %9.3f %7.0f %10s %9.3f %9.1f %10s\n", a, t, m / 1e6, by / m, r, c / 1e6, kb / 1024, rc }'
    done
    for tool in "${tools[@]}"; do
        [ -z "${wrong[$tool.$archive]:-}" ] || printf '%-12s %-6s %s\n' "$archive" "$tool" "wrong output, not timed"
    done
    unset times cpus mem
done
rm -rf "$bench"/out-* "$bench/mem.txt"
echo
echo "znarj is: the tool's median wall time divided by znarj's (above 1: znarj is faster); by CPU: the same for"
echo "user plus system time. Medians over the rounds; uptime's load average before the runs: $load"
