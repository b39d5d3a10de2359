#!/usr/bin/env bash
# Installs what the Windows cross build and its tests under wine need on a
# Debian 12 machine: the mingw-w64 compilers (posix thread model), zlib for
# mingw, GoogleTest's sources, the tools to unpack Debian source packages, 32-bit
# wine, and Xvfb for wine to show the editor's windows on. Only needed for the
# win32/win64 presets; the Linux build does not use any of it.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
packages=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libz-mingw-w64-dev googletest dpkg-dev cmake
  wine wine32:i386 wine64 xvfb
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # wine32 is an i386 package.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
