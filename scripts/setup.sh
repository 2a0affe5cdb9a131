#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests, the demo and the benchmarks use.
# Idempotent: packages already present are not touched, and apt is only asked when something is missing.
set -euo pipefail

packages=(
  cmake make ninja-build g++ googletest
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine64 xvfb xdotool imagemagick
  arj p7zip-full unar osslsigncode openssl libssl-dev bc
  python3 file time
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # wine64 recommends wine32; that would break every wine helper on PATH, so recommends stay off.
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
