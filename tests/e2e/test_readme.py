#!/usr/bin/env python3
"""The README's examples run as shown, from the top of a clone.

- every `$ command` in a text block gives, on standard output, the lines
  printed under it (line ends aside) and exit status 0;
- every command of an sh block that runs a built program succeeds;
- every SVG picture the README shows is, byte for byte, what one of its
  `--plot` commands draws.

The commands run in a scratch directory that holds the repository's
examples and test files and a build/release of the executables under test,
so that what they write lands there and not in the source tree.
"""
import hashlib
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROGRAMS = ("treeagree", "treeagree-prep", "treeagree-stats")
BIN = None


def blocks(text):
    """(language, lines) of each fenced block."""
    out, language, lines = [], None, []
    for line in text.splitlines():
        if line.startswith("```"):
            if language is None:
                language, lines = line[3:].strip(), []
            else:
                out.append((language, lines))
                language = None
        elif language is not None:
            lines.append(line)
    return out


def shown_runs(lines):
    """(command, expected standard output) of each `$ ` line of a text block."""
    runs = []
    for line in lines:
        if line.startswith("$ "):
            runs.append([line[2:], []])
        elif runs:
            runs[-1][1].append(line)
    return [(command, "".join(x + "\n" for x in output)) for command, output in runs]


class Readme(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = (ROOT / "README.md").read_text(encoding="utf-8")
        cls.scratch = tempfile.TemporaryDirectory()
        work = pathlib.Path(cls.scratch.name)
        for folder in ("examples", "tools"):
            (work / folder).symlink_to(ROOT / folder)
        (work / "build" / "release").mkdir(parents=True)
        for program in PROGRAMS:
            exe = pathlib.Path(BIN) / program
            if not exe.exists():
                raise unittest.SkipTest(f"{exe} is not built")
            (work / "build" / "release" / program).symlink_to(exe)
        cls.work = work

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def run_command(self, command):
        return subprocess.run(["bash", "-c", "set -o pipefail; " + command], cwd=self.work,
                              capture_output=True, timeout=600)

    def test_shown_output(self):
        runs = [r for language, lines in blocks(self.text) if language == "text"
                for r in shown_runs(lines)]
        self.assertTrue(runs, "the README shows no command with its output")
        for command, expected in runs:
            with self.subTest(command=command):
                r = self.run_command(command)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                self.assertEqual(r.stdout.decode().replace("\r\n", "\n"), expected)

    def test_commands_run(self):
        commands = [line for language, lines in blocks(self.text) if language == "sh"
                    for line in lines if line.startswith("build/release/")]
        self.assertTrue(commands, "the README runs no built program")
        for command in commands:
            with self.subTest(command=command):
                r = self.run_command(command)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                self.assertTrue(r.stdout)

    def test_pictures_are_what_their_commands_draw(self):
        pictures = re.findall(r"!\[[^]]*\]\(([^)]+\.svg)\)", self.text)
        self.assertTrue(pictures, "the README shows no picture")
        commands = [command for language, lines in blocks(self.text)
                    for command in ([c for c, _ in shown_runs(lines)] if language == "text"
                                    else lines)
                    if "--plot" in command]
        drawn = []
        for command in commands:
            r = self.run_command(command)
            self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
            plot = re.search(r"--plot[ =](\S+)", command).group(1)
            drawn.append(hashlib.sha256((self.work / plot).read_bytes()).hexdigest())
        for picture in pictures:
            with self.subTest(picture=picture):
                self.assertIn(hashlib.sha256((ROOT / picture).read_bytes()).hexdigest(), drawn,
                              f"{picture} is not what the README's --plot command draws")


if __name__ == "__main__":
    BIN = os.path.dirname(os.path.abspath(sys.argv.pop(1)))
    unittest.main()
