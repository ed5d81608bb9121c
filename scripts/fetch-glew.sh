#!/usr/bin/env bash
# Puts GLEW 2.2's source into FOLDER/src (holds src/glew.c) unless it is
# already there. The builds for other systems compile GLEW themselves: Debian
# has GLEW only for Linux. The source comes from Debian's source package,
# fetched through a private apt configuration that leaves the machine's
# sources alone.
set -euo pipefail
dest=${1:?usage: fetch-glew.sh FOLDER}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
glew="$dest/src"
[ -f "$glew/src/glew.c" ] && exit 0
apt_dir="$dest/apt"
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dest/fetch"
cat >"$apt_dir/sources/debian-src.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
apt-get -qq "${apt_private[@]}" update
(cd "$dest/fetch" && apt-get -qq "${apt_private[@]}" source glew >/dev/null 2>&1)
unpacked=$(find "$dest/fetch" -maxdepth 1 -type d -name 'glew-2.2*' | head -n1)
[ -f "$unpacked/src/glew.c" ] || { echo "GLEW source not found after apt-get source" >&2; exit 1; }
rm -rf "$glew"
mv "$unpacked" "$glew"
rm -rf "$dest/fetch" "$apt_dir"
