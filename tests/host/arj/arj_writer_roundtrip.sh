#!/usr/bin/env bash
# Archives written by `znarj a` (methods 1 and 0, both packing levels) from real trees, unpacked by Debian's arj,
# 7z and znarj x and compared byte for byte with the packed files; `arj t` must accept each one. Then the
# command's contract: usage errors, a failure leaving an older archive as it was. (unar is no judge here: it
# refuses one small member in ten of the archives Debian's arj writes, for reading past their last byte.)
set -euo pipefail
znarj=$(realpath "$1")
# shellcheck source=../check_lib.sh
. "$(dirname "$0")/../check_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Binaries, text, incompressible data (packed through the streaming path, then stored), a run of one byte, empty files, a file of many windows, names with
# spaces, nested folders. Every file name is unique, so that znarj x (which flattens) can be compared too.
mkdir -p src/bin src/doc/deep "src/with space"
cp "$znarj" src/bin/znarj.bin
python3 -c "import random,sys; sys.stdout.buffer.write(random.Random(18).randbytes(1200000))" > src/bin/random.bin
head -c 70000 /dev/zero > src/bin/zeros.bin
seq 1 60000 > src/doc/numbers.txt
for i in $(seq 1 400); do echo "Line $i of a text file, with words that repeat: alpha beta gamma."; done > src/doc/words.txt
: > src/doc/empty.txt
: > "src/with space/empty two.txt"
printf 'x' > src/doc/deep/one.txt
for i in 1 2 3 4 5 6; do cat src/bin/znarj.bin src/doc/numbers.txt src/bin/random.bin; done > src/doc/deep/large.bin

# Many members: 2000 small files in 40 folders, made in one process.
python3 - << 'PY'
import os
words = open("src/doc/words.txt", "rb").read()
for d in range(1, 41):
    os.makedirs("many/d%d" % d)
    for i in range(1, 51):
        with open("many/d%d/f%d_%d.txt" % (d, d, i), "wb") as f:
            f.write(words[: (d * 131 + i * 37) % 4000])
PY

# Compares the trees $1 and $2 in one process: the same paths, the same bytes.
compare_tree() {
    diff -r "$1" "$2" > diff.log 2>&1 || fail "$3: $(head -3 diff.log)"
}

# Compares every file under $1 with the file of its name in the flat folder $2, in one process.
compare_flat() {
    python3 - "$1" "$2" << 'PY' > diff.log || fail "$3: $(head -3 diff.log)"
import filecmp, os, sys
tree, flat = sys.argv[1], sys.argv[2]
bad = [os.path.join(d, n) for d, _, ns in os.walk(tree) for n in ns
       if not filecmp.cmp(os.path.join(d, n), os.path.join(flat, n), shallow=False)]
print("\n".join(bad[:3]))
sys.exit(1 if bad else 0)
PY
}

# Every extractor against one archive of the tree $1.
check_archive() {
    local tree=$1 archive=$2 what=$3
    arj t "$archive" > arj-t.log 2>&1 || fail "$what: arj t refuses it: $(tail -3 arj-t.log)"
    rm -rf o-arj o-7z o-zn && mkdir o-arj o-7z o-zn
    (cd o-arj && arj x -y "../$archive" > /dev/null) || fail "$what: arj x failed"
    compare_tree "$tree" o-arj "$what, arj x"
    7z x -y -oo-7z "$archive" > /dev/null || fail "$what: 7z x failed"
    compare_tree "$tree" o-7z "$what, 7z x"
    expect_eq "$("$znarj" x "$archive" o-zn)" 1 "$what: znarj x"
    compare_flat "$tree" o-zn "$what, znarj x"
}

for options in "" "--small" "-m0"; do
    expect_eq "$("$znarj" a $options "src $options.arj" src | head -1)" 1 "znarj a $options"
    check_archive src "src $options.arj" "src, options '$options'"
done
# Methods: what shrinks is packed, what does not (noise, empty files) stored; -m0 stores all.
"$znarj" l "src .arj" | grep -q "^[0-9]* 1 [0-9]* doc/deep/large.bin$" || fail "large.bin not packed"
"$znarj" l "src .arj" | grep -q "^[0-9]* 0 1200000 bin/random.bin$" || fail "random.bin not stored"
expect_eq "$("$znarj" l "src -m0.arj" | awk 'NR > 1 && $2 != 0' | wc -l)" 0 "members packed by -m0"

expect_eq "$("$znarj" a many.arj many | head -1)" 1 "znarj a of 2000 files"
expect_eq "$("$znarj" count many.arj)" 2000 "count of many.arj"
check_archive many many.arj "2000 files"

# Files named one by one are stored under their own names.
expect_eq "$("$znarj" a files.arj src/doc/words.txt src/bin/zeros.bin | head -1)" 1 "znarj a of two files"
expect_eq "$("$znarj" l files.arj | tail -n +2 | cut -d' ' -f4 | tr '\n' ' ')" "words.txt zeros.bin " \
    "names of files named one by one"

# The contract: usage errors exit 2; a failure prints 0, exits 1 and leaves an older archive as it was.
expect_eq "$(status_of "$znarj" a)" 2 "znarj a without arguments"
expect_eq "$(status_of "$znarj" a only.arj)" 2 "znarj a without inputs"
expect_eq "$(status_of "$znarj" a --fast x.arj src)" 2 "znarj a with an unknown option"
cp files.arj kept.arj
expect_eq "$("$znarj" a kept.arj src/doc/missing.txt 2> /dev/null | head -1)" 0 "znarj a of a missing file"
expect_eq "$(status_of "$znarj" a kept.arj src/doc/missing.txt)" 1 "status of znarj a of a missing file"
cmp -s kept.arj files.arj || fail "a failed znarj a changed the archive"
mkdir -p twice/a twice/b && echo 1 > twice/a/setp.exe && echo 2 > twice/b/setp.exe
stderr_of "$znarj" a twice.arj twice/a/setp.exe twice/b/setp.exe | grep -q 'setp.exe' ||
    fail "two members of one name not explained"
[ ! -e twice.arj ] || fail "an archive was written for two members of one name"
expect_eq "$(find . -maxdepth 1 -name 'znarj-*' | wc -l)" 0 "scratch files left behind"

check_summary "arj_writer_roundtrip"
