#!/usr/bin/env bash
# Sets up, builds kestrane-run optimised and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
# Two runs started at once (vttest and esctest side by side) would set up and build the same tree
# together and break each other's build; the later one waits for the earlier one's build instead.
mkdir -p "$root/build"
exec 9>"$root/build/.run.lock"
flock 9
"$root/scripts/setup.sh" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF >/dev/null
cmake --build "$build" --target kestrane-run marwick >&2
exec 9>&-
exec "$build/kestrane/kestrane-run" "$@"
