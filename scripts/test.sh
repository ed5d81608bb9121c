#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the same suites
# built with AddressSanitizer and UndefinedBehaviorSanitizer, and a short run
# of the plugMain fuzz target, then the Windows DLL, cross-built and tested
# under emulation, and the macOS bundle, cross-built, its structure checked
# and its x86_64 code run here. Each build has its own folder beside build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
jobs=$(nproc)
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j"$jobs" --timeout 600

# Sanitizer options for everything that follows. LeakSanitizer ignores the
# memory Mesa, LLVM and GLEW keep until exit (tests/sanitizers/lsan.supp names
# only those libraries). intercept_tls_get_addr=0 works around a sanitizer
# runtime bug (GCC up to 13, LLVM up to 16) whose leak scan misreads glibc's
# dynamic TLS blocks and crashes after a passing run.
export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The plugin, the host library and the test suites under ASan and UBSan. The
# tools (FFmpeg) and the benchmarks are left out: they add build time, not
# coverage of the plugin.
asan=${ASAN_BUILD_DIR:-$build-asan}
cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEY_SANITIZE=ON \
  -DVEY_BUILD_BENCHMARKS=OFF -DVEY_BUILD_TOOLS=OFF >/dev/null
cmake --build "$asan" -j"$jobs"
(cd "$asan" && ctest --output-on-failure -j"$jobs" --timeout 900)

# The fuzz target needs clang's libFuzzer: its own build, a short run from
# the committed seeds (fuzz/corpus/). The README gives the long command.
fuzz=${FUZZ_BUILD_DIR:-$build-fuzz}
cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVEY_BUILD_FUZZER=ON -DVEY_SANITIZE=ON -DVEY_BUILD_TESTS=OFF -DVEY_BUILD_TOOLS=OFF \
  -DVEY_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$fuzz" -j"$jobs" --target vey_plugmain_fuzzer
(cd "$fuzz" && ctest --output-on-failure --timeout 900)

# The Windows DLL: cross-built, its imports and exports checked, and the
# suites that drive it through plugMain run under wine on a private prefix
# (build-windows/wineprefix), with a virtual X display (24-bit: wine finds no
# GL pixel format at 8) and Mesa's software renderer behind opengl32. The
# wineserver must be done before Xvfb goes away.
windows=${WINDOWS_BUILD_DIR:-$root/build-windows}
windows_start=$SECONDS
"$root/scripts/build-windows.sh"
(cd "$windows" && xvfb-run -a -s "-screen 0 1280x1024x24" sh -c \
  'ctest --output-on-failure -j'"$jobs"' --timeout 900; rc=$?; WINEPREFIX="$PWD/wineprefix" wineserver -w; exit $rc')
echo "Windows build and tests: $((SECONDS - windows_start)) s"

# The macOS bundle: cross-built and checked by build-mac.sh (both slices, the
# two exports, libSystem only, minimum macOS, every page hash, Info.plist);
# then the check is shown a copy with one byte changed in each part of the
# executable and must refuse every one.
mac=${MAC_BUILD_DIR:-$root/build-mac}
mac_start=$SECONDS
"$root/scripts/build-mac.sh"
python3 "$root/tests/mac/check_bundle.py" --damage "$mac/VeyTavlin.bundle" "$mac/libSystem.tbd"
echo "macOS build and checks: $((SECONDS - mac_start)) s"

