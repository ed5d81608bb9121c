#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the renderer need.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libpng-dev libgtest-dev libbenchmark-dev
  libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libavutil-dev
  clang-14 libclang-rt-14-dev libfuzzer-14-dev valgrind
  frei0r-plugins-dev ffmpeg melt
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-bad
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev xz-utils
  wine wine64 xvfb xauth googletest
  libobs-dev obs-plugins
  python3 glslang-tools khronos-api lld-19 llvm-19
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
