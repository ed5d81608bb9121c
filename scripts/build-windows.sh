#!/usr/bin/env bash
# Cross-builds the plugin for 64-bit Windows into build-windows/ (or
# $WINDOWS_BUILD_DIR): build-windows/VeyTavlin.dll, plus the suites that drive
# it under emulation (scripts/test.sh runs them). With --dll-only just the DLL.
# Further arguments go to CMake.
#
# GLEW has no mingw package in Debian, so its Debian source package is fetched
# once into the build folder (scripts/fetch-glew.sh).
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

"$root/scripts/fetch-glew.sh" "$build/glew"
glew="$build/glew/src"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DVEY_GLEW_SOURCE_DIR="$glew" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
echo "Built $build/VeyTavlin.dll"
