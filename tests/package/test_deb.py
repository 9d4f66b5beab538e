"""The Debian package: built as `make package` builds it, judged by lintian,
unpacked into a root of its own, whose files pass the desktop validators and
whose program shows its window under Xvfb with a window manager."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness
from harness import PLAYING, STOPPED, Config
from installed_tree import EXECUTABLE, TreeChecks, run

# Libraries the program links whatever the release; their packages' names
# differ between releases (Debian 13's libqt6core6t64), so the packages to
# find in Depends are read from the system, from the files that provide
# each library the program needs.
KNOWN_LINKED = ("libc.so.6", "libjpeg.so.62", "libQt6Core.so.6", "libQt6Gui.so.6",
                "libQt6Widgets.so.6", "libstdc++.so.6")


def needed_libraries(program):
    """The sonames the program names as needed (its own, not their dependencies)."""
    dynamic = run("objdump", "-p", program, check=True).stdout
    return re.findall(r"^\s*NEEDED\s+(\S+)$", dynamic, re.MULTILINE)


def resolved_libraries(program):
    """{soname: path} as the dynamic loader finds them for the program."""
    listing = run("ldd", program, check=True).stdout
    return dict(re.findall(r"^\s*(\S+) => (/\S+)", listing, re.MULTILINE))


def owning_package(path):
    """The installed package that ships the library at path (merged /usr or not)."""
    real = os.path.realpath(path)
    owners = run("dpkg-query", "--search", "*/" + os.path.basename(path), check=True).stdout
    for line in owners.splitlines():
        packages, _, shipped = line.partition(": ")
        if os.path.realpath(shipped) == real:
            return packages.split(",")[0].split(":")[0].strip()
    raise AssertionError(f"no installed package ships {real}: {owners}")


def build_package(source):
    """Runs the package workflow in the sources and returns the path of the .deb."""
    # Two jobs unless told otherwise: the build shares the machine with the test run.
    environment = {"CMAKE_BUILD_PARALLEL_LEVEL": "2", **os.environ}
    subprocess.run(["cmake", "--workflow", "--preset", "package"], cwd=source, check=True,
                   stdout=subprocess.DEVNULL, timeout=1500, env=environment)
    architecture = run("dpkg", "--print-architecture", check=True).stdout.strip()
    version = Config.args.version
    return os.path.join(source, "build", "package",
                        f"{EXECUTABLE}_{version}_{architecture}.deb")


def control_fields(deb):
    """The control file's fields; continuation lines stay in their field."""
    text = run("dpkg-deb", "--field", deb, check=True).stdout
    fields, name = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and name:
            fields[name] += "\n" + line
        else:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def depended_packages(depends):
    """{package: version constraint or ''} of a Depends field without alternatives."""
    found = {}
    for clause in depends.split(","):
        name, _, constraint = clause.strip().partition(" ")
        found[name] = constraint.strip("()")
    return found


class DebianPackage(TreeChecks, unittest.TestCase):
    prefix = "usr"

    @classmethod
    def setUpClass(cls):
        args = Config.args
        cls.source, cls.assets = os.path.abspath(args.source), Config.assets
        cls.app_id, cls.version = args.app_id, args.version
        cls.deb = build_package(cls.source)
        cls.root = tempfile.mkdtemp(prefix="knopka-deb-")
        cls.addClassCleanup(shutil.rmtree, cls.root, ignore_errors=True)
        run("dpkg-deb", "-x", cls.deb, cls.root, check=True)

    def test_lintian_finds_no_error_warning_or_info(self):
        # Infos too: the one a package like this draws is the unstripped .comment section.
        result = run("lintian", "--display-info", "--fail-on", "error,warning,info",
                     "--tag-display-limit", "0", self.deb)
        flagged = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "I:")]
        self.assertEqual((result.returncode, flagged), (0, []), result.stdout + result.stderr)

    def test_control_names_the_linked_libraries_and_describes_the_program(self):
        fields = control_fields(self.deb)
        self.assertEqual((fields["Package"], fields["Version"]), (EXECUTABLE, self.version))
        depends = depended_packages(fields["Depends"])
        program = self.path(f"bin/{EXECUTABLE}")
        needed = needed_libraries(program)
        self.assertLessEqual(set(KNOWN_LINKED), set(needed), needed)
        found = resolved_libraries(program)
        for soname in needed:
            package = owning_package(found[soname])
            with self.subTest(library=soname, package=package):
                # A version constraint shows that dpkg-shlibdeps worked it out.
                self.assertTrue(depends.get(package, "").startswith(">= "), fields["Depends"])
        synopsis, *extended = fields["Description"].split("\n")
        self.assertTrue(synopsis and not synopsis.endswith("."), synopsis)
        self.assertGreaterEqual(len(extended), 3, fields["Description"])
        for field in ("Maintainer", "Section", "Priority", "Installed-Size"):
            self.assertTrue(fields.get(field), field)

    def test_unpacked_program_shows_its_window_with_its_pictures(self):
        with harness.Display("metacity") as display:
            program = display.start_program(self.path(f"bin/{EXECUTABLE}"))
            window = program.main_window()
            window.wait_for_looks(STOPPED, "the unpacked program's first looks")
            # The menu entry finds the running window by its X11 class.
            found = display.property_type_and_bytes(window.id, "WM_CLASS")
            instance, window_class = found[1].rstrip(b"\0").decode().split("\0")
            self.assertEqual(window_class, self.entry()["StartupWMClass"], instance)
            window.click("Play")
            window.wait_for_looks(PLAYING, "Playing after a click on Play")
            program.signal(signal.SIGTERM)
            program.wait_end(0)


def add_arguments(parser):
    for name in ("source", "app-id", "version"):
        parser.add_argument("--" + name, required=True)


if __name__ == "__main__":
    harness.main(add_arguments)
