#!/usr/bin/env bash
# Archives made by Debian's arj (methods 0-4, text mode, folders, many members, an empty member) unpacked by
# znarj x and compared byte for byte with the packed files; then znarj's command-line contract.
set -euo pipefail
znarj=$(realpath "$1")
# shellcheck source=../check_lib.sh
. "$(dirname "$0")/../check_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Source files: real binaries, text, already-compressed data, a file larger than several windows, an empty one.
mkdir -p src/lib/deep src/doc
cp "$znarj" src/lib/znarj.bin
# Incompressible but the same on every run.
python3 -c "import random,sys; sys.stdout.buffer.write(random.Random(1215).randbytes(200000))" > src/lib/deep/random.bin
seq 1 40000 > src/doc/numbers.txt
for i in $(seq 1 300); do echo "Line $i of a text member, with some words repeated: alpha beta gamma."; done > src/doc/words.txt
gzip -c src/doc/numbers.txt > src/doc/numbers.gz
: > src/doc/empty.txt
printf 'no newline at the end' > src/tail.txt

# Compares every file under $1 with the file of the same name in $2, in one process.
compare_tree() {
    python3 - "$1" "$2" << 'PY' > compare.log || fail "$3: $(head -3 compare.log | tr '\n' ' ')"
import filecmp, os, sys
tree, flat = sys.argv[1], sys.argv[2]
names = [n for d, _, ns in os.walk(tree) for n in ns
         if not (os.path.exists(os.path.join(flat, n))
                 and filecmp.cmp(os.path.join(d, n), os.path.join(flat, n), shallow=False))]
print("\n".join(n + " differs" for n in names))
sys.exit(1 if names else 0)
PY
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
python3 -c "
words = open('src/doc/words.txt', 'rb').read()
for i in range(1, 401):
    open('many/f%d.txt' % i, 'wb').write(words[:(i * 37) % 3000])
"
(cd many && arj a -y -m1 ../many.arj '*.txt' > /dev/null)
mkdir outmany
expect_eq "$("$znarj" count many.arj)" 400 "count of many.arj"
expect_eq "$("$znarj" x many.arj outmany)" 1 "x of many.arj"
compare_tree many outmany "many members"
expect_eq "$("$znarj" l many.arj | wc -l)" 401 "lines listed for many.arj (the result, then the members)"

# A member named like the folder of the members decoded ahead lands as it does on one thread.
mkdir parts && for i in 1 2 3 4 5 6; do echo "member $i" > "parts/m$i.txt"; done && echo named > parts/NEWFILE.PARTS
(cd parts && arj a -y -m1 ../parts.arj m1.txt m2.txt NEWFILE.PARTS m3.txt m4.txt m5.txt m6.txt > /dev/null)
for threads in 1 2 4; do
    mkdir "outparts$threads"
    expect_eq "$("$znarj" --threads $threads x parts.arj "outparts$threads")" 1 "x of parts.arj on $threads threads"
    compare_tree parts "outparts$threads" "parts.arj on $threads threads"
    expect_eq "$(ls "outparts$threads" | wc -l)" 7 "files of parts.arj on $threads threads"
done

# extract: the result, then the name part; "" writes under the name part in the current folder.
mkdir here && cd here
expect_eq "$("$znarj" extract ../m4.arj 1 "")" "$(printf '0\n%s' "$("$znarj" l ../m4.arj | sed -n 2p | sed 's|.*/||')")" \
    "extract with an empty output path"
first=$("$znarj" l ../m4.arj | sed -n 2p | sed 's|.*/||')
[ -f "$first" ] || fail "extract \"\" did not write $first"
expect_eq "$("$znarj" extract ../m4.arj 99 out.bin 2>/dev/null)" 1 "extract past the last member"
[ ! -e out.bin ] || fail "extract past the last member made a file"
cd ..

# Exit status: 0 on success, 1 on a failure, 2 for a usage error or a refused output.
expect_eq "$("$znarj" count missing.arj 2>/dev/null)" "cannot open" "count of a missing archive"
expect_eq "$(status_of "$znarj" count missing.arj)" 1 "exit status of count of a missing archive"
expect_eq "$("$znarj" l missing.arj 2>/dev/null)" "cannot open" "l of a missing archive"
expect_eq "$("$znarj" x missing.arj outmissing 2>/dev/null)" 0 "x of a missing archive"
expect_eq "$(status_of "$znarj" x missing.arj outmissing)" 1 "exit status of x of a missing archive"
stderr_of "$znarj" x missing.arj outmissing | grep -q "cannot open missing.arj" ||
    fail "x of a missing archive does not say it cannot be opened"
head -c 1000 /dev/zero > zeros.bin
expect_eq "$("$znarj" count zeros.bin 2>/dev/null)" -111 "count of a file without an archive"
expect_eq "$(status_of "$znarj" count zeros.bin)" 1 "exit status of count of a file without an archive"
expect_eq "$("$znarj" extract m1.arj 99 out.bin 2>/dev/null)" 1 "extract past the last member"
expect_eq "$(status_of "$znarj" extract m1.arj 99 out.bin)" 1 "exit status of extract past the last member"
expect_eq "$(status_of "$znarj" count m1.arj)" 0 "exit status of a count"
expect_eq "$(status_of "$znarj" l m1.arj)" 0 "exit status of l"

# l and t: the result line first.
expect_eq "$("$znarj" l many.arj | head -1)" 400 "first line of l"
expect_eq "$("$znarj" t many.arj | head -1)" 1 "t of a good archive"
expect_eq "$("$znarj" t many.arj | sed -n 2p)" "1 0 $("$znarj" l many.arj | sed -n 2p | cut -d' ' -f4)" \
    "t's line for member 1"
expect_eq "$(status_of "$znarj" t many.arj)" 0 "exit status of t of a good archive"

# An archive cut inside a member header: fewer members, and every command that walks it says so.
size=$(stat -c %s m0.arj)
ends=$(python3 -c "import sys; d=open('m0.arj','rb').read(); print(d.rindex(b'\x60\xea', 0, len(d) - 4))")
head -c $((ends + 20)) m0.arj > cut.arj
[ $((ends + 20)) -lt "$size" ] || fail "cut.arj is not shorter than m0.arj"
expect_eq "$("$znarj" t cut.arj 2>/dev/null | head -1)" 0 "t of an archive cut inside a member header"
expect_eq "$(status_of "$znarj" t cut.arj)" 1 "exit status of t of a cut archive"
expect_eq "$(status_of "$znarj" count cut.arj)" 1 "exit status of count of a cut archive"
mkdir outcut
expect_eq "$("$znarj" x cut.arj outcut 2>/dev/null)" 0 "x of a cut archive"
stderr_of "$znarj" t cut.arj | grep -q "does not end with its end-of-archive header" ||
    fail "t of a cut archive does not say why"

# More members than the reader's 16-bit count holds: the count wraps (to a negative number, or to a small one
# that looks usable), and every command that walks the archive fails rather than trust it.
: > empty.txt
arj a -y -m0 one.arj empty.txt > /dev/null
repeat_member() { # $1 archive of one member, $2 members wanted, $3 output
    python3 - "$@" << 'PY'
import struct, sys
d, n, out = open(sys.argv[1], "rb").read(), int(sys.argv[2]), sys.argv[3]
def block_end(at):  # the end of the header block at `at` (its extended headers too) and its compressed size
    size = struct.unpack_from("<H", d, at + 2)[0]
    packed = struct.unpack_from("<I", d, at + 4 + 12)[0]
    at += 4 + size + 4
    while struct.unpack_from("<H", d, at)[0] != 0:
        at += 2 + struct.unpack_from("<H", d, at)[0] + 4
    return at + 2, packed
main, _ = block_end(0)
data, packed = block_end(main)
member = d[main:data + packed]
assert d[data + packed:] == b"\x60\xea\x00\x00"
open(out, "wb").write(d[:main] + member * n + d[data + packed:])
PY
}
repeat_member one.arj 65537 wrapped.arj
repeat_member one.arj 32768 negative.arj
expect_eq "$("$znarj" count one.arj)" 1 "count of the archive whose member is repeated"
mkdir outwrapped
for args in "count wrapped.arj" "l wrapped.arj" "t wrapped.arj" "x wrapped.arj outwrapped" "count negative.arj"; do
    # shellcheck disable=SC2086
    expect_eq "$(status_of "$znarj" $args)" 1 "exit status of $args"
done
expect_eq "$("$znarj" count wrapped.arj 2>/dev/null)" 1 "count of 65537 members (the reader's count)"
expect_eq "$("$znarj" t wrapped.arj 2>/dev/null)" 0 "t of 65537 members"
expect_eq "$("$znarj" x wrapped.arj outwrapped 2>/dev/null)" 0 "x of 65537 members"
[ -z "$(ls outwrapped)" ] || fail "x of 65537 members wrote files"
for command in count l t; do
    stderr_of "$znarj" $command wrapped.arj | grep -q "65537 members: more than the reader's count can hold" ||
        fail "$command of 65537 members does not say why it fails"
done
stderr_of "$znarj" count negative.arj | grep -q "32768 members: more than the reader's count can hold" ||
    fail "count of 32768 members does not say why it fails"

# Stored names are printed escaped wherever a command prints them. The reader refuses a name part with
# control characters (101), so the second member, whose name has a byte above ASCII, is the one unpacked.
mkdir odd && (cd odd && printf 'x' > "$(printf 'a\033b\nc.txt')" && printf 'y' > "$(printf 'caf\351.txt')" &&
    arj a -y ../odd.arj "$(printf 'a\033b\nc.txt')" > /dev/null && arj a -y ../odd.arj "$(printf 'caf\351.txt')" > /dev/null)
expect_eq "$("$znarj" l odd.arj | cut -d' ' -f1,4)" "$(printf '2\n1 a\\x1bb\\x0ac.txt\n2 caf\\xe9.txt')" "l of escaped names"
expect_eq "$("$znarj" t odd.arj 2>/dev/null)" "$(printf '0\n1 101 a\\x1bb\\x0ac.txt\n2 0 caf\\xe9.txt')" "t of escaped names"
expect_eq "$("$znarj" extract odd.arj 2 odd.bin)" "$(printf '0\ncaf\\xe9.txt')" "extract of an escaped name"
# (Only the commands run in the sub-shells: a failure counted there would not reach the total.)
rm -f odd/*
expect_eq "$(cd odd && "$znarj" extract ../odd.arj 2 "")" "$(printf '0\ncaf\\xe9.txt')" "extract \"\" of an escaped name"
cmp -s <(printf y) "odd/$(printf 'caf\351.txt')" || fail "extract \"\" of an escaped name did not write it under its own name"

# x where a member's name is taken: the existing file stays, the other members are unpacked, x fails.
(cd odd && printf 'z' > plain.txt && arj a -y ../clash.arj plain.txt "$(printf 'caf\351.txt')" > /dev/null)
mkdir outclash && printf 'keep' > "outclash/$(printf 'caf\351.txt')"
expect_eq "$("$znarj" x clash.arj outclash 2>/dev/null)" 0 "x with a member's name taken"
expect_eq "$(status_of "$znarj" x clash.arj outclash)" 1 "exit status of x with a member's name taken"
expect_eq "$(cat "outclash/$(printf 'caf\351.txt')")" keep "the file in a member's way"
expect_eq "$(cat outclash/plain.txt)" z "the member beside the one whose name is taken"
stderr_of "$znarj" x clash.arj outclash | grep -qF 'cannot rename NEWFILE.TMP to caf\xe9.txt' ||
    fail "x does not name the member it could not move, escaped"

# Where the file system refuses the no-replace rename (EINVAL), x moves members by a hard link: still never
# over an existing file, and no scratch file left behind. A preloaded renameat2 stands in for such a file system.
cat > norename.c << 'C'
#include <errno.h>
int renameat2(int fdFrom, const char* pszFrom, int fdTo, const char* pszTo, unsigned int flags)
{
    (void)fdFrom, (void)pszFrom, (void)fdTo, (void)pszTo, (void)flags;
    errno = EINVAL;
    return -1;
}
C
"${CC:-cc}" -shared -fPIC -o norename.so norename.c
norename() { LD_PRELOAD="$work/norename.so" ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" "$@"; }
mkdir outlink
expect_eq "$(norename "$znarj" x m1.arj outlink)" 1 "x where the no-replace rename is unsupported"
compare_tree src outlink "x where the no-replace rename is unsupported"
[ ! -e outlink/NEWFILE.TMP ] || fail "x by hard links left NEWFILE.TMP"
mkdir outlinkclash && printf 'keep' > "outlinkclash/$(printf 'caf\351.txt')"
expect_eq "$(norename "$znarj" x clash.arj outlinkclash 2>/dev/null)" 0 "x by hard links with a member's name taken"
expect_eq "$(cat "outlinkclash/$(printf 'caf\351.txt')")" keep "the file in a member's way (hard links)"
expect_eq "$(cat outlinkclash/plain.txt)" z "the member beside the one whose name is taken (hard links)"

# Output that cannot be made: an extract to a missing folder names it; a destination folder whose path is
# too long fails (it is no usage error); stdout that cannot be written fails.
expect_eq "$(status_of "$znarj" extract m1.arj 1 nofolder/out.bin)" 1 "exit status of extract to a missing folder"
stderr_of "$znarj" extract m1.arj 1 nofolder/out.bin | grep -q "cannot open the output file nofolder/out.bin" ||
    fail "extract to a missing folder does not name the output"
expect_eq "$(status_of "$znarj" x m1.arj "$(printf 'd%.0s' $(seq 1 5000))")" 1 "exit status of x to a too long path"
for args in "count m1.arj" "l m1.arj" "t m1.arj" "extract m1.arj 1 full.bin" "x m1.arj outfull"; do
    mkdir -p outfull
    # shellcheck disable=SC2086
    expect_eq "$(set +e; "$znarj" $args > /dev/full 2>/dev/null; echo $?)" 1 "exit status of $args with stdout full"
done

# An output that is the archive itself is refused, whatever the spelling; the archive stays as it was.
cp m1.arj same.arj
ln same.arj same-link.arj
mkdir sub
for output in same.arj ./same.arj sub/../same.arj same-link.arj; do
    expect_eq "$(status_of "$znarj" extract same.arj 2 "$output")" 2 "extract over the archive as $output"
done
cmp -s m1.arj same.arj || fail "extract over the archive changed it"
mkdir dest && ln same.arj dest/NEWFILE.TMP
expect_eq "$(status_of "$znarj" x same.arj dest)" 2 "x with the archive as its scratch file"
cmp -s m1.arj same.arj || fail "x with the archive as its scratch file changed it"
# A member whose name is the archive's, extracted under its own name next to the archive.
mkdir selfname && (cd selfname && cp ../src/doc/words.txt inner.arj && arj a -y -m1 self.arj inner.arj > /dev/null &&
    rm inner.arj && cp self.arj inner.arj)
expect_eq "$(cd selfname && status_of "$znarj" extract inner.arj 1 "")" 2 "extract \"\" over the archive"
cmp -s selfname/self.arj selfname/inner.arj || fail "extract \"\" over the archive changed it"
[ -z "$(find selfname -name 'znarj-*')" ] || fail "extract \"\" left its scratch file"

for args in "" "count" "extract m1.arj x out" "frobnicate m1.arj" "l" "t"; do
    # shellcheck disable=SC2086
    expect_eq "$(status_of "$znarj" $args)" 2 "usage error for '$args'"
done
expect_eq "$(status_of "$znarj" --help)" 0 "exit status of --help"
"$znarj" --help 2>/dev/null | grep -q "^usage: znarj count" || fail "--help does not print the usage to stdout"

check_summary "arj round trip"
