#!/usr/bin/env bash
# Runs a Windows program under wine64 with the build tree's private prefix.
# WINEPREFIX may be set by the caller; otherwise the prefix lives beside the program.
set -euo pipefail
program=$1
shift
if [ -z "${WINEPREFIX:-}" ]; then
    dir=$(cd "$(dirname "$program")" && pwd)
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    export WINEPREFIX="$dir/wineprefix"
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
exec /usr/lib/wine/wine64 "$program" "$@"
