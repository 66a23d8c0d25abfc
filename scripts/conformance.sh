#!/usr/bin/env bash
# Runs one conformance suite through kestrane-run against the baselines this repository keeps
# (goldens, command files and the two ratchets under kestrane/baselines/SUITE) and prints the
# report. The exit code is the gate's: 0 pass, 1 fail, 77 skipped.
#
#   scripts/conformance.sh vttest|esctest [more run options, e.g. --markdown=FILE]
#
# KESTRANE_RUN names the kestrane-run to use; without it scripts/run.sh sets up and builds one.
# esctest is prepared with scripts/fetch-esctest.sh from ESCTEST_SOURCE (an esctest2 checkout or
# a URL to clone), by default the shared esctest2 checkout beside the repository.
# Transcripts are kept in build/conformance/SUITE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 vttest|esctest [run options]" >&2; exit 1; }
suite=$1
shift
cd "$root"
if [ -n "${KESTRANE_RUN:-}" ]; then
    run=("$KESTRANE_RUN")
else
    run=("$root/scripts/run.sh")
fi

# Paths relative to the top folder: the ratchets' regenerate commands name them so.
baselines=kestrane/baselines/$suite
options=(--suite="$suite" --known-gaps="$baselines/known-gaps.txt" --known-failures="$baselines/known-failures.txt"
    --work-dir="build/conformance/$suite")
case $suite in
    vttest)
        options+=(--golden-dir="$baselines/goldens" --command-dir="$baselines/commands")
        ;;
    esctest)
        source=${ESCTEST_SOURCE:-}
        if [ -z "$source" ]; then
            for candidate in "$root/../shared/esctest2" "$root/../../shared/esctest2"; do
                if [ -d "$candidate" ]; then
                    source=$candidate
                    break
                fi
            done
        fi
        if [ -z "$source" ]; then
            echo "conformance: no esctest2 checkout beside the repository; set ESCTEST_SOURCE to one (a path or a URL to clone)." >&2
            echo "Skipping the conformance run." >&2
            exit 77
        fi
        "$root/scripts/fetch-esctest.sh" "$source" "$root/build/esctest" >/dev/null
        options+=(--suite-dir=build/esctest)
        ;;
    *)
        echo "conformance: no baselines for suite '$suite' (vttest or esctest)" >&2
        exit 1
        ;;
esac
exec "${run[@]}" run "${options[@]}" "$@"
