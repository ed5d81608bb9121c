#!/usr/bin/env bash
# check_glsl_410.sh DUMP_SHADERS PLUGIN FOLDER: every shader source the plugin
# compiles (written by dump-shaders) must declare "#version 410 core" and pass
# glslangValidator, a strict GLSL front end, as that version. Then the same
# validator is shown features GLSL 4.10 lacks, added to one of those sources:
# it must refuse each, or this check proves nothing.
set -euo pipefail
dump=$1 plugin=$2 work=$3
rm -rf "$work"
mkdir -p "$work/sources"
"$dump" "$plugin" "$work/sources"

failed=0
for source in "$work"/sources/*; do
  version=$(grep -m1 -E '^[[:space:]]*#[[:space:]]*version' "$source" || true)
  if [ "$version" != "#version 410 core" ]; then
    echo "$source: version line '$version', not '#version 410 core'"
    failed=1
  elif ! glslangValidator "$source" >"$work/log" 2>&1; then
    cat "$work/log"
    failed=1
  fi
done

fragment=$(ls "$work"/sources/*.frag | head -n1)
probes=(
  "layout(binding = 0) uniform sampler2D veyProbe;"
  "layout(rgba8) uniform readonly image2D veyProbe; vec4 veyProbeRead() { return imageLoad(veyProbe, ivec2(0)); }"
  "layout(std430) buffer veyProbeBuffer { float veyProbeValues[]; };"
)
for probe in "${probes[@]}"; do
  awk -v probe="$probe" '{ print } /^[[:space:]]*#[[:space:]]*version/ && !done { print probe; done = 1 }' \
    "$fragment" >"$work/probe.frag"
  if glslangValidator "$work/probe.frag" >/dev/null 2>&1; then
    echo "glslangValidator accepted a feature beyond GLSL 4.10: $probe"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "$(ls "$work"/sources | wc -l) shader sources valid as GLSL 4.10 core"
exit "$failed"
