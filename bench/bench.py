#!/usr/bin/env python3
"""Runs the benchmark on an X display that is already up (bench/run.sh starts
one) and prints the report: start-up and memory against a bare Qt window,
idle CPU, picture decode times and the decoder's limits, the invalid area's
coverage test, and every paint that follows each press and
release along a path of clicks. With --wayland, a weston socket with
bench/commit_watch.so loaded (run.sh starts one), also the start-up, memory
and idle CPU on Wayland against a bare window that draws its caption.
Standard library only."""

import argparse
import datetime
import glob
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import time

BUTTONS = {"Play": (8, 8), "Pause": (48, 8), "Stop": (88, 8)}
SIZE = 40
# Stopped, Pause (unavailable), Play, Pause, Play, Stop, Play, Play (unavailable).
PATH = ["Pause", "Play", "Pause", "Play", "Stop", "Play", "Play"]
AVAILABLE = {"Stopped": {"Play"}, "Playing": {"Pause", "Stop"}, "Paused": {"Play", "Stop"}}
LABELS = [("ours", "svoya-knopka"), ("bare", "bare Qt window"),
          ("bare_font", "bare + Qt's font measure"),
          ("libs", "bare + the program's libraries"), ("text", "  + text height"),
          ("icon", "  + icon"), ("pictures", "  + nine pictures"), ("all", "  + all three"),
          ("ours_fonts", "svoya-knopka, more fonts"), ("bare_fonts", "bare, more fonts"),
          ("bare_font_fonts", "bare + Qt's font measure, more fonts")]
# Start-up steps: (name, the run with the step, the run it is added to).
STEPS = [("the program's libraries linked", "libs", "bare"),
         ("window font's text height", "text", "libs"),
         ("main icon", "icon", "libs"),
         ("nine pictures: headers; eight decoded and drawn", "pictures", "libs"),
         ("all three together", "all", "libs"),
         ("the rest of the program", "ours", "all")]
# Ratios within each round: (numerator, denominator).
PAIRS = [("ours", "bare"), ("ours", "bare_font"), ("ours_fonts", "bare_fonts"),
         ("bare_font", "bare"), ("bare_font_fonts", "bare_fonts")]
START_UP_BAR, MEMORY_BAR, FONTS_GROWTH_BAR = 1.30, 1.08, 0.03
AFTER_CLICK = {"Play": "Playing", "Pause": "Paused", "Stop": "Stopped"}


def expected_steps():
    """What each move, press and release should repaint: the buttons whose
    look changes, and nothing else."""
    state, steps = "Stopped", []
    for button in PATH:
        available = button in AVAILABLE[state]
        steps.append((button, "move", state, set()))
        steps.append((button, "press", state, {button} if available else set()))
        if available:
            after = AFTER_CLICK[button]
            changed = {button} | (AVAILABLE[state] ^ AVAILABLE[after])
            steps.append((button, "release", state, changed))
            state = after
        else:
            steps.append((button, "release", state, set()))
    return steps


def button_rects(names):
    return sorted([BUTTONS[n][0], BUTTONS[n][1], SIZE, SIZE] for n in names)


class Runner:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.ours = [os.path.join(self.build, "svoya-knopka")]
        self.bare = [os.path.join(self.build, "bench", "bare_window")]
        self.bare_font = self.bare + ["--measure-font"]
        self.steps = [os.path.join(self.build, "bench", "startup_steps")]
        self.fonts_config = None  # a fontconfig file with a second font folder, if given
        self.xwatch = os.path.join(self.build, "bench", "xwatch")
        self.decode = os.path.join(self.build, "bench", "decode_bench")
        self.coverage = os.path.join(self.build, "bench", "coverage_bench")
        self.shim = os.path.join(self.build, "bench", "paint_trace.so")
        self.work = args.work
        self.failures = []

    def watch(self, program, *options):
        name = os.path.basename(program[0])
        log = os.path.join(self.work, name + ".log")
        command = [self.xwatch, "--log", log, *options, "--", *program]
        done = subprocess.run(command, capture_output=True, text=True, timeout=600)
        try:
            result = json.loads(done.stdout)
        except json.JSONDecodeError:
            sys.exit(f"xwatch gave no result for {program}:\n{done.stdout}{done.stderr}")
        if "error" in result:
            self.failures.append(f"{name}: {result['error']}")
            return None
        return result

    def progress(self, text):
        print(text, file=sys.stderr, flush=True)


def describe(values):
    values = sorted(values)
    q = statistics.quantiles(values, n=4) if len(values) >= 2 else [values[0]] * 3
    return {"median": statistics.median(values), "min": values[0], "max": values[-1],
            "q1": q[0], "q3": q[2], "n": len(values)}


