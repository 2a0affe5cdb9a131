#!/usr/bin/env bash
# The shipped bootstrapper: a 32-bit GUI PE with our manifest, needing no DLL beyond the system's.
set -u
exe=$1
fail() { echo "FAIL: $*"; exit 1; }
file -b "$exe" | grep -q '^PE32 executable (GUI) Intel 80386' || fail "not a 32-bit GUI PE: $(file -b "$exe")"
grep -aq 'level="requireAdministrator" uiAccess="false"' "$exe" || fail "manifest lacks requireAdministrator"
grep -aq '>true</dpiAware>' "$exe" || fail "manifest lacks dpiAware"
grep -aq 'Microsoft.Windows.Common-Controls' "$exe" && fail "manifest depends on common controls 6"
imports=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
for dll in $imports; do
  case "$dll" in
    KERNEL32.DLL | USER32.DLL | ADVAPI32.DLL | COMCTL32.DLL | MSVCRT.DLL | GDI32.DLL) ;;
    *) fail "imports $dll (the runtime must be linked statically)" ;;
  esac
done
echo "ok: $(file -b "$exe"); imports: $imports"
