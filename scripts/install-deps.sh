#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  googletest libbenchmark-dev libpng-dev
  g++-mingw-w64-x86-64-posix wine64 fonts-wine xvfb xauth imagemagick xdotool
  libboost-dev libboost-math-dev nlohmann-json3-dev libcairo2-dev libfplll-dev libflint-dev libpari-dev libgmp-dev dieharder
  clang-14 libclang-rt-14-dev
  python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pytest
  chromium chromium-driver python3-selenium
  libcpp-httplib-dev
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
