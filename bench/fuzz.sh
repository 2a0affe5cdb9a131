#!/usr/bin/env bash
# Long, randomised fuzzing of the ARJ reader (the CI run in tests/fuzz is short and fixed). Builds the fuzz
# preset (libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer) and fuzzes for MINUTES minutes from a
# random seed, starting from the committed seed corpus plus the corpus that earlier runs of this script kept
# in build/fuzz-bench/corpus. A finding (crash, sanitizer report, failed oracle, timeout, out of memory) is
# kept in build/fuzz-bench/findings and fuzzing goes on for the rest of the time. Prints the number of inputs
# run and every finding; exits 1 when there was one.
#
#   bench/fuzz.sh MINUTES
set -euo pipefail
minutes=${1:?usage: bench/fuzz.sh MINUTES}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/fuzz-bench"
cd "$root"
cmake --preset fuzz > /dev/null
cmake --build --preset fuzz --target arj_fuzz > /dev/null
mkdir -p "$out/corpus" "$out/findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the target, so that builds during the run do not change it.
cp build/fuzz/arj_fuzz "$work/arj_fuzz"

deadline=$(($(date +%s) + minutes * 60))
inputs=0
findings=()
round=0
while :; do
    left=$((deadline - $(date +%s)))
    [ "$left" -gt 0 ] || break
    round=$((round + 1))
    log="$work/round$round.log"
    mkdir -p "$work/tmp"
    status=0
    TMPDIR="$work/tmp" "$work/arj_fuzz" -max_total_time="$left" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$out/findings/" "$out/corpus" "$root/tests/fuzz/corpus" \
        > "$log" 2>&1 || status=$?
    rm -rf "$work/tmp"
    # The final figures are printed on a clean end and after a finding alike.
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    inputs=$((inputs + ${n:-0}))
    if [ "$status" -ne 0 ]; then
        artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
        what=$(grep -m 1 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error:|ALARM|.*ERROR: libFuzzer)' "$log" || true)
        if [ -z "$artifact" ]; then
            echo "fuzz: the fuzzer stopped without a finding (status $status):" >&2
            tail -n 30 "$log" >&2
            exit 2
        fi
        if [ -f "$artifact.log" ]; then
            # The same input failed again: it fails as soon as the corpus is loaded, and fuzzing cannot go on.
            echo "fuzz: $artifact fails at every start; stopping early" >&2
            break
        fi
        findings+=("$artifact: ${what:-status $status}")
        cp "$log" "$artifact.log"
    fi
done

echo "fuzzed for $(((minutes * 60 - deadline + $(date +%s)) / 60)) of $minutes minutes in $round run(s) of the fuzzer"
echo "inputs run: $inputs"
echo "corpus: $(find "$out/corpus" -type f | wc -l) inputs in build/fuzz-bench/corpus"
echo "findings: ${#findings[@]}"
for f in "${findings[@]}"; do
    echo "  $f"
done
[ ${#findings[@]} -eq 0 ]
