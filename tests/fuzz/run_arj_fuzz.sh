#!/usr/bin/env bash
# Bounded fuzz run of the ARJ reader: a seed corpus of small archives made by arj (every method, text mode,
# folders, an empty member) and by hand, then libFuzzer for about a minute. Any crash fails the run.
set -euo pipefail
fuzzer=$(realpath "$1")
seconds=${2:-55}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p src/dir seeds corpus
seq 1 300 > src/dir/numbers.txt
printf 'hello hello hello hello\n' > src/words.txt
head -c 1500 "$fuzzer" > src/bytes.bin
: > src/empty.txt
for method in 0 1 2 3 4; do
    arj a -y -m$method -r "seeds/m$method.arj" src > /dev/null
done
arj a -y -t1 -m1 seeds/text.arj src/words.txt src/dir/numbers.txt > /dev/null
# A first member named like the archive that the target writes.
mkdir named && cp src/words.txt named/fuzz.arj
(cd named && arj a -y -m1 ../seeds/self.arj fuzz.arj > /dev/null)
# An archive after a program stub, and one with a damaged member header.
{ head -c 700 "$fuzzer"; cat seeds/m1.arj; } > seeds/stub.arj
cp seeds/m4.arj seeds/damaged.arj
printf '\x00' | dd of=seeds/damaged.arj bs=1 seek=60 conv=notrunc status=none
# The target works in a folder of its own under TMPDIR, removed with the rest.
TMPDIR="$work" "$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work/corpus" "$work/seeds" > fuzz.log 2>&1 || { tail -n 60 fuzz.log; exit 1; }
tail -n 12 fuzz.log