def run_gbench(runner, program, what):
    """Medians and deviations in microseconds, and the median of each counter,
    by benchmark name without its first part."""
    runner.progress(f"{what} under Google Benchmark ...")
    done = subprocess.run([program, "--benchmark_format=json",
                           "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                           "--benchmark_min_time=0.2"], capture_output=True, text=True, check=True)
    report = json.loads(done.stdout)
    figures = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") in ("median", "stddev"):
            name = b["run_name"].split("/", 1)[1]
            scale = {"us": 1.0, "ns": 1e-3, "ms": 1e3}[b["time_unit"]]
            figures.setdefault(name, {})[b["aggregate_name"]] = b["real_time"] * scale
            if b["aggregate_name"] == "median" and "peak_MiB" in b:
                figures[name]["peak_MiB"] = b["peak_MiB"]
    return figures


def versions(runner):
    """The Qt the programs run with (the version in libQt6Core's file name, as the
    loader resolves it) and the weston measured on: each report says which
    release it measured."""
    found = {}
    done = subprocess.run(["ldd", runner.bare[0]], capture_output=True, text=True)
    core = re.search(r"libQt6Core\.so\.6 => (\S+)", done.stdout)
    qt = re.search(r"\.so\.(\d+\.\d+\.\d+)$", os.path.realpath(core.group(1))) if core else None
    found["qt"] = qt.group(1) if qt else "?"
    if runner.args.wayland:
        done = subprocess.run(["weston", "--version"], capture_output=True, text=True)
        found["weston"] = done.stdout.split()[-1] if done.stdout.strip() else "?"
    return found


def prepare_fonts(runner, folder):
    """A private fontconfig configuration: the system's, plus one folder of
    fonts, with a cache folder of its own that is filled once here."""
    cache = os.path.join(runner.work, "fontconfig-cache")
    os.makedirs(cache, exist_ok=True)
    config = os.path.join(runner.work, "fonts.conf")
    with open(config, "w") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n'
                f"<fontconfig>\n  <cachedir>{cache}</cachedir>\n"
                "  <include>/etc/fonts/fonts.conf</include>\n"
                f"  <dir>{os.path.abspath(folder)}</dir>\n</fontconfig>\n")
    runner.progress(f"caching the fonts in {folder} ...")
    subprocess.run(["fc-cache", folder], env=dict(os.environ, FONTCONFIG_FILE=config),
                   check=True, capture_output=True)
    return config


def count_faces(config=None):
    env = dict(os.environ, FONTCONFIG_FILE=config) if config else None
    done = subprocess.run(["fc-list", "--format", "%{file}\n"], env=env, capture_output=True,
                          text=True, check=True)
    return len(done.stdout.splitlines())


def run_startup(runner, n):
    runner.progress(f"start-up: {n} runs of each program, interleaved ...")
    steps = runner.steps
    programs = [("ours", runner.ours, ()), ("bare", runner.bare, ()),
                ("bare_font", runner.bare_font, ()), ("libs", steps, ()),
                ("text", steps + ["--text-height"], ()), ("icon", steps + ["--icon"], ()),
                ("pictures", steps + ["--pictures"], ()),
                ("all", steps + ["--text-height", "--icon", "--pictures"], ())]
    if runner.fonts_config:
        more = ("--env", f"FONTCONFIG_FILE={runner.fonts_config}")
        programs += [("ours_fonts", runner.ours, more), ("bare_fonts", runner.bare, more),
                     ("bare_font_fonts", runner.bare_font, more)]
    for _, program, env in programs:  # warm the caches; not counted
        runner.watch(program, *env, "--settle-ms", "200")
    results = {key: [] for key, _, _ in programs}
    for i in range(n):
        k = i % len(programs)
        order = programs[k:] + programs[:k]  # each goes first as often
        for key, program, env in order:
            r = runner.watch(program, *env, "--settle-ms", str(runner.args.settle_ms))
            if r:
                r["round"] = i
                results[key].append(r)
    return results


def run_idle(runner, seconds):
    results = {}
    for key, program in (("ours", runner.ours), ("bare", runner.bare)):
        runner.progress(f"idle: {key}, {seconds} s ...")
        results[key] = runner.watch(program, "--idle-s", str(seconds))
    return results


def run_clicks(runner, n):
    runner.progress(f"clicks: {n} runs along {' '.join(PATH)} ...")
    results = []
    for i in range(n):
        trace = os.path.join(runner.work, f"trace-{i}.txt")
        options = ["--env", f"LD_PRELOAD={runner.shim}", "--env", f"KNOPKA_PAINT_TRACE={trace}",
                   "--trace", trace, "--quiet-ms", str(runner.args.quiet_ms)]
        for button in PATH:
            x, y = BUTTONS[button]
            options += ["--click", f"{button}:{x + SIZE // 2},{y + SIZE // 2}"]
        r = runner.watch(runner.ours, *options)
        if r:
            results.append(r)
    return results


# --- Wayland -------------------------------------------------------------------

# The same start-up steps on Wayland: the bare window draws its caption
# line, as the program draws its frame on a compositor that draws none, and
# has Qt's own decoration off; the program is started with nothing of ours
# in its environment, so it must keep Qt's GL stack out by itself.
WL_LABELS = [("ours", "svoya-knopka"), ("bare", "bare window drawing its caption"),
             ("bare_qt_decoration", "bare, Qt's own decoration"),
             ("libs", "bare + the program's libraries"), ("text", "  + text height"),
             ("icon", "  + icon"), ("pictures", "  + nine pictures"), ("all", "  + all three")]
WL_PAIRS = [("ours", "bare"), ("bare_qt_decoration", "bare")]
NO_QT_DECORATION = ("--env", "QT_WAYLAND_DISABLE_WINDOWDECORATION=1")
# What a first use of GL maps (Qt's EGL integration, Mesa's EGL vendor library,
# the DRI or gallium driver, libLLVM, gbm, drm, glapi), not libglvnd's stubs that
# every Qt program maps: whether a window's start loaded the GL stack. Qt 6.4
# loads it for its own decoration; from Qt 6.8 that decoration loads none.
GL_LIBRARIES = re.compile(r"/(libEGL_[^/]+|lib(gbm|glapi|drm|wayland-egl|LLVM|gallium)[-_.][^/]*"
                          r"|libQt6(OpenGL|WaylandEgl)[^/]*|dri/[^/]+|wayland-graphics-integration-"
                          r"client/[^/]+)$")


class WaylandWatch:
    """Starts a program on the weston of run.sh and reads from bench/commit_watch.so's
    log when its window first got a buffer: the figures xwatch gives on X11, in the
    same form (first frame, peak and current resident set, idle CPU)."""

    def __init__(self, runner, socket, commits):
        self.runner, self.commits = runner, commits
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "QT_WAYLAND_DISABLE_WINDOWDECORATION")}
        self.env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=socket)

    def events(self, pid, since):
        """(kind, ns, fields) of this process's lines from the log's byte offset since."""
        with open(self.commits) as f:
            f.seek(since)
            text = f.read()
        # A line the module is still writing is read whole at the next look.
        lines = text[:text.rfind("\n") + 1].splitlines()
        found = []
        for line in lines:
            kind, ns, who, *rest = line.split()
            if int(who) == pid:
                found.append((kind, int(ns), rest))
        return found

    def watch(self, program, *options, timeout_s=10):
        env, settle_ms, idle_s = dict(self.env), 500, 0
        it = iter(options)
        for option in it:
            if option == "--env":
                name, value = next(it).split("=", 1)
                env[name] = value
            elif option == "--settle-ms":
                settle_ms = int(next(it))
            elif option == "--idle-s":
                idle_s = int(next(it))
        name = os.path.basename(program[0])
        since = os.path.getsize(self.commits)
        log = open(os.path.join(self.runner.work, name + "-wayland.log"), "w")
        started = time.monotonic_ns()
        process = subprocess.Popen(program, env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            return self.measure(process, since, started, settle_ms, idle_s, timeout_s)
        finally:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            log.close()

    def measure(self, process, since, started, settle_ms, idle_s, timeout_s):
        ms = lambda ns: (ns - started) / 1e6
        deadline = started + timeout_s * 10**9
        commits = []
        while not commits:
            if time.monotonic_ns() > deadline or process.poll() is not None:
                self.runner.failures.append(f"{process.args[0]}: no buffer reached its window "
                                            f"on Wayland")
                return None
            time.sleep(0.002)
            events = self.events(process.pid, since)
            commits = [e for e in events if e[0] == "commit"]
        # Settled once no commit came for settle_ms (at most 10 s).
        limit = time.monotonic_ns() + 10**10
        while True:
            events = self.events(process.pid, since)
            last = max(e[1] for e in events if e[0] == "commit")
            now = time.monotonic_ns()
            if now - last >= settle_ms * 10**6 or now > limit:
                break
            time.sleep(min(settle_ms * 10**6 - (now - last), 10**8) / 1e9)
        if process.poll() is not None:
            self.runner.failures.append(f"{process.args[0]}: ended with {process.returncode} "
                                        f"before it settled on Wayland")
            return None
        status = read_status(process.pid)
        gl_mapped = maps_gl(process.pid)
        first = next(e for e in events if e[0] == "commit")
        surface = next(e for e in events if e[0] == "surface")
        result = {
            "window": {"width": int(first[2][0]), "height": int(first[2][1])},
            "startup": {"created_ms": ms(surface[1]), "complete_ms": ms(first[1]),
                        "commits": sum(e[0] == "commit" for e in events)},
            "memory": {"vmhwm_kb": status["VmHWM"], "vmrss_kb": status["VmRSS"],
                       "threads": status["Threads"]},
            "gl_mapped": gl_mapped,
        }
        if idle_s > 0:
            before, since_idle, t0 = sample_cpu(process.pid), os.path.getsize(self.commits), time.monotonic_ns()
            time.sleep(idle_s)
            after, t1 = sample_cpu(process.pid), time.monotonic_ns()
            idle_commits = sum(e[0] == "commit" for e in self.events(process.pid, since_idle))
            result["idle"] = {"seconds": (t1 - t0) / 1e9, "ticks": after["ticks"] - before["ticks"],
                              "ticks_per_second": os.sysconf("SC_CLK_TCK"),
                              "on_cpu_ns": after["on_cpu_ns"] - before["on_cpu_ns"],
                              "context_switches": after["switches"] - before["switches"],
                              "threads": after["threads"], "commits": idle_commits}
        return result


def maps_gl(pid):
    with open(f"/proc/{pid}/maps") as f:
        return any(GL_LIBRARIES.search(line.split()[-1]) for line in f if "/" in line)


def read_status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS", "Threads"):
                fields[key] = int(value.split()[0])
    return fields


def sample_cpu(pid):
    """utime + stime of the whole process, and per thread the time on the CPU
    (schedstat) and the context switches, as xwatch samples them."""
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2:].split()
    sample = {"ticks": int(fields[11]) + int(fields[12]), "on_cpu_ns": 0, "switches": 0,
              "threads": 0}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                sample["on_cpu_ns"] += int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        sample["switches"] += int(line.split()[1])
        except FileNotFoundError:
            continue  # a thread that just ended
        sample["threads"] += 1
    return sample


