#!/usr/bin/env bash
# Runs each fuzz target for the given number of seconds and prints how many
# inputs it tried. Fails when a target finds anything: a crash or a report of
# AddressSanitizer or UBSan, an input that runs longer than 5 s, a leak, or
# more than 2 GB of memory. The input that did it is kept for a unit case.
#   cmake --preset fuzz && cmake --build --preset fuzz && tests/fuzz/run.sh [SECONDS] [--build DIR]
# Each target's corpus grows in the build folder from one run to the next,
# starting from the seeds in the repository and those written at build time.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
build=$root/build/fuzz
if [[ "${2:-}" == --build ]]; then build=$(cd "$3" && pwd); fi
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: seconds must be a whole number above 0" >&2; exit 2; }

failed=()
for target in description picture font_tables; do
    binary=$build/tests/fuzz/${target}_fuzzer
    if [[ ! -x "$binary" ]]; then
        echo "run.sh: $binary is missing; build first: cmake --preset fuzz && cmake --build --preset fuzz" >&2
        exit 2
    fi
    corpus=$build/corpus/$target
    findings=$build/findings
    log=$build/${target}_fuzzer.log
    mkdir -p "$corpus" "$findings"
    seeds=("$build/tests/fuzz/seeds/$target")
    if [[ -d "$here/seeds/$target" ]]; then seeds+=("$here/seeds/$target"); fi  # committed ones
    echo "fuzzing the $target reader for $seconds s ..."
    status=0
    "$binary" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
        -detect_leaks=1 -print_final_stats=1 -dict="$here/$target.dict" \
        -artifact_prefix="$findings/$target-" \
        "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [[ $status -ne 0 ]]; then
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|ALARM|Test unit written)' "$log" >&2 || tail -n 20 "$log" >&2
        echo "$target: FAILED after ${runs:-?} executions (status $status; log $log)" >&2
        failed+=("$target")
    else
        echo "$target: ${runs:-?} executions in $seconds s, no finding"
    fi
done

if (( ${#failed[@]} )); then
    echo "run.sh: findings in ${failed[*]}; the inputs are in $build/findings" >&2
    exit 1
fi
