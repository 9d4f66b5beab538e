"""The committed pictures and icons are what the generator draws, byte for byte.

Usage: test_make_pictures.py <make_pictures> <assets folder> <icons folder>
"""

import filecmp
import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True


class CommittedArtwork(unittest.TestCase):
    generator = assets = icons = None

    def test_generator_writes_the_committed_files(self):
        with tempfile.TemporaryDirectory(prefix="knopka-pictures-") as out:
            drawn = {"assets": os.path.join(out, "assets"), "icons": os.path.join(out, "icons")}
            subprocess.run([self.generator, drawn["assets"], drawn["icons"]], check=True,
                           stdout=subprocess.DEVNULL, timeout=120)
            for name, committed in (("assets", self.assets), ("icons", self.icons)):
                with self.subTest(folder=name):
                    self.assertEqual(sorted(os.listdir(drawn[name])), sorted(os.listdir(committed)))
                    _, differ, missing = filecmp.cmpfiles(
                        committed, drawn[name], os.listdir(committed), shallow=False)
                    self.assertEqual((differ, missing), ([], []),
                                     "run `make pictures` and commit what it changes")


if __name__ == "__main__":
    CommittedArtwork.generator, CommittedArtwork.assets, CommittedArtwork.icons = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