def run_wayland(runner, watcher, n, idle_seconds):
    runner.progress(f"Wayland start-up: {n} runs of each program, interleaved ...")
    steps, bare = runner.steps + ["--caption"], runner.bare + ["--caption"]
    programs = [("ours", runner.ours, ()), ("bare", bare, NO_QT_DECORATION),
                ("bare_qt_decoration", runner.bare, ()), ("libs", steps, NO_QT_DECORATION),
                ("text", steps + ["--text-height"], NO_QT_DECORATION),
                ("icon", steps + ["--icon"], NO_QT_DECORATION),
                ("pictures", steps + ["--pictures"], NO_QT_DECORATION),
                ("all", steps + ["--text-height", "--icon", "--pictures"], NO_QT_DECORATION)]
    for _, program, env in programs:  # warm the caches; not counted
        watcher.watch(program, *env, "--settle-ms", "200")
    results = {key: [] for key, _, _ in programs}
    for i in range(n):
        k = i % len(programs)
        for key, program, env in programs[k:] + programs[:k]:  # each goes first as often
            r = watcher.watch(program, *env, "--settle-ms", str(runner.args.settle_ms))
            if r:
                r["round"] = i
                results[key].append(r)
    idle = {}
    if idle_seconds > 0:
        for key, program, env in programs[:2]:
            runner.progress(f"Wayland idle: {key}, {idle_seconds} s ...")
            idle[key] = watcher.watch(program, *env, "--idle-s", str(idle_seconds))
    return results, idle


