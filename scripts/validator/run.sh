#!/usr/bin/env bash
# Runs Steinberg's VST3 validator (built by build.sh) on a built bundle and prints its totals; on a
# failure, the validator's own lines of each test that failed. The validator group's CTest tests run
# it on the Linux build and, under Wine, on the Windows build.
#   scripts/validator/run.sh [--extensive] [--wine WINE-RUN] BUNDLE LOG
# --extensive runs `validator -e`: every pair of 15 speaker arrangements and more automation rates, in
# both precisions, where the plain run tries stereo and mono. --wine runs the Windows validator.exe
# on a Windows bundle through WINE-RUN (scripts/windows/wine-run.sh). The validator's whole output
# goes to LOG. A test the validator could not set up or tear down fails here too (the validator
# itself counts neither). Exit status 0 when every test passed, 77 (skipped) when the validator
# cannot be built here (the line above says why), 1 otherwise.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

options=()
wine_run=""
while [ "$#" -gt 2 ]; do
    case "$1" in
        --extensive) options+=(-e); shift ;;
        --wine) wine_run="$2"; shift 2 ;;
        *) break ;;
    esac
done
[ "$#" -eq 2 ] || { echo "usage: $0 [--extensive] [--wine WINE-RUN] BUNDLE LOG" >&2; exit 2; }
bundle="$1" log="$2"
what="validator${options[*]:+ ${options[*]}}"

[ -d "$bundle" ] || { echo "$what: no bundle at $bundle" >&2; exit 1; }

platform=linux
runner=()
bundle_argument="$bundle"
if [ -n "$wine_run" ]; then
    platform=windows
    runner=("$wine_run")
    bundle_argument="Z:${bundle//\//\\}"
fi

validator="$("$here/build.sh" "$platform")"
status=$?
[ "$status" -eq 0 ] || exit "$status"

mkdir -p "$(dirname "$log")"
started=$SECONDS
"${runner[@]}" "$validator" "${options[@]}" "$bundle_argument" >"$log" 2>&1
status=$?
seconds=$((SECONDS - started))
# Windows' C runtime ends the lines with CR LF.
sed -i 's/\r$//' "$log"

# Each test prints "[name: description]", its messages, then "[Succeeded]" or "[XXXXXXX Failed]";
# a test that could not be set up or torn down says so on a line of its own.
failing="$(awk '
    /^\[Succeeded\]$/          { block = ""; next }
    /^\[XXXXXXX Failed\]$/     { print block; print; print ""; block = ""; next }
    /^Failed to setup test!$/  { print block; print; print ""; block = ""; next }
    /^Failed to teardown test!$/ { print test; print; print ""; next }
    /^\[/                      { block = $0; test = $0; next }
    block != ""                { block = block "\n" $0 }' "$log")"
result="$(sed -nE 's/^Result: ([0-9]+) tests passed, ([0-9]+) tests failed$/\1 \2/p' "$log" | tail -n 1)"
unset_up=$(grep -c '^Failed to setup test!$' "$log")
not_torn_down=$(grep -c '^Failed to teardown test!$' "$log")

if [ -z "$result" ]; then
    echo "$what: stopped before its results (exit status $status); its last lines:"
    tail -n 30 "$log"
    echo "(whole output: $log)"
    exit 1
fi
read -r passed failed <<< "$result"
total=$((passed + failed + unset_up))
[ -n "$failing" ] && printf '%s\n' "$failing"
echo "$what: $passed of $total passed ($seconds s; output: $log)"
[ "$unset_up" -eq 0 ] || echo "$what: $unset_up could not be set up"
[ "$not_torn_down" -eq 0 ] || echo "$what: $not_torn_down could not be torn down"
[ "$status" -eq 0 ] || echo "$what: exited with status $status"
if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ] || [ "$unset_up" -ne 0 ] || [ "$not_torn_down" -ne 0 ] \
    || [ "$passed" -eq 0 ]; then
    exit 1
fi
