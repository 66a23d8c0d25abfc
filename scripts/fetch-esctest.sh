#!/usr/bin/env bash
# Prepares an esctest suite directory for `kestrane-run run --suite esctest --suite-dir DIR`.
#
#   scripts/fetch-esctest.sh SOURCE [DEST]
#
# SOURCE is an esctest2 checkout (its top folder, or the esctest folder inside it), or a URL that
# git can clone where the network allows. DEST defaults to build/esctest in this tree; a DEST
# that holds anything else than a suite prepared here is refused. The suite's own files are
# copied unchanged, except that its --expected-terminal option also accepts "velmark", the name
# the harness passes. The last line printed is the prepared suite directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
marker=.kestrane-esctest

fail() { echo "fetch-esctest: $*" >&2; exit 1; }

[ $# -ge 1 ] && [ $# -le 2 ] || fail "usage: $0 SOURCE [DEST]"
source=$1
dest=${2:-$root/build/esctest}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case "$source" in
    *://* | git@*)
        command -v git >/dev/null || fail "git is needed to clone $source"
        git clone --quiet --depth 1 -- "$source" "$work/checkout" >&2 || fail "cannot clone $source"
        source=$work/checkout
        ;;
esac
[ -d "$source" ] || fail "no esctest checkout at $source"
if [ -f "$source/esctest/esctest.py" ]; then
    suite=$source/esctest
elif [ -f "$source/esctest.py" ]; then
    suite=$source
else
    fail "$source holds no esctest.py (nor esctest/esctest.py)"
fi
[ -f "$suite/escargs.py" ] || fail "$suite holds no escargs.py"

# Patched in a copy first, so that a suite whose option looks different leaves DEST untouched.
cp -R "$suite" "$work/suite"
rm -rf "$work/suite/.git" "$work/suite/__pycache__"
choices='choices=("iTerm2beta", "iTerm2", "xterm")'
if ! grep -qF '"velmark"' "$work/suite/escargs.py"; then
    grep -qF "$choices" "$work/suite/escargs.py" \
        || fail "$suite/escargs.py does not list the expected terminals as $choices"
    sed -i 's/choices=("iTerm2beta", "iTerm2", "xterm")/choices=("iTerm2beta", "iTerm2", "xterm", "velmark")/' "$work/suite/escargs.py"
fi
touch "$work/suite/$marker"

if [ -e "$dest" ] || [ -L "$dest" ]; then
    if [ -d "$dest" ] && [ ! -L "$dest" ] && { [ -f "$dest/$marker" ] || [ -z "$(ls -A "$dest")" ]; }; then
        rm -rf "$dest"
    else
        fail "$dest exists and is not a suite prepared by this script; choose another DEST"
    fi
fi
mkdir -p "$(dirname "$dest")"
cp -R "$work/suite" "$dest"
(cd "$dest" && pwd)
