#!/usr/bin/env bash
# CI fuzz run of the ARJ reader, reproducible: the committed seed corpus, a fixed seed and a fixed number of
# inputs, so that one commit always runs the same inputs. Any finding fails the run. Long, randomised fuzzing
# is bench/fuzz.sh.
#
#   run_arj_fuzz.sh FUZZER [RUNS]     (default 20000 inputs)
#
# What would make two runs differ is left out: comparison operands steer no mutation (-use_cmp=0: they hold
# heap and stack addresses, which move from one run to the next), the target is built without stack
# depth features (also address-dependent), and the corpus is not re-read from disk while the run goes on.
set -euo pipefail
fuzzer=$(realpath "$1")
runs=${2:-20000}
seeds=$(cd "$(dirname "$0")" && pwd)/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir corpus
# New inputs go to a corpus of this run; the committed one is only read. The target works in a folder of its
# own under TMPDIR, removed with the rest.
TMPDIR="$work" "$fuzzer" -seed=1 -runs="$runs" -use_cmp=0 -reload=0 -max_len=8192 -timeout=60 \
    -rss_limit_mb=2048 -print_final_stats=1 "$work/corpus" "$seeds" > fuzz.log 2>&1 || {
    tail -n 60 fuzz.log
    exit 1
}
tail -n 12 fuzz.log
