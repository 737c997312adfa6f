#!/usr/bin/env bash
# Runs the test suites.
#   scripts/test.sh          everything CI runs: the Release build's tests (in-process, hosted VST3,
#                            editor under Xvfb), the packages (scripts/package.sh) installed as a user
#                            installs them, the link stress test under ThreadSanitizer, and the
#                            AddressSanitizer build with the fuzz target; then the windows group: the
#                            64-bit Windows VST3 cross-built (scripts/build-windows.sh --tests) and its
#                            tests run under Wine, and the Windows downloads made from it
#                            (scripts/package-windows.sh) installed under Wine; or one line saying
#                            why it was skipped
#   scripts/test.sh quick    the Release build's tests only, without the packages, for iterating
#   Both report the speed ratios (chain over its oversampler floor, and against open peer plug-ins)
#   after the Release tests, as figures only.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

mode="${1:-full}"
"$repo_root/scripts/setup.sh"
setup_seconds=$SECONDS

passed=0
failed=0
skipped=0

# How long each group took, printed with the summary: where a cold run's time goes.
timings=()
group_name=""
group_start=$SECONDS

group()
{
    finish_group
    group_name="$1"
    group_start=$SECONDS
    echo "== $1"
}

finish_group()
{
    [ -n "$group_name" ] && timings+=("$(printf '%5d s  %s' $((SECONDS - group_start)) "${group_name%%:*}")")
    group_name=""
}

summary()
{
    finish_group
    echo "== Time per group (setup $setup_seconds s):"
    printf '  %s\n' "${timings[@]}"
    echo "tests: $passed passed, $failed failed, $skipped skipped"
}

# Runs one build's tests under a virtual X display (through the command given before "--", if any:
# the windows group keeps Wine running for the run). A run that finds no test is an error, never a
# pass; a skipped test counts as skipped, never as passed; the counts add up to the summary line.
run_ctest()
{
    local dir="$1"; shift
    local wrapper=()
    if [ "${1:-}" = "--with" ]; then
        shift
        while [ "$1" != "--" ]; do wrapper+=("$1"); shift; done
        shift
    fi
    local log
    log="$(mktemp)"
    local status=0
    xvfb-run -a -s "-screen 0 1280x1024x24" "${wrapper[@]}" \
        ctest --test-dir "$repo_root/build/$dir" --output-on-failure --no-tests=error --timeout 900 "$@" \
        2>&1 | tee "$log" || status=$?
    local total failures skips
    total=$(sed -nE 's/.* tests failed out of ([0-9]+).*/\1/p' "$log" | tail -n 1)
    failures=$(sed -nE 's/.*, ([0-9]+) tests failed out of .*/\1/p' "$log" | tail -n 1)
    skips=$(grep -cE '^\s*[0-9]+ - .* \(Skipped\)$' "$log" || true)
    rm -f "$log"
    if [ -z "$total" ] || [ "$total" -eq 0 ]; then
        echo "test.sh: no test ran in build/$dir" >&2
        exit 1
    fi
    passed=$((passed + total - ${failures:-0} - skips))
    failed=$((failed + ${failures:-0}))
    skipped=$((skipped + skips))
    if [ "$status" -ne 0 ]; then
        summary
        exit "$status"
    fi
}

# Steinberg's validator (the validator group): its totals, or why it was skipped, from the CTest run
# just made in build/$1, which shows a passing or skipped test's output only in its log.
print_validator_totals()
{
    local log="$repo_root/build/$1/Testing/Temporary/LastTest.log"
    [ -f "$log" ] || return 0
    grep -hE '^validator( -e)?: ([0-9]+ of [0-9]+ passed|skipped:)' "$log" | awk '!seen[$0]++' || true
}

