#!/usr/bin/env bash
# Installs what running aarch64 code with GL needs on this x86_64 machine:
# qemu's user-mode emulator, the aarch64 cross compiler and arm64 Mesa (EGL
# and llvmpipe). Called by install-deps.sh; idempotent.
#
# Multiarch wants equal versions of a library for both architectures, so apt
# may bring a few x86_64 glibc packages up to the archive's version. No arm64
# -dev package is installed: aarch64 programs open libEGL.so.1 at run time and
# take GL entry points from eglGetProcAddress. The aarch64 build of the Linux
# plugin links libGLX too.
set -euo pipefail

packages=(
  qemu-user-static g++-aarch64-linux-gnu
  libegl1:arm64 libegl-mesa0:arm64 libgl1-mesa-dri:arm64 libopengl0:arm64 libglx0:arm64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}" >&2
dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
