#!/usr/bin/env bash
# Fetches what the Windows cross-build is made of from Debian's archive (versions.sh), through a
# private apt configuration, so the machine's own apt sources and state stay as they are:
#   the toolchain: mingw-w64's Windows headers and import libraries (trixie) and GCC's libgcc and
#   libstdc++ (bookworm), unpacked into one sysroot for clang;
#   the sources: JUCE (trixie, as third_party/juce) and the libraries deps.sh cross-builds (bookworm).
# Each part is fetched only when its folder in the cache is missing; no network is needed after that.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

source "$(dirname "${BASH_SOURCE[0]}")/../debian-mirror.sh"

apt_opts=(-o "Dir::Etc::SourceList=$win_apt/debian.sources"
          -o "Dir::Etc::SourceParts=/nonexistent"
          -o "Dir::State::Lists=$win_apt/lists"
          -o "Dir::Cache=$win_apt/cache"
          -o "Dir::State::status=/dev/null"
          -o "APT::Get::List-Cleanup=0"
          -o "APT::Sandbox::User=root")

# Reads the archive's lists once per run, and only when something has to be fetched.
apt_ready=0
private_apt()
{
    if [ "$apt_ready" -eq 0 ]; then
        local mirror
        mirror="$(debian_mirror)" || win_fail "no Debian mirror found in /etc/apt"
        mkdir -p "$win_apt/lists/partial" "$win_apt/cache/archives/partial"
        cat > "$win_apt/debian.sources" <<SOURCES
Types: deb deb-src
URIs: $mirror
Suites: bookworm trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
        apt-get "${apt_opts[@]}" update --error-on=any -qq >/dev/null 2>&1 \
            || win_unavailable "cannot read Debian's archive ($mirror); the first Windows build needs network access to it"
        apt_ready=1
    fi
    apt-get "${apt_opts[@]}" "$@"
}

# Binary packages: unpacked together into the toolchain folder.
fetch_toolchain()
{
    [ -f "$win_toolchain/.complete" ] && return
    echo "build-windows: fetching mingw-w64 $win_mingw_version and GCC $win_gcc_version's runtime"
    local work
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' RETURN
    (cd "$work" && private_apt download -qq \
        "mingw-w64-x86-64-dev=$win_mingw_version" "mingw-w64-common=$win_mingw_version" \
        "g++-mingw-w64-x86-64-posix=$win_gcc_version" "gcc-mingw-w64-x86-64-posix=$win_gcc_version" >/dev/null 2>&1) \
        || win_fail "Debian's archive has no mingw-w64 $win_mingw_version or GCC $win_gcc_version (scripts/windows/versions.sh)"
    rm -rf "$win_toolchain"
    mkdir -p "$win_toolchain"
    for deb in "$work"/*.deb; do
        dpkg -x "$deb" "$win_toolchain"
    done
    # clang takes GCC's runtime from lib/gcc/<target>/<version>, and cannot read "12-posix" as one.
    local gcc_dir="$win_toolchain/usr/lib/gcc/x86_64-w64-mingw32"
    local posix
    posix="$(basename "$(ls -d "$gcc_dir"/*-posix | head -n 1)")"
    ln -sfn "$posix" "$gcc_dir/${posix%-posix}"
    # Only the libraries and headers are used: GCC's own compiler and the runtime DLLs go.
    rm -rf "$win_toolchain/usr/bin" "$win_toolchain/usr/libexec" "$win_toolchain/usr/share/doc"
    find "$win_toolchain" -name '*.dll' -delete
    find "$gcc_dir/$posix" -maxdepth 1 -type f -perm -u+x -delete
    touch "$win_toolchain/.complete"
}

# Source packages: each unpacked (with Debian's patches) into sources/<name>-<version>.
fetch_source()
{
    local spec="$1"
    local name="${spec%%=*}" version="${spec#*=}"
    local dest="$win_sources/$name-${version#*:}"
    [ -f "$dest/.complete" ] && return
    echo "build-windows: fetching the source of $name $version"
    local work
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' RETURN
    (cd "$work" && private_apt source -qq "$spec" >/dev/null 2>&1) \
        || win_fail "cannot fetch the source of $name $version from Debian's archive (scripts/windows/versions.sh)"
    rm -rf "$dest"
    mkdir -p "$win_sources"
    mv "$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$dest"
    touch "$dest/.complete"
}

fetch_toolchain
fetch_source "juce=$win_juce_version"
for spec in "${win_source_packages[@]}"; do
    fetch_source "$spec"
done
