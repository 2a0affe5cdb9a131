#!/usr/bin/env bash
# Times `znarj x` against `7z x` and `arj x` on the same archives: about 100 MB of mixed real data (binaries,
# text, already-compressed files) packed by arj with method 1 and with method 4, and an archive of 3000 small
# members. Runs alternate between the tools; each tool's median and our speed-up over it are printed, with
# the peak memory of each tool. Generated data is kept under build/bench and reused.
#
#   [ZNARJ=BINARY] bench/arj.sh [RUNS]      (default 5 runs per tool and archive)
set -euo pipefail
runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$root/build/bench"
# ZNARJ=path/to/znarj times another build (for example one of your own under build/).
znarj="${ZNARJ:-$root/build/host/znarj}"

if ! command -v arj > /dev/null || ! command -v 7z > /dev/null; then
    "$root/scripts/setup.sh"
fi
if [ ! -x "$znarj" ]; then
    (cd "$root" && cmake --preset host > /dev/null && cmake --build --preset host --target znarj > /dev/null)
fi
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

if [ ! -f large.ready ]; then
    echo "bench: collecting about 110 MB of real data"
    rm -rf data && mkdir data
    collect data/bin 50000000 '' /usr/lib/x86_64-linux-gnu /usr/bin /usr/lib
    collect data/text 32000000 '.h' /usr/include
    collect data/text2 6000000 '' /usr/share/doc /usr/share/perl
    find data/text2 -type f -name '*.gz' -delete
    collect data/gz 26000000 '.gz' /usr/share/doc /usr/share/man
    echo "bench: packing with arj (method 1, method 4)"
    rm -f large-m1.arj large-m4.arj
    (cd data && arj a -y -m1 -r ../large-m1.arj '*' > /dev/null)
    (cd data && arj a -y -m4 -r ../large-m4.arj '*' > /dev/null)
    touch large.ready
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

have_time=0
[ -x /usr/bin/time ] && have_time=1

# Runs one extraction into a fresh folder; prints "seconds peak-KB".
run_one() {
    local tool=$1 archive=$2 out="$bench/out-$1"
    rm -rf "$out" && mkdir -p "$out"
    local cmd
    case $tool in
    znarj) cmd=("$znarj" x "$bench/$archive" "$out") ;;
    7z) cmd=(7z x -y -o"$out" "$bench/$archive") ;;
    arj) cmd=(arj x -y "$bench/$archive" "$out/") ;;
    esac
    local start end kb=0
    sync
    start=$(date +%s%N)
    if [ $have_time -eq 1 ]; then
        /usr/bin/time -f %M -o "$bench/mem.txt" "${cmd[@]}" > /dev/null 2>&1
        kb=$(tail -1 "$bench/mem.txt")
    else
        "${cmd[@]}" > /dev/null 2>&1
    fi
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $kb"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# znarj's output must be the packed files before its time means anything.
check_output() {
    local archive=$1 src=$2
    run_one znarj "$archive" > /dev/null
    local f bad=0
    while IFS= read -r f; do
        cmp -s "$f" "$bench/out-znarj/$(basename "$f")" || bad=$((bad + 1))
    done < <(find "$src" -type f)
    if [ $bad -ne 0 ]; then
        echo "bench: znarj x produced $bad wrong files for $archive" >&2
        exit 1
    fi
}
check_output large-m1.arj data
check_output large-m4.arj data
check_output small.arj small

size_mb=$(du -sm --apparent-size data | cut -f1)
printf '%s MB of data in %s files; small.arj: %s members; %s runs per tool, alternating\n\n' \
    "$size_mb" "$(find data -type f | wc -l)" "$(find small -type f | wc -l)" "$runs"
printf '%-14s %-6s %12s %10s %12s %10s\n' archive tool "median s" "MB/s" "peak MB" "znarj is"
for archive in large-m1.arj large-m4.arj small.arj; do
    declare -A times=() mem=()
    for ((i = 0; i < runs; i++)); do
        for tool in znarj 7z arj; do
            read -r us kb < <(run_one $tool $archive)
            times[$tool]+="$us "
            [ "${mem[$tool]:-0}" -ge "$kb" ] || mem[$tool]=$kb
        done
    done
    src=data
    [ $archive != small.arj ] || src=small
    bytes=$(du -sb --apparent-size $src | cut -f1)
    zn=$(echo ${times[znarj]} | tr ' ' '\n' | median)
    for tool in znarj 7z arj; do
        med=$(echo ${times[$tool]} | tr ' ' '\n' | median)
        ratio=$(awk -v a="$med" -v b="$zn" 'BEGIN { printf "%.2fx", a / b }')
        [ $tool != znarj ] || ratio="-"
        awk -v a="$archive" -v t="$tool" -v m="$med" -v by="$bytes" -v kb="${mem[$tool]}" -v r="$ratio" \
            'BEGIN { printf "%-14s %-6s %12.3f %10.0f %12.1f %10s\n", a, t, m / 1e6, by / m, kb / 1024, r }'
    done
    unset times mem
done
rm -rf "$bench"/out-* "$bench/mem.txt"
echo
echo "znarj is: the peer's median time divided by znarj's (above 1: znarj is faster)."
