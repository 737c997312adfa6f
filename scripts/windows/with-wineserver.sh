#!/usr/bin/env bash
# Runs a command (the windows group's ctest) with Wine kept up for its whole length in the build's
# Wine prefix, so each test program starts in a running Wine instead of booting one; Wine goes when
# the command ends. Run inside the X display the programs use (xvfb-run).
#   scripts/windows/with-wineserver.sh command...
#
# What keeps Wine up is one idle console program (cmd reading a pipe this script holds open) for the
# whole run. Without it, each test program was the only one running: when it ended, the wineserver
# stopped Wine's own services (services.exe, plugplay, the explorer desktop on the X display) and
# itself, and the next program booted them all again, about 3 s a test program on a quiet machine.
# (A persistent `wineserver -p` did not help: it stays out of the way when the server of the
# prefix-making run is still up, as it was.) The pipe closes when this script ends, and cmd with it.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="${TORMEL_WINEPREFIX:-$(cd "$here/../.." && pwd)/build/windows/wine}"
wineserver="$(dirname "${TORMEL_WINE:-/usr/lib/wine/wine64}")/wineserver"

exec 8> >(exec "$here/wine-run.sh" cmd >/dev/null 2>&1)
# The desktop too, started by a program through the usual wrapper (it returns once the prefix exists
# and Wine is up): Wine starts the desktop (explorer.exe) for the first program that asks for a
# window, as a child of that program holding the same output. Started by a test program, it would
# keep the test's output open after the program ends, and CTest would wait on it until the timeout.
"$here/wine-run.sh" rundll32.exe user32.dll,GetDesktopWindow >/dev/null 2>&1 8>&-
# Nothing started from here holds the holder's pipe (the desktop outlives the program that starts
# it): only this script keeps it open, so cmd ends with the script.
status=0
"$@" 8>&- || status=$?
exec 8>&-
"$wineserver" -k 2>/dev/null
exit $status
