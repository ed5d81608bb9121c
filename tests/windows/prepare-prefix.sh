#!/usr/bin/env bash
# Makes the private wine prefix the Windows suites run in (once; ~10 s and
# ~700 MB). Wine links the user's shell folders to $HOME: they become real
# folders inside the prefix so no test writes into the home folder, and the
# Documents folder the shell reports gets a name that is not ASCII, so the
# plugin's path conversions are exercised on every run.
set -euo pipefail
prefix=${1:?usage: prepare-prefix.sh PREFIX}
export WINEPREFIX=$prefix WINEDEBUG=-all
documents='Documents ü 文書'

if [ ! -f "$prefix/.vey-ready" ]; then
  rm -rf "$prefix"
  mkdir -p "$prefix"
  wine wineboot -i >"$prefix/../wineboot.log" 2>&1
  wineserver -w
  for user in "$prefix"/drive_c/users/*; do
    [ "$(basename "$user")" = Public ] && continue
    for link in "$user"/*; do
      if [ -L "$link" ]; then
        rm "$link"
        mkdir "$link"
      fi
    done
    mkdir -p "$user/$documents"
  done
  wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
    /v Personal /t REG_EXPAND_SZ /d "%USERPROFILE%\\$documents" /f >/dev/null 2>&1
  wineserver -w
  touch "$prefix/.vey-ready"
fi
# Nothing of an earlier run's log folders stays.
for user in "$prefix"/drive_c/users/*; do
  rm -rf "$user/$documents/VeyFX" "$user/Documents/VeyFX"
done
