#!/usr/bin/env bash
# The main job: build, then show the plugin as a host sees it and render the
# built-in demo through it into out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
"$build/tools/ffgl-params" "$build/VeyTavlin.so"
mkdir -p "$root/out"
"$build/tools/vey-demo" --plugin "$build/VeyTavlin.so" --out "$root/out"