# The bundle's x86_64 code run here: VeyTavlinMac.so (tests/mac/run/) maps
# the slice into a Linux process and is an FFGL plugin like VeyTavlin.so. The
# reference looks, a render and a frei0r run through FFmpeg must come out of
# it byte for byte as out of the Linux build; the host suites run against it
# (the Documents folder where macOS has it, $HOME/Documents), and a failed
# allocation inside plugMain must be thrown and caught inside the slice.
mac_run_start=$SECONDS
export VEY_TAVLIN_BUNDLE="$mac/VeyTavlin.bundle"
mac_plugin="$build/VeyTavlinMac.so"
runs="$build/mac-run"
rm -rf "$runs" && mkdir -p "$runs"
# Runs `command plugin folder` for each plugin and compares the two folders.
same_output() {
  local command=$1 files
  mkdir -p "$runs/linux-$command" "$runs/mac-$command"
  "$command" "$build/VeyTavlin.so" "$runs/linux-$command"
  "$command" "$mac_plugin" "$runs/mac-$command"
  diff -r "$runs/linux-$command" "$runs/mac-$command"
  files=$(find "$runs/mac-$command" -type f | wc -l)
  [ "$files" -gt 0 ] || { echo "$command wrote nothing" >&2; exit 1; }
  echo "$command: $files files, byte-identical to the Linux build's"
}
reference_frames() {
  (cd "$build" && FX_DEMO_CLOCK=1 LIBGL_ALWAYS_SOFTWARE=1 VEY_TEST_PLUGIN="$1" VEY_RECORD_REFERENCE_FRAMES="$2" \
    tests/vey_reference_tests --gtest_filter='Looks/*' >"$2.log") || { cat "$2.log" >&2; return 1; }
}
render() {
  LIBGL_ALWAYS_SOFTWARE=1 "$build/tools/tavlin-render" -s 96x54 -frames:v 8 --set "Material=Gas Fire" \
    --plugin "$1" -o "$2/f_%02d.png" -y 2>"$2.log" || { cat "$2.log" >&2; return 1; }
}
keyed_clip="testsrc2=s=96x54:r=25:d=0.4,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(hypot(X-48,Y-27),20),255,0)'"
frei0r_run() {
  LIBGL_ALWAYS_SOFTWARE=1 FREI0R_PATH="$build/frei0r" VEY_TAVLIN_PLUGIN="$1" ffmpeg -nostdin -hide_banner \
    -loglevel error -y -f lavfi -i "$keyed_clip" -vf "frei0r=vey_tavlin:0.75|0.3" -f rawvideo -pix_fmt rgba "$2/out.rgba"
  # Passed through unchanged would also be identical: the effect must have drawn.
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "$keyed_clip" -f rawvideo -pix_fmt rgba "$2.input"
  ! cmp -s "$2/out.rgba" "$2.input"
}
same_output reference_frames
same_output render
same_output frei0r_run
# The leftover-host suite follows the host's clock, so it is a run of its own.
(cd "$build" && LIBGL_ALWAYS_SOFTWARE=1 VEY_TEST_PLUGIN="$mac_plugin" VEY_TEST_MAC_HOME=1 \
    tests/vey_host_tests --gtest_filter='-*LeftoverHostTest*' >"$runs/host.log" &&
  LIBGL_ALWAYS_SOFTWARE=1 VEY_TEST_PLUGIN="$mac_plugin" FX_DEMO_CLOCK=1 \
    tests/vey_host_tests --gtest_filter='*LeftoverHostTest*' >>"$runs/host.log" &&
  LIBGL_ALWAYS_SOFTWARE=1 VEY_TEST_PLUGIN="$mac_plugin" VEY_TEST_MAC_HOME=1 FX_PASS_TIMES= \
    tests/vey_host_tests --gtest_filter='PassTimesThroughHostTest.*' >>"$runs/host.log" &&
  LIBGL_ALWAYS_SOFTWARE=1 VEY_TEST_PLUGIN="$mac_plugin" tests/mac/run/vey_mac_exception_test >>"$runs/host.log") ||
  { cat "$runs/host.log"; exit 1; }
echo "macOS x86_64 slice run here: $((SECONDS - mac_run_start)) s"

# The bundle's arm64 slice: the same loader built for aarch64 Linux runs it
# under qemu's user-mode emulator on arm64 Mesa. Its arm64 pieces are tested
# there first; then four looks, four frames each (debris is in flight from
# the third), are compared with the x86_64 Linux build's.
arm64_start=$SECONDS
JOBS="$jobs" "$root/tests/mac/arm64/run-arm64-slice.sh" "$mac/VeyTavlin.bundle" "$build/VeyTavlin.so" 4
echo "macOS arm64 slice under qemu: $((SECONDS - arm64_start)) s"