def summarise_wayland(startup, idle):
    s = {"startup": {}, "memory": {}, "gl_mapped": {}, "idle": {}, "ratios": {}, "steps": []}
    for key, _ in WL_LABELS:
        runs = startup.get(key)
        if not runs:
            continue
        s["startup"][key] = {"complete_ms": describe([r["startup"]["complete_ms"] for r in runs]),
                             "created_ms": describe([r["startup"]["created_ms"] for r in runs]),
                             "commits": describe([r["startup"]["commits"] for r in runs])}
        s["memory"][key] = memory_of(runs)
        s["gl_mapped"][key] = sum(r["gl_mapped"] for r in runs)
        if idle.get(key):
            s["idle"][key] = idle[key]["idle"]
    rounds = rounds_of(startup, WL_LABELS)
    for a_key, b_key in WL_PAIRS:
        ratio = paired_in_rounds(rounds, a_key, b_key, lambda a, b: a / b)
        if ratio:
            s["ratios"][f"{a_key}/{b_key}"] = ratio
    for name, with_step, base in [("the program's libraries linked", "libs", "bare")] + STEPS[1:]:
        difference = paired_in_rounds(rounds, with_step, base, lambda a, b: a - b)
        if difference:
            s["steps"].append({"step": name, "run": with_step, "base": base, **difference})
    return s


def print_wayland_report(w, say):
    su, mem = w["startup"], w["memory"]
    if "ours" not in su or "bare" not in su:
        return
    labels = dict(WL_LABELS)
    say("6. Wayland: weston, headless backend with pixman, QT_QPA_PLATFORM=wayland, no DISPLAY")
    say(f"6a. Exec to the first buffer on the window's surface, as the compositor receives it "
        f"(ms; {su['ours']['complete_ms']['n']} runs each, interleaved), and the peak resident "
        f"set once settled (KiB)")
    rows = []
    for key, label in WL_LABELS:
        if key not in su:
            continue
        c, m, runs = su[key]["complete_ms"], mem[key], su[key]["complete_ms"]["n"]
        gl = w["gl_mapped"].get(key, 0)
        rows.append([label, f"{c['median']:.1f}", f"{c['q1']:.1f}-{c['q3']:.1f}",
                     f"{su[key]['created_ms']['median']:.1f}",
                     one(sorted({int(su[key]['commits']['min']), int(su[key]['commits']['max'])})),
                     m["vmhwm_kb"]["median"], f"{m['vmhwm_kb']['min']}-{m['vmhwm_kb']['max']}",
                     m["threads"], "no" if gl == 0 else "yes" if gl == runs else f"{gl}/{runs}"])
    say(table(["program", "first buffer", "quartiles", "surface created", "commits",
               "VmHWM", "min-max", "threads", "GL mapped"], rows))
    for pair, r in w["ratios"].items():
        a, b = pair.split("/")
        c, v = r["complete"], r["vmhwm"]
        bars = ""
        if a == "ours":
            bars = (f"  (targets <= {START_UP_BAR:.2f}: {verdict(c['median'] <= START_UP_BAR)}; "
                    f"<= {MEMORY_BAR:.2f}: {verdict(v['median'] <= MEMORY_BAR)})")
        say(f"   {labels[a].strip()} / {labels[b].strip()}, per round: first buffer "
            f"{c['median']:.3f} ({c['min']:.2f}-{c['max']:.2f}), VmHWM {v['median']:.3f} "
            f"({v['min']:.3f}-{v['max']:.3f}){bars}")
    if w["steps"]:
        say("6b. Start-up step by step on Wayland, within each round (medians)")
        rows = [[st["step"], f"{labels[st['run']].strip()} - {labels[st['base']].strip()}",
                 f"{st['complete']['median']:+.1f}", f"{st['vmhwm']['median']:+.0f}"]
                for st in w["steps"]]
        say(table(["step", "runs", "ms", "KiB"], rows))
    if w["idle"]:
        seconds = next(iter(w["idle"].values()))["seconds"]
        say(f"6c. CPU over {seconds:.1f} idle seconds after the first buffer, on Wayland")
        rows = [[labels[key], i["ticks"], f"{i['on_cpu_ns'] / 1e6:.3f}", i["context_switches"],
                 i["commits"]] for key, i in w["idle"].items()]
        say(table(["program", "utime+stime (ticks)", "on CPU (ms, schedstat)",
                   "context switches", "commits"], rows))
        ours = w["idle"].get("ours", {})
        say(f"   target zero: {verdict(ours.get('ticks', 1) == 0)}")
    say("")


