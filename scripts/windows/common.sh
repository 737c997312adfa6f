# Shared paths of the Windows cross-build (sourced by build-windows.sh and the scripts beside this).
# Everything fetched or cross-built lives outside the clone, keyed by the versions in versions.sh,
# so fresh clones and CI runs on this machine reuse it; the clone keeps only build/windows.
win_scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo_root="$(cd "$win_scripts/../.." && pwd)"
source "$win_scripts/versions.sh"

win_cache="${TORMEL_WINDOWS_CACHE:-$HOME/.cache/tormel-calvane-windows}"
win_apt="$win_cache/apt"
win_toolchain="$win_cache/toolchain-mingw$win_mingw_version-gcc$win_gcc_version"
win_sources="$win_cache/sources"
win_juce_source="$win_sources/juce-$win_juce_version"

# The libraries' prefix changes with their versions, the toolchain and how they are built.
win_deps_key="$( (printf '%s\n' "${win_source_packages[@]}" "$win_mingw_version" "$win_gcc_version"
                  cat "$win_scripts/deps.sh" "$repo_root/cmake/TormelWindowsToolchain.cmake") | sha256sum | cut -c1-12)"
win_deps="$win_cache/deps-$win_deps_key"

win_build="$repo_root/build/windows"

win_fail()
{
    echo "build-windows: $*" >&2
    exit 1
}

# What the machine cannot offer (no archive to fetch the toolchain from, no Wine): exit status 3, so
# scripts/test.sh reports the windows group as skipped, never as passed.
win_unavailable()
{
    echo "build-windows: $*" >&2
    exit 3
}
