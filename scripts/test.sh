#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every tier:
#   host       portable code under GoogleTest, then again under AddressSanitizer and UBSan
#   fuzz       the libFuzzer targets for a bounded time
#   win / e2e  the x86_64 Windows build under wine64: GoogleTest against Wine, then real bootstrappers in Xvfb
# The i686 build (the shipped artifact) is built, linked and inspected, not run: this kernel cannot execute it.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1

jobs=$(nproc)
failed=()
for preset in host host-asan fuzz win32 win64; do
  echo "=== build: $preset"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; }; then
    failed+=("build:$preset")
  fi
done

for preset in host host-asan fuzz win32 win64; do
  echo "=== test: $preset"
  [[ " ${failed[*]} " == *" build:$preset "* ]] && continue
  # The Wine tiers share one wineserver: two Wine programs starting side by side make each wait on the
  # other's start-up (seconds per program), so one at a time is several times faster than -j2 there.
  tjobs=$jobs
  [ "$preset" = win64 ] && tjobs=1
  ctest --preset "$preset" -j "$tjobs" || failed+=("test:$preset")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all tiers passed"
