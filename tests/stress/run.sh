#!/usr/bin/env bash
# The close stress: CLOSES closes of the program on each of mutter, gnome-shell
# and sway, with the release and the AddressSanitizer builds, up to JOBS
# desktops at a time (each runs privately). Every end that is not status 0 is
# reported with its output and, after a signal, its core's backtrace; the
# reports and the counts are in build/stress/<desktop>-<build>.log. Ends with
# 1 when any close ended otherwise than with status 0.
#   tests/stress/run.sh CLOSES JOBS [close_stress.py arguments...]
set -uo pipefail
closes=${1:?closes}
jobs=${2:?jobs}
shift 2
extra=("$@")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/build/stress
mkdir -p "$out"
run() {  # desktop build
    "${PYTHON:-/usr/bin/python3}" "$here/close_stress.py" --desktop "$1" \
        --program "$root/build/$2/svoya-knopka" --assets "$root/assets" \
        --input "$root/build/$2/tests/desktops/desktop_input" \
        --closes "$closes" --artefacts "$out/$1-$2" "${extra[@]}" >"$out/$1-$2.log" 2>&1
}
pids=()
for desktop in gnome-wayland gnome-shell sway; do
    for build in release asan; do
        while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n; done
        echo "$desktop, $build build: $closes closes (build/stress/$desktop-$build.log)"
        run "$desktop" "$build" "$@" &
        pids+=($!)
    done
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for desktop in gnome-wayland gnome-shell sway; do
    for build in release asan; do tail -n1 "$out/$desktop-$build.log"; done
done
exit $status
