#!/usr/bin/env bash
# Runs the macOS bundle's arm64 slice here: the Mach-O loader built for
# aarch64 Linux (VeyTavlinMac.so) loads it under qemu's user-mode emulator
# and a small host built for aarch64 renders a few frames of four looks on
# arm64 Mesa (llvmpipe); the same host built for x86_64 renders the x86_64
# Linux build natively, and the two are compared (within 2/255: at least
# 99.9 % of the pixels of a look without debris, 98 % of a debris look, whose
# pieces carry the other JIT's rounding from frame to frame). The loader's
# arm64 pieces are tested under qemu first.
#
#   run-arm64-slice.sh BUNDLE LINUX_PLUGIN [FRAMES]
#
# Builds go into $ARM64_BUILD_DIR (build-aarch64 beside build/); Mesa's
# shader cache is kept there too. Under emulation most of the time goes to
# compiling shaders, so llvmpipe's LLVM runs without its optimisation passes
# (GALLIVM_PERF=nopt): a quarter faster, and the same pixels here.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
bundle=$(cd "${1:?usage: run-arm64-slice.sh BUNDLE LINUX_PLUGIN [FRAMES]}" && pwd)
linux_plugin=$(realpath "${2:?usage: run-arm64-slice.sh BUNDLE LINUX_PLUGIN [FRAMES]}")
frames=${3:-8}
build=${ARM64_BUILD_DIR:-$root/build-aarch64}
jobs=${JOBS:-2}
"$root/scripts/install-arm64-deps.sh"

cmake -S "$root/tests/mac/arm64" -B "$build/run" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" >/dev/null
cmake --build "$build/run" -j"$jobs"
cmake -S "$root/tests/mac/arm64" -B "$build/run-x86_64" >/dev/null
cmake --build "$build/run-x86_64" -j"$jobs"

qemu=(qemu-aarch64-static -L /)
"${qemu[@]}" "$build/run/arm64_stand_ins_test"

export MESA_SHADER_CACHE_DIR="$build/mesa-cache"
start=$SECONDS
"$build/run-x86_64/look_host" render "$linux_plugin" "$build/x86_64-linux.frames" "$frames"
VEY_TAVLIN_BUNDLE="$bundle" GALLIVM_PERF=nopt "${qemu[@]}" "$build/run/look_host" render "$build/run/VeyTavlinMac.so" \
  "$build/arm64-slice.frames" "$frames"
echo "arm64 slice rendered under qemu: $((SECONDS - start)) s"
"$build/run-x86_64/look_host" compare "$build/arm64-slice.frames" "$build/x86_64-linux.frames"
