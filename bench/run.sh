#!/usr/bin/env bash
# Runs the benchmark and prints its report:
#   cmake --preset bench && cmake --build --preset bench && bench/run.sh
# Usage: bench/run.sh [--build DIR] [bench.py options: --runs N --click-runs N --idle S ...]
# Starts its own Xvfb on a free display with openbox as the window manager,
# and a headless weston (pixman) with bench/commit_watch.so on a socket in its
# own runtime folder, and removes them, and its scratch folder, when it ends.
# Without weston or the module the Wayland half is left out.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=$root/build/bench
if [[ "${1:-}" == --build ]]; then
    build=$(cd "$2" && pwd)
    shift 2
fi

for file in svoya-knopka bench/bare_window bench/startup_steps bench/xwatch bench/decode_bench bench/coverage_bench bench/paint_trace.so; do
    if [[ ! -e "$build/$file" ]]; then
        echo "run.sh: $build/$file is missing; build first:" >&2
        echo "  cmake --preset bench && cmake --build --preset bench" >&2
        exit 2
    fi
done
for tool in Xvfb openbox xprop python3 fc-list fc-cache; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/knopka-bench.XXXXXX")
chmod 700 "$work"
mkdir -m 700 "$work/runtime" "$work/config"
xvfb_pid=
openbox_pid=
weston_pid=
cleanup() {
    [[ -n "$weston_pid" ]] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    [[ -n "$openbox_pid" ]] && kill "$openbox_pid" 2>/dev/null && wait "$openbox_pid" 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display and writes its number to the pipe we give it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[[ -s "$work/display" ]] || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# openbox with its stock settings, not the user's.
XDG_CONFIG_HOME="$work/config" openbox >"$work/openbox.log" 2>&1 &
openbox_pid=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$openbox_pid" 2>/dev/null || { cat "$work/openbox.log" >&2; exit 1; }
    sleep 0.1
done

# What both programs run under.
export QT_QPA_PLATFORM=xcb
export QT_ENABLE_HIGHDPI_SCALING=0
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI QT_USE_PHYSICAL_DPI QT_AUTO_SCREEN_SCALE_FACTOR
export DBUS_SESSION_BUS_ADDRESS=disabled:
export XDG_RUNTIME_DIR="$work/runtime"
unset SESSION_MANAGER

# weston's desktop shell without its panel, so that nothing but the measured
# program commits; no idle blanking.
wayland=()
if command -v weston >/dev/null && [[ -e "$build/bench/commit_watch.so" ]]; then
    printf '[shell]\npanel-position=none\nlocking=false\n[input-method]\npath=\n' >"$work/weston.ini"
    socket=knopka-bench-$$
    # weston 12 renamed the backends and took the renderer as an option of its
    # own; the old spellings are deprecated there.
    if weston --help 2>&1 | grep -q -- '--renderer='; then
        headless=(--backend=headless --renderer=pixman)
    else
        headless=(--backend=headless-backend.so --use-pixman)
    fi
    COMMIT_WATCH_LOG="$work/commits.log" weston "${headless[@]}" \
        --idle-time=0 --socket="$socket" --config="$work/weston.ini" --width=1024 --height=768 \
        --modules="$build/bench/commit_watch.so" >"$work/weston.log" 2>&1 &
    weston_pid=$!
    for _ in $(seq 100); do
        [[ -S "$XDG_RUNTIME_DIR/$socket" ]] && break
        kill -0 "$weston_pid" 2>/dev/null || { cat "$work/weston.log" >&2; exit 1; }
        sleep 0.1
    done
    [[ -S "$XDG_RUNTIME_DIR/$socket" ]] || { echo "run.sh: weston did not start" >&2; exit 1; }
    wayland=(--wayland "$socket" --commits "$work/commits.log")
else
    echo "run.sh: no weston or no commit_watch.so: measuring X11 alone" >&2
fi

python3 "$here/bench.py" --build "$build" --work "$work" --results "$build/bench-results" \
    "${wayland[@]}" "$@"
