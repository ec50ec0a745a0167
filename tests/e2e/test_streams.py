#!/usr/bin/env python3
"""End-to-end runs of treeagree on unusual standard streams."""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

EXE = None
ROOT = pathlib.Path(__file__).resolve().parents[2]
FOUR = (ROOT / "examples" / "four.txt").read_bytes()
FOUR_OUT = (ROOT / "examples" / "four.out").read_bytes()


def failure(code, context):
    return f"\r\nrun-time error F{6000 + code}: {context}\r\n- ".encode()


def run(stdin=subprocess.PIPE, stdout=subprocess.PIPE, data=None, preexec=None):
    p = subprocess.Popen([EXE], stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                         preexec_fn=preexec)
    out, err = p.communicate(data, timeout=60)
    return p.returncode, out, err


class Streams(unittest.TestCase):
    def test_lf_and_crlf_give_identical_bytes(self):
        for data in (FOUR, FOUR.replace(b"\n", b"\r\n")):
            self.assertEqual(run(data=data), (0, FOUR_OUT, b""))

    def test_full_device_is_422(self):
        with open("/dev/full", "wb") as full:
            status, _, err = run(stdout=full, data=FOUR)
        self.assertEqual(status, 1)
        self.assertTrue(err.startswith(failure(422, "WRITE(CON)")), err)

    def test_closed_input_is_500(self):
        status, out, err = run(preexec=lambda: os.close(0))
        self.assertEqual((status, out), (1, b""))
        self.assertTrue(err.startswith(failure(500, "READ(CON)")), err)

    def test_directory_as_input_is_500(self):
        with tempfile.TemporaryDirectory() as d:
            fd = os.open(d, os.O_RDONLY | os.O_DIRECTORY)
            try:
                status, out, err = run(stdin=fd)
            finally:
                os.close(fd)
        self.assertEqual((status, out), (1, b""))
        self.assertTrue(err.startswith(failure(500, "READ(CON)")), err)

    def test_closed_output_is_ignored(self):
        self.assertEqual(run(data=FOUR, stdout=None, preexec=lambda: os.close(1)),
                         (0, None, b""))

    def test_vanished_reader_does_not_kill_the_run(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            status, _, err = run(stdout=write_end, data=FOUR)
        finally:
            os.close(write_end)
        # Not killed by SIGPIPE: the failed writes are ignored.
        self.assertEqual((status, err), (0, b""))


if __name__ == "__main__":
    EXE = sys.argv.pop(1)
    unittest.main()
