# What the Windows cross-build is made of, each an exact version in Debian's archive (sourced).
# The caches under ~/.cache/tormel-calvane-windows are keyed by these, so a change here rebuilds
# exactly what it touches.

# Windows headers and import libraries (mingw-w64 12: Direct2D 1.3, UI Automation), from trixie.
win_mingw_version="12.0.0-5"
# libgcc, libstdc++ and their headers (GCC 12, POSIX threads), from bookworm; clang 14 compiles.
win_gcc_version="12.2.0-14+deb12u1+25.2+b1"
# JUCE: the same Debian source as third_party/juce (trixie), whole, so its Windows code is there.
win_juce_version="8.0.6+ds-2"

# Libraries cross-built from bookworm's sources: what Debian's JUCE takes from the system (zlib,
# libpng, libjpeg), Highway as the Linux build's libhwy-dev, and the test and benchmark frameworks.
win_source_packages=(
    "zlib=1:1.2.13.dfsg-1"
    "libpng1.6=1.6.39-2+deb12u5"
    "libjpeg-turbo=1:2.1.5-2"
    "highway=1.0.3-3+deb12u1"
    "googletest=1.12.1-0.2"
    "benchmark=1.7.1-1")
