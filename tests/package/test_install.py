"""`cmake --install` into a DESTDIR puts the program and its desktop files in place."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True

from installed_tree import TreeChecks


class Options:
    build = source = assets = app_id = version = None


class InstallIntoDestdir(TreeChecks, unittest.TestCase):
    prefix = "usr"

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="knopka-destdir-")
        cls.addClassCleanup(shutil.rmtree, cls.root, ignore_errors=True)
        cls.source, cls.assets = Options.source, Options.assets
        cls.app_id, cls.version = Options.app_id, Options.version
        subprocess.run(["cmake", "--install", Options.build, "--prefix", "/" + cls.prefix],
                       env=dict(os.environ, DESTDIR=cls.root), check=True,
                       stdout=subprocess.DEVNULL, timeout=120)


def main():
    parser = argparse.ArgumentParser()
    for name in ("build", "source", "assets", "app-id", "version"):
        parser.add_argument("--" + name, required=True)
    args, rest = parser.parse_known_args()
    Options.build, Options.source, Options.assets = args.build, args.source, args.assets
    Options.app_id, Options.version = args.app_id, args.version
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
