#!/usr/bin/env bash
# Installs what building and testing Zorvelt needs on a fresh Debian 12 machine. For the LV2
# build: LV2's headers and schemas with lv2_validate and the sord_validate it
# runs, and lilv for the suites' host (jalv and jackd2, which only an optional check uses,
# are left out).
# soxr, libpng, zlib and FreeType are not among them: the first configure builds
# them from Debian's source packages (cmake/build-static-deps.sh), which takes
# dpkg-dev to unpack.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
packages=(
  build-essential cmake pkg-config git dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 libx11-dev libxext-dev libdbus-1-dev
  xvfb libxtst-dev dbus-daemon
  libsndfile1-dev
  libcairo2-dev
  sox clang libclang-rt-dev
  dragonfly-reverb-vst
  libfftw3-dev
  lv2-dev sordi liblilv-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
