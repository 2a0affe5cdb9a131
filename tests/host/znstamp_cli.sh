#!/usr/bin/env bash
# znstamp's command-line contract on hand-made PE images and archives made by Debian's arj: what it stamps,
# what it refuses and what --info tells.
set -euo pipefail
znstamp=$(realpath "$1")
# shellcheck source=check_lib.sh
. "$(dirname "$0")/check_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A minimal PE32 image: headers up to 0x200, one section of 0x200 bytes; the PE header at the given offset,
# optionally a certificate table entry.
make_pe() {
    python3 - "$@" << 'PY'
import struct, sys
out, pe, signed = sys.argv[1], int(sys.argv[2], 0), sys.argv[3] == "signed"
b = bytearray(0x400)
b[0:2] = b"MZ"
coff = pe + 4
opt = coff + 20
b[pe:pe + 4] = b"PE\0\0"
struct.pack_into("<HH", b, coff, 0x14C, 1)
struct.pack_into("<H", b, coff + 16, 224)
struct.pack_into("<H", b, opt, 0x10B)
struct.pack_into("<I", b, opt + 60, 0x200)           # SizeOfHeaders
struct.pack_into("<I", b, opt + 92, 16)              # NumberOfRvaAndSizes
if signed:
    struct.pack_into("<II", b, opt + 96 + 8 * 4, 0x400, 0x10)
sec = opt + 224
struct.pack_into("<II", b, sec + 16, 0x200, 0x200)  # SizeOfRawData, PointerToRawData
struct.pack_into("<I", b, 60, pe)                    # e_lfanew, written last: it may lie inside the headers
open(out, "wb").write(bytes(b))
PY
}
make_pe boot.exe 0x80 plain
make_pe low.exe 0x20 plain
make_pe signed.exe 0x80 signed
printf 'MZ but nothing else' > notpe.exe
mkdir src
seq 1 2000 > src/numbers.txt
printf 'hello\n' > src/setp.exe
(cd src && arj a -y -m1 ../good.arj numbers.txt setp.exe > /dev/null)
# Payloads that test good but break the bootstrapper's rules: no installer; two members that unpack to one name.
(cd src && arj a -y -m1 ../nosetp.arj numbers.txt > /dev/null)
mkdir -p clash/x86 clash/x64 && echo 32 > clash/x86/foo.dll && echo 64 > clash/x64/foo.dll && cp src/setp.exe clash/
(cd clash && arj a -y -r ../clash.arj setp.exe x86 x64 > /dev/null)
# Two payloads made from it: one cut inside the second member header (the reader would see one member only),
# and one of 65536 members (the reader's 16-bit count reads 0: the bootstrapper would unpack none of them).
python3 - << 'PY'
import struct
d = open("good.arj", "rb").read()
def block_end(at):  # the end of the header block at `at`, and its compressed size
    n = struct.unpack_from("<H", d, at + 2)[0]
    packed = struct.unpack_from("<I", d, at + 4 + 12)[0]
    return at + 4 + n + 4 + 2, packed
first, _ = block_end(0)
data, packed = block_end(first)
second = data + packed
assert d[second:second + 2] == b"\x60\xea"
open("cut.arj", "wb").write(d[:second + 12])
data, packed = block_end(second)
end = data + packed
assert d[end:] == b"\x60\xea\x00\x00"
open("wrapped.arj", "wb").write(d[:second] + d[second:end] * 65535 + d[end:])
PY

expect_eq "$(status_of "$znstamp" --help)" 0 "exit status of --help"
"$znstamp" --help 2> /dev/null | grep -q "^usage: znstamp" || fail "--help does not print the usage to stdout"
expect_eq "$(status_of "$znstamp" boot.exe)" 2 "usage error"

expect_eq "$(status_of "$znstamp" boot.exe good.arj setup.exe)" 0 "stamping a good payload"
info=$("$znstamp" --info setup.exe)
grep -q "^signed:         no$" <<< "$info" || fail "--info of an unsigned file: $info"
grep -q "^payload:        ARJ archive of 2 members, tests good$" <<< "$info" || fail "--info of a good payload: $info"
grep -q "^installer sees: 2 files$" <<< "$info" || fail "--info does not list what the installer sees: $info"
grep -q "^  setp.exe$" <<< "$info" || fail "--info does not list setp.exe: $info"
expect_eq "$(set +e; "$znstamp" --info setup.exe > /dev/full 2>/dev/null; echo $?)" 1 "--info with stdout full"

