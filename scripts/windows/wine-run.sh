#!/usr/bin/env bash
# Runs one Windows program under Wine (bookworm's wine64): CMake's emulator for the Windows build, so
# JUCE's VST3 manifest helper runs at build time and CTest runs the test programs.
#   scripts/windows/wine-run.sh program.exe [arguments...]
# The prefix is the build's own (build/windows/wine, or TORMEL_WINEPREFIX), made once with
# `wineboot -i` and reused; the user's ~/.wine is never touched. The wineserver stays up between
# programs (scripts/test.sh keeps one for the whole group), so a test pays for no Wine start-up.
# Wine's own debug output is off; WINEDEBUG set by the caller wins. Wine starts without address
# randomisation (scripts/windows/wine-loader.sh says why).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
wine_bin="${TORMEL_WINE:-/usr/lib/wine/wine64}"
[ -x "$wine_bin" ] || { echo "wine-run: no $wine_bin (Debian's wine64 package)" >&2; exit 127; }
source "$here/wine-loader.sh" "$wine_bin"

export WINEPREFIX="${TORMEL_WINEPREFIX:-$(cd "$here/../.." && pwd)/build/windows/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer dialogs, no menu entries written into the desktop.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
export WINEARCH=win64

# One prefix, made once: parallel tests wait for the first to finish making it.
if [ ! -f "$WINEPREFIX/.tormel-ready" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.tormel-ready" ]; then
            "${wine_loader[@]}" wineboot -i >/dev/null 2>&1
            "$(dirname "$wine_bin")/wineserver" -w
            touch "$WINEPREFIX/.tormel-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

exec "${wine_loader[@]}" "$@"
