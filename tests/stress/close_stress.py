"""Closes the program many times on one Wayland desktop, as its user closes it, and
reports every end that is not status 0: its status, its output and, after a signal,
each thread's backtrace from its core file (where gdb is installed).

Each round starts the program, waits for the exact picture of its window at start
and closes it: by the close button of the frame the program draws on GNOME (mutter
alone and gnome-shell), by sway's kill command on sway, which draws a frame without
buttons. The desktop is one of the desktop tests' drivers (tests/desktops), started
once for all rounds.

    python3 tests/stress/close_stress.py --desktop gnome-wayland \\
        --program build/asan/svoya-knopka --assets assets --closes 1000

--slow-frame-callback LIB preloads LIB (slow_frame_callback.c) into the program,
which makes a close meet the frame-callback race of Qt 6.4.0 to 6.4.2 far more
often (QtWorkarounds.h, 11), the more so with --hold-close MS: the press on the
close button is held for up to MS ms, so that the frame callback of its pressed
look comes in at any moment before the close (on sway the kill comes up to MS ms
after a right press on Play, whose down look is painted). The last line says how
many closes ended otherwise than with status 0; the run ends with 1 when any did.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import time
from types import SimpleNamespace

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "desktops"), os.path.join(HERE, "..", "e2e")]
import harness  # noqa: E402
from harness import LAYOUT_96, STOPPED, WAIT, expected_client  # noqa: E402

DESKTOPS = ("gnome-wayland", "gnome-shell", "sway")


def make_driver(desktop):
    if desktop == "sway":
        import sway
        return sway.SwayDesktop()
    import gnome
    return gnome.DRIVERS[desktop]()


def close(driver, desktop, hold, client):
    """As the desktop's user closes the window: the frame's close button, held up to
    hold seconds (at random, none by default), or sway's kill; with hold, the kill
    comes up to hold seconds after a right press on Play, which paints its down look."""
    if desktop == "sway":
        if hold:
            left, top, width, height = LAYOUT_96["Play"]
            driver.move(client[0] + left + width // 2, client[1] + top + height // 2)
            driver.press(3)
            time.sleep(random.uniform(0, hold))
        driver.kill()
        if hold:
            driver.release(3)
    elif not hold:
        driver.press_close_button()
    else:
        driver.move(*driver.close_button_point())
        driver.press()
        time.sleep(random.uniform(0, hold))
        driver.release()


def environment(driver, desktop, preload):
    """What the program runs with beyond the driver's own: AddressSanitizer's abort leaves
    a core file too, and the preload, where asked for, is where the program's user can
    read it (on sway that is not us)."""
    sanitizers = harness.SANITIZER_ENV["ASAN_OPTIONS"] + ":disable_coredump=0"
    if not preload:
        return {"ASAN_OPTIONS": sanitizers}
    if desktop == "sway":
        copy = os.path.join(driver.bin, os.path.basename(preload))
        shutil.copyfile(preload, copy)
        os.chmod(copy, 0o755)
        preload = copy
    # A preload comes before the sanitizers' runtime, which would refuse to start.
    return {"LD_PRELOAD": preload, "ASAN_OPTIONS": sanitizers + ":verify_asan_link_order=0"}


def one_round(driver, desktop, env, hold):
    """Starts, waits for the start picture, closes; returns what went wrong, or None."""
    process = driver.start_program(harness.Config.program, env)
    try:
        client = driver.window()
        harness.wait_for_picture(lambda: driver.screenshot().crop(*client),
                                 expected_client(STOPPED), f"{driver.name}: the start looks")
        close(driver, desktop, hold, client)
        try:
            status = process.wait(WAIT)
        except subprocess.TimeoutExpired:
            harness._stop(process)
            return f"did not end within {WAIT:.0f} s of the close"
    except Exception:
        harness._stop(process)
        raise
    finally:
        if process in driver.processes:
            driver.processes.remove(process)
    try:
        driver.assert_clean_end(process)
    except AssertionError as problem:
        return f"status {status}: {problem}"
    if status != 0:
        return f"status {status}: {driver.read_log(process.log_name)}"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--desktop", required=True, choices=DESKTOPS)
    parser.add_argument("--program", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--input", help="the desktop_input client (sway)")
    parser.add_argument("--closes", type=int, default=1000)
    parser.add_argument("--artefacts", help="where core files and screenshots are kept")
    parser.add_argument("--slow-frame-callback", metavar="LIB")
    parser.add_argument("--hold-close", type=float, default=0, metavar="MS",
                        help="holds the close button up to MS ms, at random, before the release")
    args = parser.parse_args()
    harness.Config.args = SimpleNamespace(input=args.input and os.path.abspath(args.input),
                                          desktop=args.desktop, desktop_entry=None)
    harness.Config.program = os.path.abspath(args.program)
    harness.Config.assets = os.path.abspath(args.assets)
    harness.Config.artefacts = args.artefacts and os.path.abspath(args.artefacts)
    build = os.path.basename(os.path.dirname(harness.Config.program))
    what = f"{args.desktop}, {build} build" + (", frame callback slowed"
                                               if args.slow_frame_callback else "")
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, harness._end_on_signal)  # the desktop goes with the run
    driver = make_driver(args.desktop)
    started = time.monotonic()
    bad = 0
    try:
        driver.start()
        env = environment(driver, args.desktop, args.slow_frame_callback
                          and os.path.abspath(args.slow_frame_callback))
        for number in range(1, args.closes + 1):
            problem = one_round(driver, args.desktop, env, args.hold_close / 1000)
            if problem:
                bad += 1
                print(f"{what}: close {number}: {problem}", flush=True)
            if number % 100 == 0:
                print(f"{what}: {number} closes, {bad} not status 0, "
                      f"{time.monotonic() - started:.0f} s", flush=True)
    finally:
        driver.close()
    print(f"{what}: {args.closes} closes, {bad} not status 0 "
          f"({time.monotonic() - started:.0f} s)", flush=True)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
