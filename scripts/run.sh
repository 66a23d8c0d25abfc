#!/usr/bin/env bash
# Sets up, builds kestrane-run optimised and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >&2
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF >/dev/null
cmake --build "$build" --target kestrane-run marwick >&2
exec "$build/kestrane/kestrane-run" "$@"
