#!/usr/bin/env bash
# Times `znarj a` (default and --small) against `arj a -m1` packing the same trees of real data, and compares the
# archives' sizes:
#   mixed   about 80 MB: libraries and programs, headers, documentation, already-compressed files
#   small   3000 small header files
# Each archive is first checked (`arj t` and `znarj t` must accept it). Every packer runs RUNS rounds, the tools
# alternating; the median CPU time (user + system: what the packer costs, whatever else shares the cores) and
# wall time are printed, with znarj's speed and size against arj's. Generated data stays under
# build/bench-writer and is reused.
#
#   [ZNARJ=BINARY] bench/arj_writer.sh [RUNS]      (default 3 rounds)
set -euo pipefail
runs=${1:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$root/build/bench-writer"
znarj="${ZNARJ:-$root/build/host/znarj}"

if ! command -v arj > /dev/null; then
    "$root/scripts/setup.sh"
fi
if [ ! -x "$znarj" ]; then
    (cd "$root" && cmake --preset host > /dev/null && cmake --build --preset host --target znarj > /dev/null)
fi
znarj=$(realpath "$znarj")
mkdir -p "$bench"
cd "$bench"

# Copies regular files below the given folders (sorted, deterministic) into DEST, keeping their relative paths,
# until LIMIT bytes or COUNT files are reached; files above 8 MB are skipped.
collect() {
    python3 - "$@" << 'PY'
import os, shutil, sys
dest, limit, count, suffix, roots = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5:]
total = n = 0
for root in roots:
    for folder, subs, names in sorted(os.walk(root)):
        subs.sort()
        for name in sorted(names):
            f = os.path.join(folder, name)
            if total >= limit or n >= count:
                sys.exit(0)
            if not name.endswith(suffix) or os.path.islink(f) or not os.path.isfile(f):
                continue
            size = os.path.getsize(f)
            if 0 < size <= 8 << 20:
                target = os.path.join(dest, os.path.basename(root.rstrip("/")), os.path.relpath(f, root))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(f, target)
                total += size
                n += 1
PY
}

if [ ! -f data.ready ]; then
    echo "bench: collecting real data"
    rm -rf mixed small && mkdir mixed small
    collect mixed 40000000 100000 '' /usr/lib/x86_64-linux-gnu
    collect mixed 24000000 100000 '' /usr/include
    collect mixed 10000000 100000 '' /usr/share/doc
    collect mixed 6000000 100000 '' /usr/bin
    collect small 1000000000 3000 '.h' /usr/include
    touch data.ready
fi

cpu_and_wall() {
    python3 - "$@" << 'PY'
import resource, subprocess, sys, time
before = resource.getrusage(resource.RUSAGE_CHILDREN)
start = time.perf_counter()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
wall = time.perf_counter() - start
after = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f %.3f" % ((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), wall))
PY
}

# Packs TREE with TOOL into OUT; prints "cpu wall".
pack() {
    local tool=$1 tree=$2 out=$3
    rm -f "$out"
    case $tool in
    arj) (cd "$tree" && cpu_and_wall arj a -m1 -r -y "$out" '*') ;;
    znarj) cpu_and_wall "$znarj" a "$out" "$tree" ;;
    znarj-small) cpu_and_wall "$znarj" a --small "$out" "$tree" ;;
    esac
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

tools=(arj znarj znarj-small)
printf 'load %s; %s rounds, tools alternating; CPU time is user + system\n\n' "$(cut -d' ' -f1-3 /proc/loadavg)" "$runs"
printf '%-7s %-12s %9s %8s %12s %10s %9s %10s\n' tree tool "CPU s" "wall s" "bytes" "speed/arj" "size/arj" "MB/s CPU"
for tree in mixed small; do
    declare -A cpus=() walls=() sizes=()
    for tool in "${tools[@]}"; do
        pack "$tool" "$bench/$tree" "$bench/$tree-$tool.arj" > /dev/null
        arj t "$bench/$tree-$tool.arj" > /dev/null || { echo "bench: arj t refuses $tree-$tool.arj" >&2; exit 1; }
        "$znarj" t "$bench/$tree-$tool.arj" > /dev/null || { echo "bench: znarj t refuses $tree-$tool.arj" >&2; exit 1; }
        sizes[$tool]=$(stat -c %s "$bench/$tree-$tool.arj")
    done
    for ((i = 0; i < runs; i++)); do
        for tool in "${tools[@]}"; do
            read -r cpu wall < <(pack "$tool" "$bench/$tree" "$bench/$tree-$tool.arj")
            cpus[$tool]+="$cpu "
            walls[$tool]+="$wall "
        done
    done
    bytes=$(du -sb --apparent-size "$bench/$tree" | cut -f1)
    arjcpu=$(echo ${cpus[arj]} | tr ' ' '\n' | median)
    for tool in "${tools[@]}"; do
        cpu=$(echo ${cpus[$tool]} | tr ' ' '\n' | median)
        wall=$(echo ${walls[$tool]} | tr ' ' '\n' | median)
        printf '%-7s %-12s %9.2f %8.2f %12d %9.2fx %9.4f %10.1f\n' "$tree" "$tool" "$cpu" "$wall" "${sizes[$tool]}" \
            "$(echo "$arjcpu / $cpu" | bc -l)" "$(echo "${sizes[$tool]} / ${sizes[arj]}" | bc -l)" \
            "$(echo "$bytes / 1000000 / $cpu" | bc -l)"
    done
    unset cpus walls sizes
done
