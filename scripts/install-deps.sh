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
  python3 glslang-tools khronos-api lld-19 llvm-19
)
# OBS Studio's library and plugins for the OBS filter, without what they only
# recommend: VLC and its plugins among them, 113 packages (32 MB) on this
# project's machine against 19 (11 MB).
lean_packages=(libobs-dev obs-plugins)

missing_from() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(missing_from "${packages[@]}")
mapfile -t lean_missing < <(missing_from "${lean_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#lean_missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]} ${lean_missing[*]}" >&2
$sudo apt-get update -qq
[ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
[ ${#lean_missing[@]} -eq 0 ] ||
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${lean_missing[@]}" >/dev/null
