#!/usr/bin/env bash
# The speed of the Windows build as a ratio, beside Linux's from the same run (report only: shared
# virtual machines make speed no pass or fail): tormel_processor_bench's chainOverFloor, the whole
# chain's time over its own oversampler floor, the Linux build natively and the Windows build under
# Wine, one after the other, medians of 5.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
linux="$root/build/release/tests/bench/tormel_processor_bench"
windows="$root/build/windows/cmake/tests/bench/tormel_processor_bench.exe"

# Prints "defaults_x_floor liftfull_x_floor" of the median from a benchmark's console output.
medians()
{
    sed -nE 's/^chainOverFloor.*_median .*defaults_x_floor=([0-9.]+) liftfull_x_floor=([0-9.]+).*/\1 \2/p' | head -n 1
}

filter="--benchmark_filter=chainOverFloor"
[ -x "$linux" ] && [ -f "$windows" ] || { echo "chainOverFloor: a benchmark program is missing"; exit 1; }
read -r linux_defaults linux_lift < <("$linux" "$filter" 2>/dev/null | medians)
read -r windows_defaults windows_lift < <("$here/wine-run.sh" "$windows" "$filter" 2>/dev/null | tr -d '\r' | medians)
echo "chainOverFloor (medians of 5; the goal: defaults at most 1.6, Lift full at most 2.2):"
echo "  Linux:           defaults_x_floor ${linux_defaults:-?}  liftfull_x_floor ${linux_lift:-?}"
echo "  Windows (Wine):  defaults_x_floor ${windows_defaults:-?}  liftfull_x_floor ${windows_lift:-?}"
