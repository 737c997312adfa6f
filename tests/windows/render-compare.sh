#!/usr/bin/env bash
# tormel-render.exe under Wine renders the same files as the Linux tormel-render, to the bit: the
# built-in demo, each preset, and the split chain (from the demo and from a WAV file).
#   render-compare.sh wine-run.sh tormel-render.exe windows-bundle linux-tormel-render linux-bundle work-folder
# Skipped (77) when the Linux build is not there to compare with.
set -uo pipefail
wine_run="$1" windows_render="$2" windows_bundle="$3" linux_render="$4" linux_bundle="$5" work="$6"

if [ ! -x "$linux_render" ] || [ ! -d "$linux_bundle" ]; then
    echo "skipped: no Linux build to compare with ($linux_render); scripts/test.sh builds it first"
    exit 77
fi

rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"
windows_path() { echo "Z:${1//\//\\}"; }

status=0
compare()
{
    local name="$1"; shift
    local started=$SECONDS
    "$linux_render" --plugin "$linux_bundle" "$@" "$work/linux/$name.wav" >"$work/linux/$name.log" 2>&1 \
        || { echo "FAIL $name: the Linux render failed ($(tail -n 1 "$work/linux/$name.log"))"; status=1; return; }
    local args=() a
    for a in "$@"; do
        [[ "$a" == /* ]] && a="$(windows_path "$a")"
        args+=("$a")
    done
    "$wine_run" "$windows_render" --plugin "$(windows_path "$windows_bundle")" "${args[@]}" \
        "$(windows_path "$work/windows/$name.wav")" >"$work/windows/$name.log" 2>&1 \
        || { echo "FAIL $name: the Windows render failed ($(tail -n 1 "$work/windows/$name.log"))"; status=1; return; }
    if cmp -s "$work/linux/$name.wav" "$work/windows/$name.wav"; then
        echo "ok   $name: identical to the bit ($(stat -c %s "$work/linux/$name.wav") bytes, $((SECONDS - started)) s)"
    else
        echo "FAIL $name: $(cmp -l "$work/linux/$name.wav" "$work/windows/$name.wav" 2>/dev/null | wc -l) bytes differ"
        status=1
    fi
}

compare demo
compare dunvesk-slide --preset "Dunvesk Slide"
compare clear-slide --preset "Clear Slide"
compare open-and-wide --preset "Open & Wide"
compare split --split
compare split-file --split --preset "Clear Slide" "$work/linux/demo.wav"
exit $status
