#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the Windows target need.
# Idempotent: does nothing (and needs no network) when all are present.
set -euo pipefail

packages=(
    cmake ninja-build g++ ccache python3
    libfmt-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
    g++-mingw-w64-x86-64-posix wine64
    clang-19 libclang-rt-19-dev
    vttest
    # Benchmarks only: the parser's peer benchmark times libvterm's bare parser. The product never
    # links it; the benchmark is built only where it is installed.
    libvterm-dev
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: run as root to install: ${missing[*]}" >&2; exit 1; }
    sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
