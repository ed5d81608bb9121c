#!/usr/bin/env bash
# Builds the tools and installs them with the plugin, the shipped looks and
# the frei0r filter under a prefix (default ~/.local):
#   PREFIX/bin/tavlin-render, PREFIX/bin/ffgl-params
#   PREFIX/lib/vey-tavlin/VeyTavlin.so        (found by tavlin-render)
#   PREFIX/share/vey-tavlin/presets/*.txt     (--preset neon-fire)
#   PREFIX/lib/frei0r-1/vey_tavlin.so + VeyTavlin.so
# FFmpeg, MLT and GStreamer look for frei0r filters in /usr/lib/frei0r-1,
# /usr/local/lib/frei0r-1 and ~/.frei0r-1/lib; for any other prefix the two
# frei0r files are linked into ~/.frei0r-1/lib.
#
# usage: scripts/install.sh [--prefix DIR]   (BUILD_DIR picks the build folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
prefix=$HOME/.local
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) [ $# -ge 2 ] || { echo "install.sh: --prefix needs a folder" >&2; exit 2; }; prefix=$2; shift 2 ;;
    --prefix=*) prefix=${1#--prefix=}; shift ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "install.sh: unknown argument $1 (--prefix DIR)" >&2; exit 2 ;;
  esac
done
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

if [ ! -f "$build/CMakeCache.txt" ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target tavlin-render ffgl-params VeyTavlin vey_tavlin_frei0r
cmake --install "$build" --prefix "$prefix"

case $prefix in
  /usr|/usr/local) ;;
  *)
    frei0r=$HOME/.frei0r-1/lib
    mkdir -p "$frei0r"
    for f in vey_tavlin.so VeyTavlin.so; do ln -sfn "$prefix/lib/frei0r-1/$f" "$frei0r/$f"; done
    echo "frei0r filter linked into $frei0r"
    ;;
esac

case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "add $prefix/bin to PATH, e.g. in ~/.profile:  export PATH=\"$prefix/bin:\$PATH\"" ;;
esac
echo "installed under $prefix; try: tavlin-render --list-params"
