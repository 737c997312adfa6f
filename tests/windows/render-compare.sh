#!/usr/bin/env bash
# tormel-render.exe under Wine renders the same files as the Linux tormel-render, to the bit: the
# built-in demo, each preset, and the split chain (from the demo and from a WAV file). The split
# chain's amplifier stand-in takes its tanh, exp and pow from the platform's C library (msvcrt on
# Windows, glibc on Linux), which may round a last bit differently: there a few samples may differ,
# by at most 1e-9 (a billionth of full scale, far below any 32-bit converter's step).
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

# Float samples of 32-bit WAV files that differ: prints "count largest-difference".
sample_differences()
{
    local a="$1" b="$2" data
    data=$(( $(grep -obUa "data" "$a" | head -n 1 | cut -d: -f1) + 8 ))
    cmp -l "$a" "$b" | awk -v data="$data" '{ p = $1 - 1; print p - ((p - data) % 4) }' | sort -un \
        | while read -r offset; do
              echo "$(od -A n -t f4 -j "$offset" -N 4 "$a") $(od -A n -t f4 -j "$offset" -N 4 "$b")"
          done \
        | awk '{ d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d; ++n } END { printf "%d %.3g\n", n, m }'
}

status=0
compare()
{
    local bounded=0
    if [ "$1" = "--within-1e-9" ]; then
        bounded=1
        shift
    fi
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
    elif [ "$bounded" -eq 1 ] && [ "$(stat -c %s "$work/linux/$name.wav")" = "$(stat -c %s "$work/windows/$name.wav")" ]; then
        local count largest
        read -r count largest < <(sample_differences "$work/linux/$name.wav" "$work/windows/$name.wav")
        if [ "$count" -le 16 ] && awk -v d="$largest" 'BEGIN { exit !(d <= 1e-9) }'; then
            echo "ok   $name: $count samples differ, by at most $largest (bound 1e-9, the C libraries' rounding)"
        else
            echo "FAIL $name: $count samples differ, by up to $largest (bound: 16 samples, 1e-9)"
            status=1
        fi
    else
        echo "FAIL $name: $(cmp -l "$work/linux/$name.wav" "$work/windows/$name.wav" 2>/dev/null | wc -l) bytes differ"
        status=1
    fi
}

compare demo
compare dunvesk-slide --preset "Dunvesk Slide"
compare clear-slide --preset "Clear Slide"
compare open-and-wide --preset "Open & Wide"
compare --within-1e-9 split --split
compare --within-1e-9 split-file --split --preset "Clear Slide" "$work/linux/demo.wav"
exit $status
