#!/usr/bin/env bash
# The shipped bootstrapper: a 32-bit GUI PE with our manifest, subsystem version 6.0, ASLR and DEP, needing no
# DLL beyond the system's, and ending where its last section ends. Then it is stamped by the host build's
# znstamp, as a release is, and the stamped file is checked again: still the same PE, the header naming exactly
# the appended archive, and the payload found there and testing good.
#   check_win32_artifact.sh ZNUNPACK_EXE HOST_ZNSTAMP
set -u
exe=$1
znstamp=${2:-}
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$znstamp" ] || fail "no host znstamp at '$znstamp': build the host preset first"
file -b "$exe" | grep -q '^PE32 executable (GUI) Intel 80386' || fail "not a 32-bit GUI PE: $(file -b "$exe")"
grep -aq 'level="requireAdministrator" uiAccess="false"' "$exe" || fail "manifest lacks requireAdministrator"
grep -aq '>true</dpiAware>' "$exe" || fail "manifest lacks dpiAware"
grep -aq 'Microsoft.Windows.Common-Controls' "$exe" && fail "manifest depends on common controls 6"
imports=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
for dll in $imports; do
  case "$dll" in
    KERNEL32.DLL | USER32.DLL | ADVAPI32.DLL | COMCTL32.DLL | MSVCRT.DLL | GDI32.DLL) ;;
    OLE32.DLL | OLEAUT32.DLL | SHLWAPI.DLL) ;; # COM for the update query, SHDeleteKeyA for the launch hygiene
    *) fail "imports $dll (the runtime must be linked statically)" ;;
  esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
# Incompressible but the same on every run.
python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(20261215).randbytes(70000))' \
  >"$work/src/setp.exe"
printf 'line one\nline two\n' >"$work/src/readme.txt"
(cd "$work/src" && arj a -i -y "$work/payload.arj" setp.exe readme.txt >/dev/null) || fail "arj could not make the test payload"

# Layout and flags are read straight from the PE headers: of the file as built, then of the stamped file.
check_pe() {
  python3 - "$@" <<'PY'
import struct, sys

exe, archive, stamped = sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None

def fail(text):
    print("FAIL: " + text)
    sys.exit(1)

def layout(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
        fail("no PE signature")
    machine, sections, _, _, _, optional_size, characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    major_sub, minor_sub = struct.unpack_from("<HH", data, opt + 48)
    subsystem, dll_characteristics = struct.unpack_from("<HH", data, opt + 68)
    certificate = struct.unpack_from("<II", data, opt + 96 + 4 * 8)  # data directory 4
    end = 0
    for i in range(sections):
        raw_size, raw_pointer = struct.unpack_from("<II", data, opt + optional_size + 40 * i + 16)
        end = max(end, raw_pointer + raw_size)
    return dict(machine=machine, characteristics=characteristics, magic=magic, subsystem=subsystem,
                subsystem_version=(major_sub, minor_sub), dll=dll_characteristics, certificate=certificate, end=end)

image = open(exe, "rb").read()
info = layout(image)
if info["machine"] != 0x14C or info["magic"] != 0x10B:
    fail("not a PE32 image for i386")
if info["subsystem"] != 2:
    fail("subsystem %d is not the Windows GUI" % info["subsystem"])
if info["subsystem_version"] != (6, 0):
    fail("subsystem version %d.%d, not 6.0" % info["subsystem_version"])
if not info["dll"] & 0x40:
    fail("no ASLR (IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE)")
if not info["dll"] & 0x100:
    fail("no DEP (IMAGE_DLLCHARACTERISTICS_NX_COMPAT)")
if info["characteristics"] & 0x1:
    fail("relocations stripped: ASLR cannot move the image")
if info["end"] != len(image):
    fail("%d bytes of overlay after the last section (ends at %d, file has %d)" %
         (len(image) - info["end"], info["end"], len(image)))
if info["certificate"] != (0, 0):
    fail("already signed")
if image[32:41] != bytes(9):
    fail("the stub header is not zero before stamping")
if stamped is None:
    sys.exit(0)

# The stamped file: the same image with the archive directly after its last section, named by the header.
payload = open(archive, "rb").read()
out = open(stamped, "rb").read()
again = layout(out)
for key in ("machine", "magic", "subsystem", "subsystem_version", "dll", "end", "certificate"):
    if again[key] != info[key]:
        fail("stamping changed %s" % key)
if out[:32] != image[:32] or out[41:len(image)] != image[41:]:
    fail("stamping changed the image beyond the stub header")
offset, size, mode = struct.unpack_from("<IIB", out, 32)
# After the archive only the zero padding to an 8-byte boundary (where a signature would go).
tail = out[offset + size:]
if offset != len(image) or out[offset:offset + size] != payload or mode != 0 or tail != bytes(len(tail)) or \
        len(tail) >= 8 or len(out) % 8 != 0:
    fail("the stub header does not name the appended archive (offset %d, size %d, mode %d)" % (offset, size, mode))
if out[offset:offset + 2] != b"\x60\xea":
    fail("no ARJ header where the payload starts")
PY
}

check_pe "$exe" "$work/payload.arj" || exit 1
"$znstamp" "$exe" "$work/payload.arj" "$work/stamped.exe" >"$work/stamp.txt" 2>&1 ||
  fail "znstamp refused the artifact: $(cat "$work/stamp.txt")"
check_pe "$exe" "$work/payload.arj" "$work/stamped.exe" || exit 1
info=$("$znstamp" --info "$work/stamped.exe") || fail "znstamp --info cannot read the stamped file"
grep -q "^payload:        ARJ archive of 2 members, tests good$" <<<"$info" || fail "payload not found good: $info"
grep -q "^signed:         no$" <<<"$info" || fail "--info of the stamped file: $info"
file -b "$work/stamped.exe" | grep -q '^PE32 executable (GUI) Intel 80386' || fail "the stamped file is no longer a 32-bit GUI PE"
i686-w64-mingw32-objdump -p "$work/stamped.exe" >/dev/null 2>&1 || fail "objdump cannot read the stamped file"
echo "ok: $(file -b "$exe"); subsystem 6.0, ASLR, DEP; imports: $imports; stamped by znstamp with $(stat -c %s "$work/payload.arj") bytes"
