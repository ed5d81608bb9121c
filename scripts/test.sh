#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the same suites
# built with AddressSanitizer and UndefinedBehaviorSanitizer, and a short run
# of the plugMain fuzz target, then the Windows DLL, cross-built and tested
# under emulation, and the macOS bundle, cross-built and its structure
# checked. Each build has its own folder beside build/.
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
