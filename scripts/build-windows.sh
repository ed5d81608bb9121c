#!/usr/bin/env bash
# Cross-builds the plugin for 64-bit Windows into build-windows/ (or
# $WINDOWS_BUILD_DIR): build-windows/VeyTavlin.dll, plus the suites that drive
# it under emulation (scripts/test.sh runs them). With --dll-only just the DLL.
# Further arguments go to CMake.
#
# GLEW has no mingw package in Debian, so its Debian source package is fetched
# once into the build folder, through a private apt configuration that leaves
# the machine's sources alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WINDOWS_BUILD_DIR:-$root/build-windows}
targets=()
if [ "${1:-}" = --dll-only ]; then
  targets=(--target VeyTavlin)
  shift
fi
"$root/scripts/install-deps.sh"
mkdir -p "$build"

glew="$build/glew/src"
if [ ! -f "$glew/src/glew.c" ]; then
  apt_dir="$build/glew/apt"
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$build/glew/fetch"
  cat >"$apt_dir/sources/debian-src.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
               -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  apt-get -qq "${apt_private[@]}" update
  (cd "$build/glew/fetch" && apt-get -qq "${apt_private[@]}" source glew >/dev/null 2>&1)
  unpacked=$(find "$build/glew/fetch" -maxdepth 1 -type d -name 'glew-2.2*' | head -n1)
  [ -f "$unpacked/src/glew.c" ] || { echo "GLEW source not found after apt-get source" >&2; exit 1; }
  rm -rf "$glew"
  mv "$unpacked" "$glew"
  rm -rf "$build/glew/fetch" "$apt_dir"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DVEY_GLEW_SOURCE_DIR="$glew" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
echo "Built $build/VeyTavlin.dll"