# The install mode reads the same in the stamp message and in --info.
msg=$("$znstamp" --mode 0x80 boot.exe good.arj mode.exe)
grep -q "install mode -128 (non-standard value), byte 0x80$" <<< "$msg" || fail "stamp message for 0x80: $msg"
grep -q "^install mode:   -128 (non-standard value), byte 0x80$" <<< "$("$znstamp" --info mode.exe)" ||
    fail "--info for 0x80"
grep -q "install mode 1 (silent), byte 0x01$" <<< "$("$znstamp" --mode silent boot.exe good.arj silent.exe)" ||
    fail "stamp message for silent"

# A payload that fails the test is refused, unless --no-verify; --info then says it fails.
expect_eq "$(status_of "$znstamp" boot.exe cut.arj bad.exe)" 1 "stamping a cut payload"
[ ! -e bad.exe ] || fail "a refused stamp left its output"
stderr_of "$znstamp" boot.exe cut.arj bad.exe | grep -q "does not end with its end-of-archive header" ||
    fail "the refusal of a cut payload does not say why"
expect_eq "$(status_of "$znstamp" --no-verify boot.exe cut.arj bad.exe)" 0 "stamping a cut payload with --no-verify"
expect_eq "$(status_of "$znstamp" --info bad.exe)" 1 "--info of a file whose payload fails the test"
stderr_of "$znstamp" --info bad.exe | grep -q "payload fails the test" || fail "--info does not say the payload fails"

# Payloads that break the run's rules are refused, unless --no-verify; --info then says why and exits 1.
for payload in nosetp clash; do
    expect_eq "$(status_of "$znstamp" boot.exe $payload.arj $payload.exe)" 1 "stamping $payload.arj"
    [ ! -e $payload.exe ] || fail "a refused stamp of $payload.arj left its output"
    expect_eq "$(status_of "$znstamp" --no-verify boot.exe $payload.arj $payload.exe)" 0 "$payload.arj, --no-verify"
    expect_eq "$(status_of "$znstamp" --info $payload.exe)" 1 "--info of $payload.exe"
done
stderr_of "$znstamp" boot.exe nosetp.arj x.exe | grep -q "fault: setp.exe is missing" ||
    fail "the refusal of a payload without setp.exe does not say why"
stderr_of "$znstamp" --info clash.exe | grep -q "x86/foo.dll and .*x64/foo.dll both unpack to foo.dll" ||
    fail "--info does not name the colliding members"

# A signed result: --info names the signer and checks the digest; a byte changed after signing fails it.
openssl req -x509 -newkey rsa:2048 -nodes -keyout sign.key -out sign.crt -days 30 -subj "/CN=Zn Test Signer" \
    2> /dev/null
osslsigncode sign -certs sign.crt -key sign.key -h sha256 -in setup.exe -out setup-signed.exe > /dev/null ||
    fail "osslsigncode cannot sign the stamped file"
info=$("$znstamp" --info setup-signed.exe)
expect_eq "$(status_of "$znstamp" --info setup-signed.exe)" 0 "--info of a signed file"
grep -q "^signer:         .*CN *= *Zn Test Signer" <<< "$info" || fail "--info does not name the signer: $info"
grep -q "^signature:      SHA256 digest matches the file$" <<< "$info" || fail "--info of a good signature: $info"
for at in 100 $(( $(stat -c %s setup.exe) - 20 )); do # a header byte; a payload byte
    python3 -c "import sys; d = bytearray(open(sys.argv[1], 'rb').read()); d[int(sys.argv[2])] ^= 1
open(sys.argv[3], 'wb').write(d)" setup-signed.exe $at tampered.exe
    expect_eq "$(status_of "$znstamp" --info tampered.exe)" 1 "--info of a file changed at $at after signing"
    stderr_of "$znstamp" --info tampered.exe | grep -q "signature does not match" ||
        fail "--info of a file changed at $at does not say the signature does not match"
