#!/usr/bin/env bash
# Regenerates the committed seed corpus of the ARJ fuzz target (tests/fuzz/corpus). Run by hand when the
# corpus should change, never by CI: arj stores file times, so every run gives other bytes.
# Small archives made by arj (every method, text mode, folders, an empty member, a member named like the
# archive the target writes), an archive after a program stub, one with a damaged member header, and the
# regression cases kept in tests/host/arj/data.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p src/dir seeds
seq 1 300 > src/dir/numbers.txt
printf 'hello hello hello hello\n' > src/words.txt
# Binary bytes of a fixed pattern (a linear congruential sequence), so that the corpus does not depend on
# any file of the machine.
python3 -c 'import sys
x = 1
b = bytearray()
for i in range(1500):
    x = (x * 1103515245 + 12345) & 0x7fffffff
    b.append((x >> 16) & 0xff if i % 3 else i & 0x3f)
sys.stdout.buffer.write(bytes(b))' > src/bytes.bin
: > src/empty.txt
touch -d '2020-01-01 00:00:00' src src/* src/dir/*
for method in 0 1 2 3 4; do
    arj a -y -m$method -r "seeds/m$method.arj" src > /dev/null
done
arj a -y -t1 -m1 seeds/text.arj src/words.txt src/dir/numbers.txt > /dev/null
mkdir named && cp src/words.txt named/fuzz.arj
(cd named && arj a -y -m1 ../seeds/self.arj fuzz.arj > /dev/null)
{ printf 'MZ'; head -c 698 /dev/zero; cat seeds/m1.arj; } > seeds/stub.arj
cp seeds/m4.arj seeds/damaged.arj
printf '\x00' | dd of=seeds/damaged.arj bs=1 seek=60 conv=notrunc status=none
cp "$here/../host/arj/data/"*.arj seeds/
rm -rf "$out"
mkdir -p "$out"
cp seeds/* "$out/"
ls -l "$out"
