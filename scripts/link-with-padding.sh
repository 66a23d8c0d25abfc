#!/usr/bin/env bash
# Links one executable of a configured Ninja build four times, with 0, 16, 32 and 48 bytes of code
# placed in front of all else. On this class of machine the placement of hot code alone moves a
# benchmark's wall-clock figure by up to 15%, so compare two builds by the mean over the four.
#
#   scripts/link-with-padding.sh BUILD_DIR TARGET OUT_PREFIX
#   e.g. scripts/link-with-padding.sh build/rel screen_benchmarks /tmp/new
#        -> /tmp/new_pad0 /tmp/new_pad16 /tmp/new_pad32 /tmp/new_pad48
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 BUILD_DIR TARGET OUT_PREFIX" >&2; exit 1; }
build=$1 target=$2 out=$3
case $out in /*) ;; *) out=$PWD/$out ;; esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for n in 0 16 32 48; do
    # One byte at least, so that the first symbol after it starts on the next 16-byte boundary.
    # The empty stack note keeps the program's stack not executable.
    printf '.section .note.GNU-stack,"",@progbits\n.text\n.globl link_padding_%s\nlink_padding_%s:\n.skip %s, 0x90\n' \
        "$n" "$n" $((n == 0 ? 1 : n + 1)) > "$tmp/pad$n.s"
    as -o "$tmp/pad$n.o" "$tmp/pad$n.s"
done
cd "$build"
path=$(ninja -t targets all | grep -E "(^|/)$target: " | head -1 | cut -d: -f1)
[ -n "$path" ] || { echo "$0: no target $target in $build" >&2; exit 1; }
ninja "$path" > /dev/null
link=$(ninja -t commands "$path" | tail -1 | sed 's/^: && //; s/ && :$//')
for n in 0 16 32 48; do
    command=${link/ -o $path / -o ${out}_pad$n }
    # The padding goes first, right after the compiler's name.
    command="${command%% *} $tmp/pad$n.o ${command#* }"
    eval "$command"
done
ls "${out}"_pad*
