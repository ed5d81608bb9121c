#!/usr/bin/env bash
# Makes FOLDER an include folder of the system's EGL, GL, KHR and X11 headers
# for the aarch64 cross compiler. Those headers are the same for every
# architecture; -I/usr/include instead would shadow the cross compiler's own
# C library headers with the x86_64 ones.
set -euo pipefail
dest=${1:?usage: gl-headers.sh FOLDER}
mkdir -p "$dest"
for name in EGL GL KHR X11; do
  [ -e "$dest/$name" ] || ln -s "/usr/include/$name" "$dest/$name"
done