done

# A forged signature: the payload changed and the stored digest rewritten to the changed file's own, under the
# same signer's certificate. The digest matches; the signer's signature over it does not.
python3 - setup-signed.exe forged.exe << 'PY'
import hashlib, struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
def image_digest(b):
    pe = struct.unpack_from("<I", b, 60)[0]
    opt = pe + 24
    entry = opt + (144 if struct.unpack_from("<H", b, opt)[0] == 0x20B else 128)
    table = struct.unpack_from("<I", b, entry)[0]
    return hashlib.sha256(b[:opt + 64] + b[opt + 68:entry] + b[entry + 8:table]).digest()
old = image_digest(d)
d[struct.unpack_from("<I", d, 32)[0] + 50] ^= 1  # a byte of the payload
new = image_digest(d)
assert d.count(old) == 1
d = d.replace(old, new)
open(sys.argv[2], "wb").write(d)
PY
info=$("$znstamp" --info forged.exe 2> /dev/null || true)
grep -q "^signature:      SHA256 digest matches the file, but the signer's signature over it does not hold$" <<< "$info" ||
    fail "--info of a forged digest: $info"
expect_eq "$(status_of "$znstamp" --info forged.exe)" 1 "--info of a forged digest"
stderr_of "$znstamp" --info forged.exe | grep -q "signature does not match" ||
    fail "--info of a forged digest does not say the signature does not match"

# The payload of 65536 members.
expect_eq "$(status_of "$znstamp" boot.exe wrapped.arj wrapped.exe)" 1 "stamping a payload of 65536 members"
[ ! -e wrapped.exe ] || fail "a refused stamp of 65536 members left its output"
stderr_of "$znstamp" boot.exe wrapped.arj wrapped.exe | grep -q "65536 members: more than the reader's count can hold" ||
    fail "the refusal of 65536 members does not say why"
expect_eq "$(status_of "$znstamp" --no-verify boot.exe wrapped.arj wrapped.exe)" 0 "65536 members with --no-verify"
expect_eq "$(status_of "$znstamp" --info wrapped.exe)" 1 "--info of a payload of 65536 members"

# Outputs that are inputs are refused by identity, and the inputs stay as they were.
cp boot.exe boot-copy.exe
cp good.arj good-copy.arj
ln boot.exe boot-link.exe
for output in boot.exe ./boot.exe boot-link.exe src/../good.arj; do
    expect_eq "$(status_of "$znstamp" boot.exe good.arj "$output")" 1 "output $output"
done
cmp -s boot.exe boot-copy.exe || fail "the bootstrapper changed"
cmp -s good.arj good-copy.arj || fail "the archive changed"

# Images that cannot carry the stub header, or are not images at all.
stderr_of "$znstamp" low.exe good.arj low-out.exe | grep -q "overlap bytes 32-40" ||
    fail "a PE header at 0x20 is not refused for its overlap"
[ ! -e low-out.exe ] || fail "the refused image was stamped"
expect_eq "$(status_of "$znstamp" signed.exe good.arj s.exe)" 1 "stamping a signed image"
grep -q "^signed:         yes" <<< "$("$znstamp" --info signed.exe)" || fail "--info of a signed file"
expect_eq "$(status_of "$znstamp" --info notpe.exe)" 1 "--info of a file that is no PE image"
expect_eq "$("$znstamp" --info notpe.exe 2> /dev/null)" "" "--info of a non-PE prints figures"

# A payload too large for the bootstrapper is refused on its size, before it is read or tested: a sparse file
# that starts like an archive and would fail the test.
cp cut.arj huge.arj
truncate -s 2G huge.arj
expect_eq "$(stderr_of "$znstamp" boot.exe huge.arj huge.exe)" \
    "znstamp: the result would be 2 GiB or more, which the bootstrapper cannot address (huge.exe)" \
    "stamping a payload of 2 GiB"
expect_eq "$([ -e huge.exe ] && echo made || echo none)" none "no output for a payload of 2 GiB"
rm -f huge.arj

check_summary znstamp
