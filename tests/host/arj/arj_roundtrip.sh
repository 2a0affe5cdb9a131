#!/usr/bin/env bash
# Archives made by Debian's arj (methods 0-4, text mode, folders, many members, an empty member) unpacked by
# znarj x and compared byte for byte with the packed files; then znarj's command-line contract.
set -euo pipefail
znarj=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected '$2', got '$1'"; }

# Source files: real binaries, text, already-compressed data, a file larger than several windows, an empty one.
mkdir -p src/lib/deep src/doc
cp "$znarj" src/lib/znarj.bin
head -c 200000 /dev/urandom > src/lib/deep/random.bin
seq 1 40000 > src/doc/numbers.txt
for i in $(seq 1 300); do echo "Line $i of a text member, with some words repeated: alpha beta gamma."; done > src/doc/words.txt
gzip -c src/doc/numbers.txt > src/doc/numbers.gz
: > src/doc/empty.txt
printf 'no newline at the end' > src/tail.txt

# Compares every file under $1 with the file of the same name in $2.
compare_tree() {
    local f
    while IFS= read -r f; do
        cmp -s "$f" "$2/$(basename "$f")" || fail "$3: $(basename "$f") differs"
    done < <(find "$1" -type f)
}

for method in 0 1 2 3 4; do
    arj a -y -m$method -r "m$method.arj" src > /dev/null
    mkdir "out$method"
    expect_eq "$("$znarj" x "m$method.arj" "out$method")" 1 "x of method $method"
    compare_tree src "out$method" "method $method"
    # arj stores a file it cannot shrink with method 0; the big compressible files must use the method asked for.
    if [ $method -ne 0 ]; then
        "$znarj" l "m$method.arj" | grep -q "^[0-9]* $method [0-9]* src/doc/numbers.txt$" ||
            fail "numbers.txt not packed with method $method"
    fi
done

# Text mode (file type 1): written through the text stream, unchanged bytes on this platform.
arj a -y -t1 -m1 text.arj src/doc/words.txt src/doc/numbers.txt src/tail.txt > /dev/null
mkdir outtext
expect_eq "$("$znarj" x text.arj outtext/)" 1 "x of a text-mode archive (DESTDIR with a separator)"
for f in words.txt numbers.txt; do cmp -s "src/doc/$f" "outtext/$f" || fail "text member $f differs"; done
cmp -s src/tail.txt outtext/tail.txt || fail "text member tail.txt differs"

# Many members, of many sizes, some of them empty.
mkdir -p many
for i in $(seq 1 400); do head -c $(( (i * 37) % 3000 )) src/doc/words.txt > "many/f$i.txt"; done
(cd many && arj a -y -m1 ../many.arj '*.txt' > /dev/null)
mkdir outmany
expect_eq "$("$znarj" count many.arj)" 400 "count of many.arj"
expect_eq "$("$znarj" x many.arj outmany)" 1 "x of many.arj"
compare_tree many outmany "many members"
expect_eq "$("$znarj" l many.arj | wc -l)" 400 "lines listed for many.arj"

# extract: the result, then the name part; "" writes under the name part in the current folder.
mkdir here && cd here
expect_eq "$("$znarj" extract ../m4.arj 1 "")" "$(printf '0\n%s' "$("$znarj" l ../m4.arj | head -1 | sed 's|.*/||')")" \
    "extract with an empty output path"
first=$("$znarj" l ../m4.arj | head -1 | sed 's|.*/||')
[ -f "$first" ] || fail "extract \"\" did not write $first"
expect_eq "$("$znarj" extract ../m4.arj 99 out.bin)" 1 "extract past the last member"
[ ! -e out.bin ] || fail "extract past the last member made a file"
cd ..

# Failures are results, not exit codes; usage errors exit with 2.
expect_eq "$("$znarj" count missing.arj 2>/dev/null)" 103 "count of a missing archive"
expect_eq "$("$znarj" x missing.arj outmissing 2>/dev/null)" 0 "x of a missing archive"
head -c 1000 /dev/zero > zeros.bin
expect_eq "$("$znarj" count zeros.bin 2>/dev/null)" -111 "count of a file without an archive"
for args in "" "count" "extract m1.arj x out" "frobnicate m1.arj" "l"; do
    set +e
    # shellcheck disable=SC2086
    "$znarj" $args > /dev/null 2>&1
    status=$?
    set -e
    expect_eq "$status" 2 "usage error for '$args'"
done

if [ $failures -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "arj round trip: all checks passed"
