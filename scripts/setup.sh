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

# The conformance run needs vttest's "-l FILE" and "-c FILE" (20241010 and later); Debian 12
# ships 20221229. The next Debian release's package installs on Debian 12 as it is.
vttest_wanted=20241208
vttest_release=trixie
vttest_version=2.7+20241208

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done

# The date in "vttest -V" ("VT100 test program, version 2.7 (20221229)"); 0 when there is none.
vttest_date() {
    local date
    date=$(vttest -V 2>/dev/null | sed -n 's/.*(\([0-9]\{8\}\)).*/\1/p' | head -1)
    echo "${date:-0}"
}

vttest_current() { command -v vttest >/dev/null && [ "$(vttest_date)" -ge "$vttest_wanted" ]; }

[ ${#missing[@]} -eq 0 ] && vttest_current && exit 0

sudo=
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: run as root to install: ${missing[*]} vttest>=$vttest_wanted" >&2; exit 1; }
    sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -ne 0 ]; then
    echo "setup: installing ${missing[*]}"
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Downloads the one vttest package of the next release from the Debian archive this machine's
# apt already uses, through a private apt state directory (the machine's package lists stay as
# they are), and installs it with dpkg.
install_newer_vttest() {
    local codename archive state deb
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    archive=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' \
        | awk -v release="$codename" '$2 == release { print $1; exit }')
    if [ -z "$archive" ]; then
        echo "setup: no Debian archive for '$codename' in apt's configuration; cannot fetch vttest $vttest_version" >&2
        return 1
    fi
    state=$(mktemp -d)
    trap 'rm -rf "$state"' RETURN
    chmod 755 "$state"
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/download"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $vttest_release main" >"$state/sources.list"
    local apt_private=(
        -o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts=/nonexistent
        -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache"
        -o APT::Get::List-Cleanup=false -o APT::Sandbox::User=root
    )
    echo "setup: fetching vttest $vttest_version from $vttest_release"
    apt-get "${apt_private[@]}" -qq update
    (cd "$state/download" && apt-get "${apt_private[@]}" -qq download vttest)
    deb=$(ls "$state/download"/vttest_*.deb)
    case "$(dpkg-deb -f "$deb" Version)" in
        "$vttest_version"*) ;;
        *) echo "setup: $vttest_release offers vttest $(dpkg-deb -f "$deb" Version), not $vttest_version" >&2; return 1 ;;
    esac
    $sudo dpkg -i "$deb" >/dev/null
}

if ! vttest_current; then
    install_newer_vttest
    vttest_current || { echo "setup: vttest is still older than $vttest_wanted" >&2; exit 1; }
    echo "setup: $(vttest -V 2>&1 | head -1)"
fi
