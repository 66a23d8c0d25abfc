#!/usr/bin/env bash
# Sets up, builds and runs every test: natively with AddressSanitizer and
# UndefinedBehaviorSanitizer, the Terminal's tests with ThreadSanitizer, the fuzz targets for a
# bounded time, and the Windows build under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)
failed=()

started=$(date +%s)
step() { printf '\n=== %s (%ds) ===\n' "$*" $(($(date +%s) - started)); }

step "native build (ASan, UBSan)"
native="$root/build/test-native"
cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKESTRANE_WERROR=ON -DKESTRANE_SANITIZE=ON -DKESTRANE_DEBUG_CHECKS=ON -DKESTRANE_BENCHMARKS=ON
cmake --build "$native" -j "$jobs"
step "native tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$native" && ctest --output-on-failure -j "$jobs") || failed+=(native)

step "conformance gates (vttest, esctest), beside the steps below"
# Both suites spend their time waiting on their children, so they run while the rest builds.
conformance="$root/build/conformance"
mkdir -p "$conformance"
gate() {
    local rc=0
    KESTRANE_RUN="$native/kestrane/kestrane-run" "$root/scripts/conformance.sh" "$1" --markdown="$conformance/$1.md" \
        >"$conformance/$1.txt" 2>&1 || rc=$?
    echo "$rc" >"$conformance/$1.rc"
}
gate vttest &
gates=($!)
gate esctest &
gates+=($!)

step "thread-sanitizer build (the Terminal's tests)"
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRANE_TSAN=ON
cmake --build "$tsan" -j "$jobs" --target terminal_tests
step "thread-sanitizer tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$tsan/vtengine/screen/terminal_tests" --gtest_brief=1 || failed+=(tsan)

step "fuzz build (clang 19)"
fuzz="$root/build/fuzz"
cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-19 -DKESTRANE_FUZZ=ON -DKESTRANE_SANITIZE=ON -DKESTRANE_DEBUG_CHECKS=ON -DKESTRANE_TESTS=OFF \
    -DKESTRANE_WERROR=ON
cmake --build "$fuzz" -j "$jobs" --target fuzzers
step "fuzz runs"
# The parser, which every byte of a child passes, gets a minute; the smaller targets half that.
# KESTRANE_FUZZ_SECONDS sets one time for all.
fuzz_one() {
    local target=$1 name seeds work fuzz_seconds
    name=$(basename "$target")
    fuzz_seconds=${KESTRANE_FUZZ_SECONDS:-$([ "$name" = fuzz-parser ] && echo 60 || echo 30)}
    # Seeds live in <folder>/fuzz/corpus/<name without the prefix>/.
    seeds=$(find "$root" -path "$root/build" -prune -o -type d -path "*/fuzz/corpus/${name#fuzz-}" -print | head -1)
    work="$fuzz/corpus/$name"
    mkdir -p "$work"
    if "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 -artifact_prefix="$fuzz/$name-" "$work" ${seeds:+"$seeds"} >"$fuzz/$name.log" 2>&1; then
        echo "$name: ${fuzz_seconds}s, no failure"
    else
        tail -40 "$fuzz/$name.log"
        echo "$name: FAILED (log: $fuzz/$name.log)"
        return 1
    fi
}
export -f fuzz_one
export root fuzz
# One target per core at a time, the longest first.
find "$fuzz" -type f -name 'fuzz-*' -perm -u+x | sort | awk '/\/fuzz-parser$/ { print; next } { rest = rest $0 "\n" } END { printf "%s", rest }' \
    | xargs -r -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {} || failed+=(fuzz)

step "Windows build (mingw-w64)"
windows="$root/build/test-windows"
cmake -S "$root" -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DKESTRANE_WERROR=ON -DKESTRANE_DEBUG_CHECKS=ON
cmake --build "$windows" -j "$jobs"
step "Windows tests (wine)"
export WINEPREFIX="$windows/wineprefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# One persistent wineserver for the whole run: each wine start is otherwise seconds. One may
# already be running for this prefix (a developer keeps one between runs); that serves too.
/usr/lib/wine/wineserver -p || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
# Start wine's services here, detached from ctest's output pipes; a test that started them
# itself would leave them holding its pipe open and ctest would wait for its time-out.
WINEDLLOVERRIDES="mscoree,mshtml=" /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 </dev/null || true
(cd "$windows" && ctest --output-on-failure -j "$jobs") || failed+=(windows)

step "conformance gates"
wait "${gates[@]}" || true
for suite in vttest esctest; do
    case $(cat "$conformance/$suite.rc") in
        0) echo "$suite: the gate passed (report: $conformance/$suite.txt)" ;;
        77) tail -3 "$conformance/$suite.txt"; echo "$suite: skipped" ;;
        *) tail -80 "$conformance/$suite.txt"; echo "$suite: the gate FAILED (report: $conformance/$suite.txt)"; failed+=("$suite") ;;
    esac
done

if [ ${#failed[@]} -ne 0 ]; then
    printf '\nFAILED: %s\n' "${failed[*]}"
    exit 1
fi
printf '\nAll tests passed in %ds.\n' $(($(date +%s) - started))
