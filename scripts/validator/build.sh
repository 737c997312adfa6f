#!/usr/bin/env bash
# Builds Steinberg's VST3 validator (a VST3 host we did not write, which checks every interface the
# plug-in offers) from Debian's vst3sdk sources (versions.sh) and prints the program's path:
#   scripts/validator/build.sh linux     validator, built natively with g++
#   scripts/validator/build.sh windows   validator.exe, cross-built with cmake/TormelWindowsToolchain.cmake
#                                        and the sysroot scripts/build-windows.sh fetched (run under Wine)
#   scripts/validator/build.sh windows-editorhost
#                                        editorhost.exe, the SDK's editor host (a Win32 window holding
#                                        the plug-in's editor), cross-built the same way
# The SDK's tarballs come from Debian's archive through a private apt configuration (the machine's
# apt sources and state stay as they are), each checked against the archive's signed source index;
# only base, pluginterfaces and public.sdk are unpacked, and scripts/validator/CMakeLists.txt builds
# the validator (and the editor host) alone from them. The sources and each program are kept in
# ~/.cache/tormel-calvane-validator (TORMEL_VALIDATOR_CACHE), keyed by the SDK version, the build
# files and the compiler, so later runs cost nothing. Exit status 77 (skipped) when the first build
# cannot reach Debian's archive or finds no Windows toolchain; 1 when a step fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/versions.sh"
source "$here/../env.sh"

what="${1:-}"
case "$what" in
    linux|windows) platform="$what" target=validator ;;
    windows-editorhost) platform=windows target=editorhost ;;
    *) echo "usage: $0 linux|windows|windows-editorhost" >&2; exit 2 ;;
esac

cache="${TORMEL_VALIDATOR_CACHE:-$HOME/.cache/tormel-calvane-validator}"
sdk="$cache/sdk-$validator_sdk_version"

fail()
{
    echo "validator: $*" >&2
    exit 1
}

# What the machine cannot offer: the test is skipped, never passed.
unavailable()
{
    echo "validator: skipped: $*" >&2
    exit 77
}

source "$here/../debian-mirror.sh"

# Downloads the SDK's component tarballs (each checked by apt against the signed source index) and
# unpacks them as the SDK lays them out.
fetch_sdk()
{
    [ -f "$sdk/.complete" ] && return
    local apt="$cache/apt" mirror
    mirror="$(debian_mirror)" || unavailable "no Debian mirror found in /etc/apt to fetch the VST3 SDK from"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    cat > "$apt/debian.sources" <<SOURCES
Types: deb-src
URIs: $mirror
Suites: $validator_sdk_suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    local apt_opts=(-o "Dir::Etc::SourceList=$apt/debian.sources"
                    -o "Dir::Etc::SourceParts=/nonexistent"
                    -o "Dir::State::Lists=$apt/lists"
                    -o "Dir::Cache=$apt/cache"
                    -o "Dir::State::status=/dev/null"
                    -o "APT::Get::List-Cleanup=0"
                    -o "APT::Sandbox::User=root")
    apt-get "${apt_opts[@]}" update -qq --error-on=any >/dev/null 2>&1 \
        || unavailable "cannot read Debian's archive ($mirror); the first validator build needs network access to it"
    echo "validator: fetching the VST3 SDK (Debian's vst3sdk $validator_sdk_version)" >&2
    local uris
    uris="$(apt-get "${apt_opts[@]}" source --print-uris -qq "vst3sdk=$validator_sdk_version" 2>/dev/null)" \
        || fail "Debian's $validator_sdk_suite has no vst3sdk $validator_sdk_version (scripts/validator/versions.sh)"

    local work
    work="$(mktemp -d)"
    trap 'rm -rf "$work"; trap - RETURN' RETURN
    local component uri file hash
    for component in "${validator_sdk_components[@]}"; do
        read -r uri file _ hash < <(grep -F ".orig-$component.tar" <<< "$uris") \
            || fail "vst3sdk $validator_sdk_version has no $component tarball"
        /usr/lib/apt/apt-helper "${apt_opts[@]}" download-file "${uri//\'/}" "$work/$file" "$hash" >/dev/null 2>&1 \
            || fail "cannot fetch $file from Debian's archive, or its checksum is not the archive's"
        # The SDK's sources name public.sdk with a dot, Debian's tarball with a dash.
        mkdir -p "$work/sdk/${component/public-sdk/public.sdk}"
        tar -xzf "$work/$file" -C "$work/sdk/${component/public-sdk/public.sdk}" --strip-components=1
    done
    rm -rf "$sdk"
    mv "$work/sdk" "$sdk"
    touch "$sdk/.complete"
    # The archive's lists served this one fetch.
    rm -rf "$apt"
}

# The CMake options and the key of one program's build: a new SDK, build file or compiler builds anew.
cmake_options=()
compiler_identity=""
setup_platform()
{
    if [ "$platform" = "linux" ]; then
        command -v g++ >/dev/null || unavailable "no g++ to build the validator with"
        cmake_options=(-DCMAKE_CXX_COMPILER=g++)
        compiler_identity="$(g++ --version | head -n 1)"
        program="$target"
    else
        source "$repo_root/scripts/windows/common.sh"
        [ -f "$win_toolchain/.complete" ] \
            || unavailable "no Windows toolchain in $win_toolchain (scripts/build-windows.sh fetches it)"
        command -v clang++-14 >/dev/null || unavailable "no clang++-14 (scripts/build-windows.sh installs it)"
        cmake_options=(-DCMAKE_TOOLCHAIN_FILE="$repo_root/cmake/TormelWindowsToolchain.cmake"
                       -DTORMEL_WINDOWS_SYSROOT="$win_toolchain/usr")
        compiler_identity="$(clang++-14 --version | head -n 1) $win_mingw_version $win_gcc_version $(cat "$repo_root/cmake/TormelWindowsToolchain.cmake")"
        program="$target.exe"
    fi
    local key
    key="$( (echo "$validator_sdk_version $compiler_identity"; cat "$here/CMakeLists.txt" "$here/build.sh") \
            | sha256sum | cut -c1-12)"
    destination="$cache/$what-$key"
}

build_validator()
{
    [ -f "$destination/.complete" ] && return
    echo "validator: building Steinberg's VST3 $target for $platform" >&2
    local work="$cache/build-$what"
    rm -rf "$work" "$destination"
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    {
        cmake -S "$here" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORMEL_VST3_SDK="$sdk" \
            "${cmake_options[@]}" "${launcher[@]}" \
            && cmake --build "$work" --parallel "$jobs" --target "$target"
    } >"$work.log" 2>&1 || { tail -n 30 "$work.log" >&2; fail "building the $target for $platform failed (log: $work.log)"; }
    mkdir -p "$destination"
    cp "$work/$target/$program" "$destination/"
    touch "$destination/.complete"
    rm -rf "$work" "$work.log"
    # This program's older builds (another SDK version, build file or compiler) are not used again;
    # the 12 characters of the key keep "windows-" from matching "windows-editorhost-".
    find "$cache" -mindepth 1 -maxdepth 1 -name "$what-????????????" ! -path "$destination" -exec rm -rf {} +
}

mkdir -p "$cache"
# One build at a time: CTest may start several runs together.
exec 9>"$cache/.lock"
flock 9
setup_platform
fetch_sdk
build_validator
echo "$destination/$program"
