#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every tier:
#   host       portable code under GoogleTest, then again under AddressSanitizer and UBSan
#   fuzz       the libFuzzer targets for a bounded time
#   win / e2e  the x86_64 Windows build under wine64: GoogleTest against Wine, then real bootstrappers in Xvfb
#   win32      the shipped i686 build, inspected from the outside
#   i686       the shipped i686 build run under emulation (qemu-i386, Wine with wine32 in a cached chroot)
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1

# The i686 environment is made once per machine (mostly downloads): it is made while everything builds.
mkdir -p build
tests/i686/i686-env.sh setup >build/i686-setup.log 2>&1 &
i686_setup=$!

jobs=$(nproc)
failed=()
for preset in host host-asan fuzz win32 win64; do
  echo "=== build: $preset"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; }; then
    failed+=("build:$preset")
  fi
done

echo "=== i686 set-up"
wait "$i686_setup" || failed+=("i686:setup")
cat build/i686-setup.log

for preset in host host-asan fuzz win32 win64 i686; do
  echo "=== test: $preset"
  build=$preset
  [ "$preset" = i686 ] && build=win32
  [[ " ${failed[*]} " == *" build:$build "* ]] && continue
  [ "$preset" = i686 ] && [[ " ${failed[*]} " == *" i686:setup "* ]] && continue
  # The Wine tiers share one wineserver: two Wine programs starting side by side make each wait on the
  # other's start-up (seconds per program), so one at a time is several times faster than -j2 there.
  tjobs=$jobs
  [ "$preset" = win64 ] || [ "$preset" = i686 ] && tjobs=1
  ctest --preset "$preset" -j "$tjobs" || failed+=("test:$preset")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all tiers passed"