# --- Report --------------------------------------------------------------------

def table(headers, rows, aligns=None):
    aligns = aligns or ["<"] + [">"] * (len(headers) - 1)
    cells = [[str(c) for c in row] for row in [headers] + rows]
    widths = [max(len(row[i]) for row in cells) for i in range(len(headers))]
    lines = []
    for k, row in enumerate(cells):
        lines.append("  ".join(f"{c:{a}{w}}" for c, a, w in zip(row, aligns, widths)).rstrip())
        if k == 0:
            lines.append("  ".join("-" * w for w in widths))
    return "\n".join(lines)


def verdict(ok):
    return "meets" if ok else "MISSES"


def rounds_of(startup, labels):
    """The runs of each round of the interleaving, by program."""
    rounds = {}
    for key, _ in labels:
        for r in startup.get(key, []):
            rounds.setdefault(r["round"], {})[key] = r
    return rounds


def memory_of(runs):
    memory = {m: describe([r["memory"][m] for r in runs]) for m in ("vmhwm_kb", "vmrss_kb")}
    memory["threads"] = runs[0]["memory"]["threads"]
    return memory


def paired_in_rounds(rounds, a_key, b_key, how):
    """how(a, b) of the start-up and the peak memory of two programs within each round
    of the interleaving, which drift of the whole machine between rounds does not move."""
    pairs = [(g[a_key], g[b_key]) for g in rounds.values() if a_key in g and b_key in g]
    if not pairs:
        return None
    return {"complete": describe([how(a["startup"]["complete_ms"], b["startup"]["complete_ms"])
                                  for a, b in pairs]),
            "vmhwm": describe([how(a["memory"]["vmhwm_kb"], b["memory"]["vmhwm_kb"])
                               for a, b in pairs])}


def summarise(startup, idle, clicks, decode, coverage):
    s = {"startup": {}, "memory": {}, "idle": {}, "decode": decode, "coverage": coverage,
         "clicks": []}
    for key, _ in LABELS:
        runs = startup.get(key)
        if not runs:
            continue
        s["startup"][key] = {
            phase: describe([r["startup"][phase] for r in runs])
            for phase in ("created_ms", "mapped_ms", "first_damage_ms", "complete_ms")}
        s["startup"][key]["paints"] = describe([len(r["startup"]["paints"]) for r in runs])
        s["startup"][key]["first_paint"] = sorted({
            (r["startup"]["paints"][0]["requests"], r["startup"]["paints"][0]["area"])
            for r in runs if r["startup"]["paints"]})
        s["memory"][key] = memory_of(runs)
        s["startup"][key]["icon_at_map"] = sorted({r["startup"]["icon_values_at_map"] for r in runs})
        if idle.get(key):
            s["idle"][key] = idle[key]["idle"]
    # Ratios within each round of the interleaving.
    rounds = rounds_of(startup, LABELS)

    def paired(a_key, b_key, how):
        return paired_in_rounds(rounds, a_key, b_key, how)
    for a_key, b_key in PAIRS:
        ratio = paired(a_key, b_key, lambda a, b: a / b)
        if ratio:
            s["startup"][f"paired_{b_key}" if a_key == "ours" else f"paired_{a_key}_{b_key}"] = ratio
    # What more fonts add, over the bare window of the same round: the bare
    # window reads no font, so both of its runs are its baseline.
    def growth(few, many, metric):
        values = []
        for g in rounds.values():
            if all(k in g for k in (few, many, "bare", "bare_fonts")):
                base = (g["bare"][metric[0]][metric[1]] + g["bare_fonts"][metric[0]][metric[1]]) / 2
                values.append((g[many][metric[0]][metric[1]] - g[few][metric[0]][metric[1]]) / base)
        return describe(values) if values else None
    for few, many in (("ours", "ours_fonts"), ("bare_font", "bare_font_fonts")):
        complete = growth(few, many, ("startup", "complete_ms"))
        if complete:
            s["startup"][f"fonts_growth_{few}"] = {
                "complete": complete, "vmhwm": growth(few, many, ("memory", "vmhwm_kb"))}
    s["steps"] = []
    for name, with_step, base in STEPS:
        difference = paired(with_step, base, lambda a, b: a - b)
        if difference:
            s["steps"].append({"step": name, "run": with_step, "base": base, **difference})

    expected = expected_steps()
    for i, (button, action, state, changed) in enumerate(expected):
        steps = [r["steps"][i] for r in clicks]
        paints = [s_["paints"] for s_ in steps]
        rect_sets = {json.dumps(sorted(r for p in ps for r in p["rects"])) for ps in paints}
        entry = {
            "button": button, "action": action, "state": state,
            "expected_rects": button_rects(changed),
            "expected_area": SIZE * SIZE * len(changed),
            "paints": sorted({len(ps) for ps in paints}),
            "requests": sorted({sum(p["requests"] for p in ps) for ps in paints}),
            "areas": sorted({sum(p["area"] for p in ps) for ps in paints}),
            "rects": [json.loads(x) for x in sorted(rect_sets)],
            "latency_ms": describe([ps[-1]["end_ms"] for ps in paints]) if all(paints) else None,
            "latency_from_send_ms": describe([ps[-1]["end_ms"] + st["sync_ms"]
                                              for ps, st in zip(paints, steps)])
            if all(paints) else None,
            "sync_ms": describe([st["sync_ms"] for st in steps]),
        }
        if steps and "trace" in steps[0]:
            for field in ("decodes", "paint_events", "images_drawn", "fills"):
                entry[field] = sorted({st["trace"][field] for st in steps})
            entry["fill_rects"] = steps[0]["trace"]["fill_rects"]
        s["clicks"].append(entry)
    if clicks and "startup_trace" in clicks[0]:
        s["startup_trace"] = clicks[0]["startup_trace"]
    return s


