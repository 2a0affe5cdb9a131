#!/usr/bin/env bash
# The per-member cost of starting every member from the decoder's starting tables, on an archive of 3000 small
# method-1 members (made once by arj under build/bench, from generated text). Prints the time of a member's
# extraction as the bootstrapper does it and the time of the reset alone.
#
#   bench/reset.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$root/build/bench"
cd "$root"
cmake --preset host > /dev/null
cmake --build --preset host --target zn_arj > /dev/null
mkdir -p "$bench"
if [ ! -f "$bench/reset-small.arj" ]; then
    rm -rf "$bench/reset-src" && mkdir -p "$bench/reset-src"
    python3 - "$bench/reset-src" << 'PY'
import random, sys
words = "alpha beta gamma delta window member header table code length position literal".split()
rng = random.Random(1)
for i in range(3000):
    n = rng.randrange(200, 6000)
    text = []
    size = 0
    while size < n:
        w = rng.choice(words)
        text.append(w)
        size += len(w) + 1
    with open("%s/f%04d.txt" % (sys.argv[1], i), "w") as f:
        f.write(" ".join(text) + "\n")
PY
    (cd "$bench/reset-src" && arj a -y -m1 ../reset-small.arj '*' > /dev/null)
fi
c++ -std=c++17 -O2 -I"$root" bench/reset_cost.cpp build/host/arj/libzn_arj.a -o "$bench/reset_cost"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$bench/reset_cost" "$bench/reset-small.arj" "$out"
