#!/usr/bin/env bash
# The main job: build, show the plugin as a host sees it, then render the
# built-in performer through it into out/: a video with one of the shipped
# looks and a contact sheet of the looks, every palette and every material.
#
# The video is at the renderer's own size (1280x720, 30 fps, 4 s) and the
# contact sheet at its default cell size (320x180).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
"$build/tools/ffgl-params" "$build/VeyTavlin.so"
# The plugin files a user installs: Linux and, cross-built, Windows.
"$root/scripts/build-windows.sh" --dll-only

render="$build/tools/tavlin-render"
looks="$root/tools/render/presets"
mkdir -p "$root/out"
cp "$build/VeyTavlin.so" "${WINDOWS_BUILD_DIR:-$root/build-windows}/VeyTavlin.dll" "$root/out/"
# The OBS Studio filter in OBS's per-user plugin layout (tools/obs/).
rm -rf "$root/out/obs-plugins"
cp -r "$build/obs-plugins" "$root/out/"
"$render" -y --preset "$looks/gold-sparks.txt" -o "$root/out/performer-gold-sparks.mp4"
"$render" -y --sheet -s 320x180 --warmup 0.4 \
  --cell "$looks/gold-sparks.txt" --cell "$looks/neon-fire.txt" --cell "$looks/mono-relief.txt" \
  --sweep Palette --sweep Material -o "$root/out/contact-sheet.png"
echo "Wrote $root/out/VeyTavlin.so, $root/out/VeyTavlin.dll, $root/out/obs-plugins/, $root/out/performer-gold-sparks.mp4 and $root/out/contact-sheet.png"