def one(values):
    return ", ".join(str(v) for v in values) if values else "-"


def print_report(s, args, failures):
    out = []
    say = out.append
    say("")
    say("svoya-knopka benchmark  " + datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S"))
    say("Qt " + ", weston ".join(s["versions"][k] for k in ("qt", "weston") if k in s["versions"]))
    say("Xvfb 1024x768x24 + openbox, QT_QPA_PLATFORM=xcb, QT_ENABLE_HIGHDPI_SCALING=0, "
        "DBUS_SESSION_BUS_ADDRESS=disabled:, private XDG_RUNTIME_DIR")
    say("")

    su, mem = s["startup"], s["memory"]
    if "ours" in su and "bare" in su:
        say(f"1. Exec to first complete paint (ms; {su['ours']['complete_ms']['n']} runs each, "
            "interleaved; the damaged area first covers the whole 141x58 client area)")
        rows = []
        for key, label in LABELS:
            if key not in su:
                continue
            d = su[key]
            c = d["complete_ms"]
            rows.append([label, f"{c['median']:.1f}", f"{c['q1']:.1f}-{c['q3']:.1f}",
                         f"{c['min']:.1f}-{c['max']:.1f}", f"{d['created_ms']['median']:.1f}",
                         f"{d['mapped_ms']['median']:.1f}", f"{d['first_damage_ms']['median']:.1f}",
                         one(d["icon_at_map"])])
        ratio = su["ours"]["complete_ms"]["median"] / su["bare"]["complete_ms"]["median"]
        say(table(["program", "median", "quartiles", "min-max", "window created",
                   "mapped", "first damage", "icon values at map"], rows))
        paired = su["paired_bare"]["complete"]
        say(f"   ours / bare = {ratio:.3f} of the medians; {paired['median']:.3f} as the median of "
            f"the ratios within each round ({paired['min']:.2f}-{paired['max']:.2f})  "
            f"(target <= {START_UP_BAR:.2f}: {verdict(paired['median'] <= START_UP_BAR)})")
        icon = su["ours"]["icon_at_map"]
        say(f"   svoya-knopka carries its 32x32 icon (1026 values) as its window is first mapped: "
            f"{verdict(icon == [1026])}")
        for key in ("ours", "bare"):
            fp = ", ".join(f"{n} X request(s) of {a} px" for n, a in su[key]["first_paint"])
            say(f"   {dict(LABELS)[key]}: {one(sorted({int(su[key]['paints']['min']), int(su[key]['paints']['max'])}))}"
                f" paint(s) until settled; the first: {fp}")
        if "bare_font" in su:
            f = su["bare_font"]["complete_ms"]["median"]
            say(f"   ours / (bare + Qt's font measure) = "
                f"{su['paired_bare_font']['complete']['median']:.3f}; Qt's font measure alone costs "
                f"the bare window {f - su['bare']['complete_ms']['median']:+.1f} ms")
        say("")
        say("2. Peak resident set once painted and idle (VmHWM, KiB; median of the same runs)")
        rows = []
        for key, label in LABELS:
            if key not in mem:
                continue
            m = mem[key]
            rows.append([label, m["vmhwm_kb"]["median"],
                         f"{m['vmhwm_kb']['min']}-{m['vmhwm_kb']['max']}",
                         m["vmrss_kb"]["median"], m["threads"]])
        say(table(["program", "VmHWM", "min-max", "VmRSS", "threads"], rows))
        ratio = mem["ours"]["vmhwm_kb"]["median"] / mem["bare"]["vmhwm_kb"]["median"]
        diff = mem["ours"]["vmhwm_kb"]["median"] - mem["bare"]["vmhwm_kb"]["median"]
        paired = su["paired_bare"]["vmhwm"]
        say(f"   ours / bare = {ratio:.3f} ({diff:+.0f} KiB); per round {paired['median']:.3f} "
            f"({paired['min']:.3f}-{paired['max']:.3f})  (target <= {MEMORY_BAR:.2f}: "
            f"{verdict(paired['median'] <= MEMORY_BAR)})")
        if "bare_font" in mem:
            f = mem["bare_font"]["vmhwm_kb"]["median"]
            say(f"   Qt's font measure alone costs the bare window "
                f"{f - mem['bare']['vmhwm_kb']['median']:+.0f} KiB")
        say("")

    if s.get("steps"):
        say("2a. Start-up step by step: each step's run less the run it adds to, within each round "
            "(medians)")
        rows = [[st["step"], f"{dict(LABELS)[st['run']].strip()} - {dict(LABELS)[st['base']].strip()}",
                 f"{st['complete']['median']:+.1f}", f"{st['vmhwm']['median']:+.0f}"]
                for st in s["steps"]]
        say(table(["step", "runs", "ms", "KiB"], rows))
        say("")

    if "fonts_growth_ours" in su:
        faces = s.get("faces", {})
        say(f"2b. Installed fonts: {faces.get('installed', '?')} faces, and "
            f"{faces.get('more', '?')} with the second font folder (per round, medians; growth: "
            "the run with more fonts less the one without, over that round's bare window)")
        rows = []
        for label, ratio, growth in (("svoya-knopka / bare", "paired_bare", "fonts_growth_ours"),
                                     ("bare + Qt's font measure / bare", "paired_bare_font_bare",
                                      "fonts_growth_bare_font")):
            a, g = su[ratio], su[growth]
            rows.append([label, f"{a['complete']['median']:.3f}", f"{g['complete']['median']:+.3f}",
                         f"{a['vmhwm']['median']:.3f}", f"{g['vmhwm']['median']:+.3f}"])
        say(table(["ratio", "start-up", "growth", "VmHWM", "growth"], rows))
        growth = [su["fonts_growth_ours"][m]["median"] for m in ("complete", "vmhwm")]
        say(f"   svoya-knopka's ratios grow by at most {FONTS_GROWTH_BAR}: "
            f"{verdict(max(growth) <= FONTS_GROWTH_BAR)}")
        say("")

    if s["idle"]:
        seconds = next(iter(s["idle"].values()))["seconds"]
        say(f"3. CPU over {seconds:.1f} idle seconds after the first paint")
        rows = []
        for key, label in LABELS:
            i = s["idle"].get(key)
            if i:
                rows.append([label, i["ticks"], f"{i['on_cpu_ns'] / 1e6:.3f}",
                             i["context_switches"], i["damage_events"]])
        say(table(["program", "utime+stime (ticks)", "on CPU (ms, schedstat)",
                   "context switches", "damage events"], rows))
        ours = s["idle"].get("ours", {})
        say(f"   ticks are 1/{ours.get('ticks_per_second', 100)} s; target zero: "
            f"{verdict(ours.get('ticks', 1) == 0)}")
        say("")

    d = s["decode"]
    if d:
        say("4. Decode, jpeg::Decode into a fresh TBitmap (us; median of 5 repetitions, "
            "Google Benchmark)")
        rows = [[name, f"{v['median']:.1f}", f"{v.get('stddev', 0):.1f}"]
                for name, v in d.items() if not name.startswith("limits/")]
        say(table(["picture", "median", "stddev"], rows))
        limits = {name[len("limits/"):]: v for name, v in d.items() if name.startswith("limits/")}
        if limits:
            say("   at the limits (progressive, empty scans; refused = stopped by the limits); "
                "target about 100 ms and 64 MiB:")
            rows = [[name, f"{v['median'] / 1000:.1f}", f"{v.get('peak_MiB', 0):.1f}",
                     verdict(v["median"] <= 100e3 and v.get("peak_MiB", 0) <= 64)]
                    for name, v in limits.items()]
            say(table(["stream", "ms", "peak heap MiB", ""], rows))
        say("")

    c = s.get("coverage")
    if c:
        say("4b. Coverage test of the invalid area, n one-pixel strips covering their row "
            "(us; median of 5)")
        rows = [[name.rsplit("/", 1)[-1], f"{v['median']:.2f}",
                 f"{v['median'] / int(name.rsplit('/', 1)[-1]) * 1000:.1f}"] for name, v in c.items()]
        say(table(["n", "median", "ns per rectangle"], rows))
        say("   linear or n log n: the time per rectangle stays nearly flat as n grows tenfold")
        say("")

    if s["clicks"]:
        n = s["clicks"][0]["sync_ms"]["n"]
        say(f"5. Clicks along the path ({n} runs; a paint is a run of damage rectangles "
            f"at most {args.gap_ms} ms apart;")
        say("   latency: from the XSync after the request to the last damage rectangle, median "
            "and max; '=' marks an area as expected)")
        rows = []
        for c in s["clicks"]:
            lat = c["latency_ms"]
            latency = f"{lat['median']:.2f} / {lat['max']:.2f}" if lat else "-"
            rects = " | ".join(" ".join(f"{r[2]}x{r[3]}+{r[0]}+{r[1]}" for r in rs) or "none"
                               for rs in c["rects"])
            area_ok = c["areas"] == [c["expected_area"]]
            paints_ok = c["paints"] == [1 if c["expected_area"] else 0]
            rows.append([f"{c['button']} {c['action']}", c["state"], one(c["paints"]),
                         one(c["requests"]), one(c["areas"]) + (" =" if area_ok else " !"),
                         c["expected_area"], rects, latency,
                         one(c.get("decodes", [])), one(c.get("images_drawn", [])),
                         "" if paints_ok and area_ok else "<-"])
        say(table(["step", "in state", "paints", "X requests", "area px", "expected",
                   "damage rectangles", "latency ms", "decodes", "pictures drawn", ""], rows,
                  ["<", "<", ">", ">", ">", ">", "<", ">", ">", ">", "<"]))
        presses = [c for c in s["clicks"] if c["action"] in ("press", "release")
                   and c["expected_area"]]
        good = all(c["paints"] == [1] and c["areas"] == [c["expected_area"]] for c in presses)
        quiet = all(c["paints"] == [0] for c in s["clicks"] if not c["expected_area"])
        say("   decodes and pictures drawn: counted inside the program by bench/paint_trace.so, "
            "preloaded in these runs only")
        say(f"   one paint per press and release, covering only the changed buttons: "
            f"{verdict(good)}; no paint where nothing changes: {verdict(quiet)}")
        lat = [c["latency_from_send_ms"]["median"] for c in presses if c["latency_from_send_ms"]]
        if lat:
            say(f"   from before the XTest request instead: median of the step medians "
                f"{statistics.median(lat):.2f} ms")
        st = s.get("startup_trace")
        if st:
            say(f"   inside the program at start-up: {st['paint_events']} paint event(s), "
                f"{st['decodes']} decodes ({st['decode_ms']:.2f} ms), {st['images_drawn']} "
                f"pictures drawn, {st['fills']} background fill(s) "
                + " ".join(f"{r[2]}x{r[3]}+{r[0]}+{r[1]}" for r in st["fill_rects"]))
        say("")
    if s.get("wayland"):
        print_wayland_report(s["wayland"], say)
    for f in failures:
        say("FAILED RUN: " + f)
    print("\n".join(out))


def number(v):
    return str(int(v)) if float(v).is_integer() else f"{v:.3f}" if abs(v) < 10 else f"{v:.1f}"


def compare(previous, current):
    def pick(s):
        f = {}
        for key in ("ours", "bare", "bare_font"):
            if key in s["startup"]:
                f[f"start-up {key} (ms)"] = s["startup"][key]["complete_ms"]["median"]
                f[f"VmHWM {key} (KiB)"] = s["memory"][key]["vmhwm_kb"]["median"]
            if key in s["idle"]:
                f[f"idle ticks {key}"] = s["idle"][key]["ticks"]
        if "paired_bare" in s["startup"]:
            f["start-up ours / bare, per round"] = s["startup"]["paired_bare"]["complete"]["median"]
            f["VmHWM ours / bare, per round"] = s["startup"]["paired_bare"]["vmhwm"]["median"]
        if "all_nine" in s["decode"]:
            f["decode all nine (us)"] = s["decode"]["all_nine"]["median"]
        w = s.get("wayland", {})
        for key in ("ours", "bare"):
            if key in w.get("startup", {}):
                f[f"Wayland first buffer {key} (ms)"] = w["startup"][key]["complete_ms"]["median"]
                f[f"Wayland VmHWM {key} (KiB)"] = w["memory"][key]["vmhwm_kb"]["median"]
        if "ours/bare" in w.get("ratios", {}):
            f["Wayland first buffer ours / bare, per round"] = w["ratios"]["ours/bare"]["complete"]["median"]
            f["Wayland VmHWM ours / bare, per round"] = w["ratios"]["ours/bare"]["vmhwm"]["median"]
        lats = [c["latency_ms"]["median"] for c in s["clicks"] if c["latency_ms"]]
        if lats:
            f["click paint latency, median (ms)"] = statistics.median(lats)
        return f
    a, b = pick(previous), pick(current)
    rows = []
    for k in b:
        if k in a:
            change = (b[k] - a[k]) / a[k] * 100 if a[k] else 0.0
            rows.append([k, number(a[k]), number(b[k]), f"{change:+.1f}%"])
    print("Against the previous run (" + previous.get("when", "?") + "):")
    print(table(["figure", "previous", "this run", "change"], rows))
    print("")


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--build", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--results", help="folder that keeps each run's summary")
    p.add_argument("--runs", type=int, default=15)
    p.add_argument("--click-runs", type=int, default=5)
    p.add_argument("--idle", type=int, default=10)
    p.add_argument("--settle-ms", type=int, default=500)
    p.add_argument("--quiet-ms", type=int, default=300)
    p.add_argument("--gap-ms", type=int, default=2)
    p.add_argument("--wayland", help="a weston socket in XDG_RUNTIME_DIR: also measure there")
    p.add_argument("--commits", help="bench/commit_watch.so's log of that weston")
    p.add_argument("--fonts", help="a second font folder: the start-up is also measured with "
                   "these fonts added through a private fontconfig configuration")
    args = p.parse_args()
    if args.runs < 1 or args.click_runs < 1:
        p.error("--runs and --click-runs take at least 1")
    runner = Runner(args)

    decode = run_gbench(runner, runner.decode, "decoding the nine pictures and the streams at the limits")
    coverage = run_gbench(runner, runner.coverage, "the coverage test")
    faces = {"installed": count_faces()}
    if args.fonts:
        runner.fonts_config = prepare_fonts(runner, args.fonts)
        faces["more"] = count_faces(runner.fonts_config)
    startup = run_startup(runner, args.runs)
    idle = run_idle(runner, args.idle) if args.idle > 0 else {}
    clicks = run_clicks(runner, args.click_runs)
    wayland = None
    if args.wayland:
        wayland = run_wayland(runner, WaylandWatch(runner, args.wayland, args.commits), args.runs,
                              args.idle)
    summary = summarise(startup, idle, clicks, decode, coverage)
    if wayland:
        summary["wayland"] = summarise_wayland(*wayland)
    summary["faces"] = faces
    summary["versions"] = versions(runner)
    summary["when"] = datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S")
    print_report(summary, args, runner.failures)

    if args.results:
        os.makedirs(args.results, exist_ok=True)
        earlier = sorted(glob.glob(os.path.join(args.results, "summary-*.json")))
        if earlier:
            with open(earlier[-1]) as f:
                compare(json.load(f)["summary"], summary)
        name = "summary-" + datetime.datetime.now().strftime("%Y%m%d-%H%M%S") + ".json"
        with open(os.path.join(args.results, name), "w") as f:
            json.dump({"summary": summary, "raw": {"startup": startup, "idle": idle,
                                                   "clicks": clicks, "wayland": wayland}},
                      f, indent=1)
        print(f"Kept in {os.path.join(args.results, name)}")


if __name__ == "__main__":
    main()
