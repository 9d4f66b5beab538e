"""The static checks of make test; each fails on any finding.

    python3 tests/lint/lint.py clang-tidy BUILD_DIR SOURCE_DIR
        clang-tidy (the checks of .clang-tidy) over every C++ file of ours in
        the build's compile database, a few at a time
    python3 tests/lint/lint.py pyflakes SOURCE_DIR
        pyflakes over every Python file of ours
"""

import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time

# At most this many clang-tidy processes side by side: each takes a core and
# some 300 MB, and the other tests run beside them.
MAX_JOBS = 4
# One file takes 2 to 10 s on a loaded machine; one that takes this long is stuck.
FILE_TIMEOUT = 300


def ours(path, source, build):
    """Whether a file is one of the project's own, not one the build wrote."""
    path = os.path.realpath(path)
    return path.startswith(source + os.sep) and not path.startswith(build + os.sep)


def clang_tidy_program():
    """The newest clang-tidy-N on the path, else plain clang-tidy."""
    found = []
    for folder in os.environ.get("PATH", "/usr/bin").split(os.pathsep):
        for path in glob.glob(os.path.join(folder, "clang-tidy-*")):
            match = re.fullmatch(r"clang-tidy-(\d+)", os.path.basename(path))
            if match and os.access(path, os.X_OK):
                found.append((int(match.group(1)), path))
    if found:
        return max(found)[1]
    return shutil.which("clang-tidy")


def clang_tidy(build, source):
    program = clang_tidy_program()
    if not program:
        sys.exit("clang-tidy is not installed (tools/install-deps.sh test installs it)")
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    files = sorted({os.path.realpath(os.path.join(e["directory"], e["file"])) for e in entries
                    if e["file"].endswith(".cpp")
                    and ours(os.path.join(e["directory"], e["file"]), source, build)})
    if not files:
        sys.exit(f"no C++ file of ours in {build}/compile_commands.json")
    jobs = max(1, min(MAX_JOBS, len(os.sched_getaffinity(0))))
    started = time.monotonic()

    def check(path):
        try:
            result = subprocess.run([program, "--quiet", "-p", build, path],
                                    capture_output=True, text=True, cwd=source,
                                    timeout=FILE_TIMEOUT)
        except subprocess.TimeoutExpired:
            return path, -1, f"{path}: error: clang-tidy took longer than {FILE_TIMEOUT} s\n"
        return path, result.returncode, result.stdout + result.stderr

    failed = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for path, status, output in pool.map(check, files):
            # clang-tidy counts the warnings it suppressed on stderr even when quiet.
            findings = [line for line in output.splitlines()
                        if re.search(r": (warning|error): ", line)]
            if status != 0 or findings:
                failed.append(path)
                print(output, end="")
    print(f"{os.path.basename(program)}: {len(files)} files, {len(failed)} with findings, "
          f"{time.monotonic() - started:.0f} s with {jobs} jobs")
    return 1 if failed else 0


def python_files(source):
    for folder, subfolders, names in os.walk(source):
        subfolders[:] = sorted(d for d in subfolders if d not in ("build", ".git"))
        for name in sorted(names):
            if name.endswith(".py"):
                yield os.path.join(folder, name)


def pyflakes(source):
    if not shutil.which("pyflakes3"):
        sys.exit("pyflakes3 is not installed (tools/install-deps.sh test installs it)")
    files = list(python_files(source))
    result = subprocess.run(["pyflakes3", *files])
    print(f"pyflakes3: {len(files)} files, status {result.returncode}")
    return result.returncode


if __name__ == "__main__":
    if sys.argv[1:2] == ["clang-tidy"] and len(sys.argv) == 4:
        sys.exit(clang_tidy(os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])))
    if sys.argv[1:2] == ["pyflakes"] and len(sys.argv) == 3:
        sys.exit(pyflakes(os.path.realpath(sys.argv[2])))
    sys.exit(__doc__)
