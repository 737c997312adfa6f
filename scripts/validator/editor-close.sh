#!/usr/bin/env bash
# Opens the Windows bundle's editor in Steinberg's editor host (the VST3 SDK's sample host: a plain
# Win32 window holding the plug-in's view, built by build.sh) under Wine, closes the host's window
# as a user does, and checks that the host then ends by itself. Closing removes the plug-in's view
# on the message thread, and the host only ends once the editor has let go of its windows and
# threads: a host still running long after the close froze there (JUCE's thread that waits for a
# display's blanks kept the message thread waiting for ever under Wine, which reports no blanks).
#   scripts/validator/editor-close.sh WINE-RUN BUNDLE
# Run on the X display Wine draws on (xvfb-run). The close is the request a window manager sends
# when the window's close button is clicked (WM_DELETE_WINDOW), which Wine hands the window as
# WM_CLOSE. Exit status 0 when the host ended with status 0, 77 (skipped) when the editor host
# cannot be built here or the X tools are missing, 1 otherwise.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ "$#" -eq 2 ] || { echo "usage: $0 WINE-RUN BUNDLE" >&2; exit 2; }
wine_run="$1" bundle="$2"
limit=120 # only ends a wait for what never comes; each wait ends as its event arrives

[ -d "$bundle" ] || { echo "editor host: no bundle at $bundle" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "editor host: skipped: no X display (run under xvfb-run)"; exit 77; }
for tool in xwininfo python3; do
    command -v "$tool" >/dev/null || { echo "editor host: skipped: no $tool (scripts/build-windows.sh installs it)"; exit 77; }
done

editorhost="$("$here/build.sh" windows-editorhost)"
status=$?
[ "$status" -eq 0 ] || exit "$status"

log="$(mktemp)"
started=$SECONDS
"$wine_run" "$editorhost" "Z:${bundle//\//\\}" >"$log" 2>&1 &
host=$!
trap 'kill "$host" 2>/dev/null && wait "$host" 2>/dev/null; rm -f "$log"' EXIT

# The host's top-level window, titled "Editor"; its X window is mapped once the plug-in's view is in it.
host_window()
{
    xwininfo -root -tree | awk '/"Editor": \("editorhost.exe" "editorhost.exe"\)/ { print $1; exit }'
}
is_viewable()
{
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}
host_windows()
{
    xwininfo -root -tree | grep 'editorhost.exe' | sed 's/^ */  /'
}

window=""
while :; do
    kill -0 "$host" 2>/dev/null || {
        wait "$host"
        echo "editor host: ended (status $?) before its window showed; its output:"
        cat "$log"
        exit 1
    }
    window="$(host_window)"
    [ -n "$window" ] && is_viewable "$window" && break
    if [ $((SECONDS - started)) -ge "$limit" ]; then
        echo "editor host: no editor window after $limit s; the host's windows:"
        host_windows
        exit 1
    fi
    sleep 0.2
done
opened=$((SECONDS - started))

python3 - "$window" <<'CLOSE' || { echo "editor host: could not send the close request"; exit 1; }
# A window manager's close request: the WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
window = int(sys.argv[1], 0)
event = XEvent()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x11.XFlush(display)
x11.XCloseDisplay(display)
CLOSE
closed=$SECONDS

while kill -0 "$host" 2>/dev/null; do
    if [ $((SECONDS - closed)) -ge "$limit" ]; then
        # The host hides its window before it removes the plug-in's view: hidden means it got the close.
        if is_viewable "$window"; then
            echo "editor host: the editor opened in $opened s; its window is still open $limit s after the close request"
        else
            echo "editor host: the editor opened in $opened s; the host froze closing it: still running $limit s after its window closed"
        fi
        exit 1
    fi
    sleep 0.2
done
wait "$host"
status=$?
trap 'rm -f "$log"' EXIT
if [ "$status" -ne 0 ]; then
    echo "editor host: ended with status $status after the close; its output:"
    cat "$log"
    exit 1
fi
echo "editor host: the editor opened in $opened s and the host ended $((SECONDS - closed)) s after its window was closed"