# The Windows downloads (scripts/package-windows.sh) made from the Windows build in build/windows and
# installed under Wine by scripts/windows/test-downloads.sh, which prints one line per check. Its
# checks count with the rest; its skips are reported apart, never as passed.
run_windows_downloads()
{
    if [ ! -f "$repo_root/build/windows/tormel-render.exe" ]; then
        echo "windows: skipped: the downloads: no Windows build in build/windows (scripts/build-windows.sh)"
        skipped=$((skipped + 1))
        return
    fi
    local start=$SECONDS
    "$repo_root/scripts/package-windows.sh" --no-build
    local packaged=$((SECONDS - start))
    local log status=0
    log="$(mktemp)"
    "$repo_root/scripts/windows/test-downloads.sh" 2>&1 | tee "$log" || status=$?
    local counts
    counts="$(sed -nE 's/^downloads: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped$/\1 \2 \3/p' "$log" | tail -n 1)"
    rm -f "$log"
    echo "test.sh: Windows downloads: packaging $packaged s, installing and checking under Wine $((SECONDS - start - packaged)) s"
    if [ -z "$counts" ]; then
        echo "test.sh: the Windows downloads' checks stopped before their summary" >&2
        counts="0 1 0"
    fi
    local p f s
    read -r p f s <<< "$counts"
    passed=$((passed + p))
    failed=$((failed + f))
    skipped=$((skipped + s))
    if [ "$f" -gt 0 ] || { [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; }; then
        summary
        exit 1
    fi
}

# The Release build always has its tests and benchmarks, whatever an earlier scripts/build.sh set up
# in the same folder.
group "Release build and tests"
configure release -DCMAKE_BUILD_TYPE=Release -DTORMEL_BUILD_TESTS=ON -DTORMEL_BUILD_BENCHMARKS=ON
build release
run_ctest release -LE package
print_validator_totals release

# Speed, as ratios within one run: a report, never a pass or a fail (the machines are shared).
group "Benchmarks (reported, never judged)"
"$repo_root/build/release/tests/bench/tormel_processor_bench" --benchmark_filter=chainOverFloor \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 | grep -E '_median' \
    || echo "chainOverFloor: did not run"
"$repo_root/build/release/tests/bench/tormel_peer_bench" || echo "peer benchmark: did not run"

if [ "$mode" = "quick" ]; then
    summary
    exit 0
fi

group "Packages: the .deb in a clean Debian 12 root, the per-user archive in a scratch home"
"$repo_root/scripts/package.sh"
run_ctest release -L package

group "ThreadSanitizer: link hub"
configure tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORMEL_BUILD_TESTS=ON -DTORMEL_WITH_JUCE=OFF -DTORMEL_SANITIZER=thread -DTORMEL_BUILD_BENCHMARKS=OFF
build tsan --target tormel_link_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest tsan -L link

group "AddressSanitizer: editor open/close under audio, and the saved-state fuzzers (in-process and through the VST3)"
configure asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORMEL_BUILD_TESTS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTORMEL_SANITIZER=address -DTORMEL_FUZZ=ON -DTORMEL_BUILD_BENCHMARKS=OFF
build asan --target tormel_editor_stress_tests tormel_state_fuzzer tormel_wrapper_fuzzer
# Two at a time: the fuzzers run for a set time each, on a core of their own.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
LSAN_OPTIONS="suppressions=$repo_root/tests/support/lsan.supp:print_suppressions=0" \
    run_ctest asan -L 'editor_stress|fuzz' --parallel 2

group "Windows build: the cross-built 64-bit VST3 and its test programs"
windows_status=0
"$repo_root/scripts/build-windows.sh" --tests || windows_status=$?
if [ "$windows_status" -eq 3 ]; then
    echo "windows: skipped: no Windows toolchain here (the line above says why); nothing was tested"
    skipped=$((skipped + 1))
elif [ "$windows_status" -ne 0 ]; then
    echo "test.sh: the Windows build failed" >&2
    failed=$((failed + 1))
    summary
    exit 1
else
    # What Wine cannot stand in for, each test with its reason: counted as skipped, never as passed.
    wine_skips=(
        "EditorStatus.SimpleViewDrawsItsSectionLines|Wine's Direct2D draws the 1-pixel rules elsewhere"
        "EditorStatus.LinkedInstanceDrawsThePanelInsteadOfMeterAndStatus|Wine's Direct2D draws the 1-pixel rules elsewhere")
    exclude=""
    for entry in "${wine_skips[@]}"; do
        echo "windows: skipped under Wine: ${entry%%|*}: ${entry#*|}"
        exclude="${exclude:+$exclude|}^${entry%%|*}\$"
        skipped=$((skipped + 1))
    done
    group "Windows tests: the cross-built VST3's tests under Wine"
    source "$repo_root/scripts/windows/wine-loader.sh" wine64
    if [ "${#wine_loader[@]}" -eq 1 ]; then
        echo "windows: this machine refuses to start Wine without address randomisation, so about one" \
            "program start in five thousand may end before the program runs (scripts/windows/wine-loader.sh)"
    fi
    run_ctest windows/cmake --with "$repo_root/scripts/windows/with-wineserver.sh" -- -E "$exclude"
    print_validator_totals windows/cmake
    "$repo_root/scripts/windows/chain-over-floor.sh" || echo "windows: the speed ratio could not be measured (report only)"

    group "Windows downloads: the zip and the installer, installed under Wine"
    run_windows_downloads
fi

summary
