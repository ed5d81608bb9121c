#!/usr/bin/env bash
# Cross-builds the Linux plugin for aarch64 into FOLDER/VeyTavlin.so: the
# same sources and GLEW configuration as the x86_64 Linux build, so that its
# pictures under qemu show what another CPU's float code and another
# llvmpipe JIT change, apart from any loader. GLEW is compiled from Debian's
# source (no arm64 -dev packages here); GL and EGL are linked against the
# arm64 runtime libraries directly.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:?usage: build-linux-plugin.sh FOLDER}
mkdir -p "$build"
build=$(cd "$build" && pwd)
arm64_libs=/usr/lib/aarch64-linux-gnu

"$root/scripts/install-deps.sh"
"$root/scripts/fetch-glew.sh" "$build/glew"
"$root/tests/mac/arm64/gl-headers.sh" "$build/gl-headers"

glew="$build/glew/src"
if [ ! -f "$build/glew/libGLEW.a" ]; then
  aarch64-linux-gnu-gcc -O2 -fPIC -w -DGLEW_NO_GLU -I"$glew/include" -isystem "$build/gl-headers" \
    -c "$glew/src/glew.c" -o "$build/glew/glew.o"
  aarch64-linux-gnu-ar rcs "$build/glew/libGLEW.a" "$build/glew/glew.o"
fi

cmake -S "$root" -B "$build/plugin" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DVEY_BUILD_TESTS=OFF -DVEY_BUILD_TOOLS=OFF -DVEY_BUILD_BENCHMARKS=OFF \
  -DGLEW_INCLUDE_DIR="$glew/include" -DGLEW_SHARED_LIBRARY_RELEASE="$build/glew/libGLEW.a" \
  -DOPENGL_INCLUDE_DIR="$build/gl-headers" -DOPENGL_EGL_INCLUDE_DIR="$build/gl-headers" \
  -DOPENGL_opengl_LIBRARY="$arm64_libs/libOpenGL.so.0" -DOPENGL_egl_LIBRARY="$arm64_libs/libEGL.so.1" \
  -DOPENGL_glx_LIBRARY="$arm64_libs/libGLX.so.0" -DVEY_GLX_LIBRARY="$arm64_libs/libGLX.so.0" >/dev/null
cmake --build "$build/plugin" --target VeyTavlin -j2
cp "$build/plugin/VeyTavlin.so" "$build/VeyTavlin.so"
