#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build, package and test the plug-in:
# the build tools and libraries, Ardour 7 (which the DAW tests drive) and the packaging tools
# (dpkg-shlibdeps, lintian, mmdebstrap for the clean-root install, lilv-utils), fluidsynth and a
# General MIDI soundfont (the tests' guitar riff), the open LV2
# plug-ins the peer benchmark measures the chain against (Calf's and LSP's) from the machine's own
# apt sources, and JUCE 8 unpacked from Debian trixie's source packages into third_party/juce (git-ignored).
# Idempotent: each step is skipped when its result is already there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
juce_root="$here/third_party/juce"
juce_version="8.0.6+ds-2"

packages=(build-essential cmake ninja-build ccache pkg-config git
          libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxext-dev libxcursor-dev
          libfreetype-dev libfontconfig1-dev libgl-dev libpng-dev libjpeg-dev
          libgtest-dev libgmock-dev libbenchmark-dev libhwy-dev
          xvfb xauth x11-apps libxtst6 imagemagick
          clang libclang-rt-14-dev
          ardour
          dpkg-dev lintian mmdebstrap lilv-utils file
          python3 fluidsynth timgm6mb-soundfont
          calf-plugins lsp-plugins-lv2)

sudo_if_needed()
{
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages()
{
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return
    fi
    echo "setup: installing ${missing[*]}"
    sudo_if_needed apt-get update -qq
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

source "$here/scripts/debian-mirror.sh"

fetch_juce()
{
    if [ -f "$juce_root/.unpacked-$juce_version" ]; then
        return
    fi
    echo "setup: fetching JUCE $juce_version from Debian trixie"
    local mirror work
    mirror="$(debian_mirror)" || { echo "setup: no Debian mirror found in /etc/apt" >&2; exit 1; }
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' RETURN
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/debs"
    cat > "$work/trixie.sources" <<SOURCES
Types: deb
URIs: $mirror
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    local apt_opts=(-o "Dir::Etc::SourceList=$work/trixie.sources"
                    -o "Dir::Etc::SourceParts=/nonexistent"
                    -o "Dir::State::Lists=$work/lists"
                    -o "Dir::Cache=$work/cache"
                    -o "Dir::State::status=/dev/null"
                    -o "APT::Get::List-Cleanup=0")
    apt-get "${apt_opts[@]}" update -qq
    (cd "$work/debs" && apt-get "${apt_opts[@]}" download \
        "juce-modules-source=$juce_version" "juce-modules-source-data=$juce_version" >/dev/null)

    local expected=("a57ea8fd7b7c9e213b04737c8f28cee7a4fdb0930fce16dae28f822965a5872e  juce-modules-source_"
                    "ecc4a578b6927a59b7805839a955697242a4848a66fbe9ac99c9405cb7df3b91  juce-modules-source-data_")
    for entry in "${expected[@]}"; do
        local sum="${entry%%  *}" prefix="${entry##*  }"
        local deb
        deb=$(ls "$work/debs/${prefix}"*.deb)
        echo "$sum  $deb" | sha256sum --check --quiet - || { echo "setup: checksum mismatch for $deb" >&2; exit 1; }
    done

    rm -rf "$juce_root"
    mkdir -p "$juce_root"
    for deb in "$work"/debs/*.deb; do
        dpkg -x "$deb" "$juce_root"
    done
    "$here/scripts/relocate-juce-config.sh" "$juce_root"
    touch "$juce_root/.unpacked-$juce_version"
}

# Our small fixes to the VST3 wrapper (cmake/JucePatches.cmake says why); a no-op once applied.
# The configure step applies them too, to whichever JUCE a build uses.
patch_juce()
{
    cmake -DJUCE_MODULES_DIR="$juce_root/usr/share/juce/modules" -P "$here/cmake/JucePatches.cmake"
}

install_packages
fetch_juce
patch_juce
echo "setup: ready (JUCE in $juce_root)"
