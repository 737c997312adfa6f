#!/usr/bin/env bash
# Runs a command (the windows group's ctest) with one wineserver kept up for its whole length in the
# build's Wine prefix, so each test program starts in a running Wine instead of booting one; the
# server goes when the command ends. Run inside the X display the programs use (xvfb-run).
#   scripts/windows/with-wineserver.sh command...
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="${TORMEL_WINEPREFIX:-$(cd "$here/../.." && pwd)/build/windows/wine}"
wineserver="$(dirname "${TORMEL_WINE:-/usr/lib/wine/wine64}")/wineserver"

# Makes the prefix if needed (a no-op program run through the usual wrapper), then keeps the server.
"$here/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1
"$wineserver" -p
status=0
"$@" || status=$?
"$wineserver" -k 2>/dev/null
exit $status
