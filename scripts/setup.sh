#!/usr/bin/env bash
# Installs, on Debian 12 as root, every package the build, the demo and the tests need that
# is not there yet. Safe to run again.
set -euo pipefail
packages=(
  g++ make cmake ninja-build pkg-config binutils file
  openjdk-17-jdk-headless
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev
  clang libclang-rt-14-dev llvm
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine
  libjna-java libjna-jni junit5
  chromium fonts-dejavu-core
  libfprint-2-dev libglib2.0-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
