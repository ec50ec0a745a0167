#!/usr/bin/env python3
"""Every example input gives exactly the output kept beside it."""
import pathlib
import subprocess
import sys
import unittest

EXE = None
EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


class Examples(unittest.TestCase):
    def test_each_example(self):
        inputs = sorted(EXAMPLES.glob("*.txt"))
        self.assertTrue(inputs)
        for path in inputs:
            with self.subTest(example=path.name):
                result = subprocess.run([EXE], stdin=path.open("rb"), capture_output=True,
                                        timeout=60)
                self.assertEqual(result.stdout, path.with_suffix(".out").read_bytes())
                self.assertEqual((result.stderr, result.returncode), (b"", 0))


if __name__ == "__main__":
    EXE = sys.argv.pop(1)
    unittest.main()
