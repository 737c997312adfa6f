#!/usr/bin/env bash
# Cross-builds the libraries the Windows build links, from the Debian sources fetch.sh unpacked, with
# the project's own toolchain file (so with the same compiler and runtime as the plug-in), into one
# static prefix in the cache: zlib, libpng and libjpeg (which Debian's JUCE takes from the system),
# Highway (the Linux build's version), GoogleTest and Google Benchmark. Nothing is built when the
# prefix for these versions is already there; a failed build leaves no prefix behind.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$repo_root/scripts/env.sh"

[ -f "$win_deps/.complete" ] && exit 0
echo "build-windows: cross-building zlib, libpng, libjpeg, Highway, GoogleTest and Google Benchmark"

prefix="$win_deps.partial"
work="$(mktemp -d)"
trap 'rm -rf "$work" "$prefix"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"

source_of()
{
    local name="$1" spec
    for spec in "${win_source_packages[@]}"; do
        if [ "${spec%%=*}" = "$name" ]; then
            local version="${spec#*=}"
            echo "$win_sources/$name-${version#*:}"
            return
        fi
    done
    win_fail "no $name in scripts/windows/versions.sh"
}

# Configures, builds and installs one CMake project (or the named targets of one).
cross_build()
{
    local name="$1"; shift
    cmake -S "$(source_of "$name")" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$repo_root/cmake/TormelWindowsToolchain.cmake" \
        -DTORMEL_WINDOWS_SYSROOT="$win_toolchain/usr" -DTORMEL_WINDOWS_DEPS="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DBUILD_SHARED_LIBS=OFF -DCMAKE_POLICY_DEFAULT_CMP0063=NEW "$@" >"$work/$name.log" 2>&1 \
        || { tail -n 20 "$work/$name.log" >&2; win_fail "configuring $name failed"; }
}

# Builds one configured project: the named targets only, or all of it and then installs it.
build_and_install()
{
    local name="$1"; shift
    {
        cmake --build "$work/$name" --parallel "$jobs" "$@"
        if [ "$#" -eq 0 ]; then
            cmake --install "$work/$name"
        fi
    } >>"$work/$name.log" 2>&1 || { tail -n 20 "$work/$name.log" >&2; win_fail "building $name failed"; }
}

# zlib always makes a DLL too: only its static library and headers are installed, as libz.a.
cross_build zlib
build_and_install zlib --target zlibstatic
mkdir -p "$prefix/include" "$prefix/lib"
cp "$(source_of zlib)/zlib.h" "$work/zlib/zconf.h" "$prefix/include/"
cp "$work/zlib/libzlibstatic.a" "$prefix/lib/libz.a"

cross_build libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
build_and_install libpng1.6
[ -f "$prefix/lib/libpng.a" ] || cp "$prefix/lib/libpng16.a" "$prefix/lib/libpng.a"

# Without SIMD: JUCE decodes only the editor's few small images.
cross_build libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
build_and_install libjpeg-turbo
# Debian's libjpeg-dev ships the internal header too, and Debian's JUCE includes it.
cp "$(source_of libjpeg-turbo)/jpegint.h" "$prefix/include/"

# Highway as the Linux build's libhwy-dev: the library, its headers and contrib/math's header.
cross_build highway -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF \
    -DHWY_FORCE_STATIC_LIBS=ON -DHWY_WARNINGS_ARE_ERRORS=OFF
build_and_install highway
mkdir -p "$prefix/include/hwy/contrib"
cp -r "$(source_of highway)/hwy/contrib/math" "$prefix/include/hwy/contrib/"

cross_build googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
build_and_install googletest

cross_build benchmark -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF \
    -DGIT_VERSION="$(basename "$(source_of benchmark)" | sed -E "s/^benchmark-([0-9.]+)-.*/\1/")"
build_and_install benchmark

# No DLL or import library may stand in for a static one.
find "$prefix" \( -name '*.dll' -o -name '*.dll.a' \) -delete
touch "$prefix/.complete"
rm -rf "$win_deps"
mv "$prefix" "$win_deps"
