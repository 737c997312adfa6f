#!/usr/bin/env bash
# Cross-builds the 64-bit Windows VST3 on Debian 12 (after the Linux build, or on its own):
#   scripts/build-windows.sh           the plug-in, tormel-render.exe and the Standalone
#   scripts/build-windows.sh --tests   the same, and the test programs and benchmarks (scripts/test.sh)
# It installs what it needs from the machine's apt sources (clang, lld, Wine), fetches mingw-w64 12,
# GCC 12's runtime, JUCE 8.0.6 and the libraries' sources from Debian's archive into
# ~/.cache/tormel-calvane-windows (scripts/windows/fetch.sh, without touching the machine's apt
# configuration), cross-builds the libraries there once (scripts/windows/deps.sh), and builds the
# project with cmake/TormelWindowsToolchain.cmake in build/windows/cmake. It leaves in build/windows:
#   Tormel Calvane.vst3   the bundle (Contents/x86_64-win/Tormel Calvane.vst3, and
#                         Contents/Resources/moduleinfo.json written by JUCE's helper under Wine)
#   tormel-render.exe     the offline renderer
#   Tormel Calvane.exe    the Standalone application
# A failed step stops with one line saying which, and leaves none of the three behind; the exit status
# is 3 when the machine cannot get the toolchain (no network access to the archive), 1 otherwise.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/windows/common.sh"
source "$repo_root/scripts/env.sh"

with_tests=0
[ "${1:-}" = "--tests" ] && with_tests=1

# ttf-bitstream-vera: under Wine, JUCE takes Bitstream Vera Sans as its default face. Without it
# every text drawn falls back to GDI and rebuilds DirectWrite's font collection (tormel-render.exe
# took 25 s, loading DWrite.dll 870 times, instead of 1 s); Windows itself has JUCE's Verdana.
# x11-utils and python3: the editor-host test (scripts/validator/editor-close.sh) finds the host's
# window with xwininfo and sends it a window manager's close request.
packages=(clang-14 lld-14 llvm-14 cmake ninja-build ccache dpkg-dev wine64 xvfb xauth ttf-bitstream-vera
          x11-utils python3)

install_packages()
{
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ "${#missing[@]}" -eq 0 ] && return
    echo "build-windows: installing ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq >/dev/null 2>&1 || win_unavailable "apt-get update failed (no network access to the archive?)"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
        || win_unavailable "cannot install ${missing[*]} from the machine's apt sources"
}

products=("Tormel Calvane.vst3" "tormel-render.exe" "Tormel Calvane.exe")
remove_products()
{
    for p in "${products[@]}"; do
        rm -rf "${win_build:?}/$p" "$win_build/.$p.partial"
    done
}

# The Windows build's own JUCE: a fresh copy of the fetched source whenever the MinGW patches change.
juce_copy="$win_build/juce"
copy_juce()
{
    local wanted applied=""
    wanted="$(sha256sum "$repo_root/cmake/PatchJuceMinGW.cmake" | cut -d' ' -f1)"
    [ -f "$juce_copy/modules/.tormel-mingw-patches" ] && applied="$(cat "$juce_copy/modules/.tormel-mingw-patches")"
    [ -f "$juce_copy/CMakeLists.txt" ] && { [ -z "$applied" ] || [ "$applied" = "$wanted" ]; } && return
    local from="${TORMEL_WINDOWS_JUCE:-$win_juce_source}"
    [ -f "$from/CMakeLists.txt" ] || win_fail "no JUCE source in $from"
    rm -rf "$juce_copy"
    mkdir -p "$win_build"
    cp -r "$from" "$juce_copy"
}

cmake_dir="$win_build/cmake"
# Runs one step with its output in a log; on failure prints the step's own message, not pages of it.
logged()
{
    local what="$1"; shift
    local log="$win_build/$what.log"
    if ! "$@" >"$log" 2>&1; then
        local reason
        reason="$(grep -hE -A2 'CMake Error|FAILED:|error:' "$log" | grep -vE '^\s*$|^--$|CMake Error' | head -n 1 | sed -E 's/^\s+//')"
        win_fail "$what failed: ${reason:-see $log} (log: $log)"
    fi
}

mkdir -p "$win_build"
remove_products
install_packages
"$win_scripts/fetch.sh"
"$win_scripts/deps.sh"
copy_juce

targets=(TormelCalvane_VST3 TormelCalvane_Standalone tormel-render)
test_options=(-DTORMEL_BUILD_TESTS=OFF -DTORMEL_BUILD_BENCHMARKS=OFF)
if [ "$with_tests" -eq 1 ]; then
    targets=(all)
    test_options=(-DTORMEL_BUILD_TESTS=ON -DTORMEL_BUILD_BENCHMARKS=ON)
fi

# The toolchain's flags are cached by the first configure: a changed toolchain file starts afresh.
toolchain_sum="$(sha256sum "$repo_root/cmake/TormelWindowsToolchain.cmake" | cut -d' ' -f1)"
if [ "$(cat "$cmake_dir/.toolchain" 2>/dev/null)" != "$toolchain_sum" ]; then
    rm -rf "$cmake_dir/CMakeCache.txt" "$cmake_dir/CMakeFiles"
    mkdir -p "$cmake_dir"
    echo "$toolchain_sum" > "$cmake_dir/.toolchain"
fi

echo "build-windows: configuring build/windows/cmake"
logged configure cmake -S "$repo_root" -B "$cmake_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo_root/cmake/TormelWindowsToolchain.cmake" \
    -DTORMEL_WINDOWS_SYSROOT="$win_toolchain/usr" -DTORMEL_WINDOWS_DEPS="$win_deps" \
    -DTORMEL_WINDOWS_EMULATOR="$win_scripts/wine-run.sh" \
    -DTORMEL_JUCE_SOURCE_DIR="$juce_copy" "-DTORMEL_PLUGIN_FORMATS=VST3;Standalone" "${test_options[@]}"
echo "build-windows: building ${targets[*]}"
logged build cmake --build "$cmake_dir" --parallel "$jobs" --target "${targets[@]}"

artefacts="$cmake_dir/TormelCalvane_artefacts/Release"
bundle="$artefacts/VST3/Tormel Calvane.vst3"
[ -f "$bundle/Contents/Resources/moduleinfo.json" ] || win_fail "the bundle has no moduleinfo.json (JUCE's helper did not run under Wine)"

# Each product appears under its final name only when complete.
stage()
{
    local from="$1" name="$2"
    cp -r "$from" "$win_build/.$name.partial"
    mv "$win_build/.$name.partial" "$win_build/$name"
}
stage "$bundle" "Tormel Calvane.vst3"
stage "$cmake_dir/tools/tormel-render.exe" "tormel-render.exe"
stage "$artefacts/Standalone/Tormel Calvane.exe" "Tormel Calvane.exe"
for p in "${products[@]}"; do
    echo "Built: $win_build/$p"
done
