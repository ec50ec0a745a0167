#!/usr/bin/env python3
"""End-to-end runs of treeagree with standard input on a pseudo-terminal.

The terminal is put in raw mode, so that every byte arrives as written: CR is
not turned into LF, Ctrl-Z (0x1A) is no suspend character and no line
editing happens. Each case compares the exact bytes of standard output and
standard error and the exit status.
"""
import os
import pathlib
import subprocess
import sys
import tty
import unittest

EXE = None
ROOT = pathlib.Path(__file__).resolve().parents[2]
FOUR_OUT = (ROOT / "examples" / "four.out").read_bytes()
ZERO_OUT = (b"\r\n          NPR     NER    GAMMA      TAU\r\n\r\n"
            b"            0       0    .0000    .0000\r\n\r\nStop - Program terminated.\r\n\r\n")

LIST = [b"    1   A", b"    2   B", b"    3   C", b"    4   D", b"    0", b"", b"", b""]
ROWS = [b"          0.30", b"          0.50   0.60", b"          0.55   0.70   0.60", b""]
TREE = b"((A:1.0,B:2.0):0.5,(C:1.0,D:3.0):1.0);"


def lines(records, end=b"\r\n"):
    return b"".join(r + end for r in records)


def four(first=LIST[0], tree=TREE, end=b"\r\n"):
    return lines([first] + LIST[1:] + ROWS, end) + tree + end


def failure(code, message):
    return f"\r\nrun-time error F{6000 + code}: READ(CON)\r\n- {message}\r\n".encode()


TOO_LONG = failure(407, "input line longer than 132 bytes (terminal input)")
END = failure(501, "end of input: the input ended before the tool had read everything it needs")
UNREADABLE = failure(500, "standard input could not be read (closed or not readable)")


def run_on_terminal(data, hang_up=False):
    """Runs the tool with `data` typed on a raw terminal. The terminal stays
    open until the tool ends, unless `hang_up`, when it is closed once the
    data is written."""
    master, slave = os.openpty()
    try:
        tty.setraw(slave)
        proc = subprocess.Popen([EXE], stdin=slave, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        os.close(slave)
        slave = None
        os.write(master, data)  # small: fits the terminal's input buffer
        if hang_up:
            os.close(master)
            master = None
        out, err = proc.communicate(timeout=60)
        return proc.returncode, out, err
    finally:
        for fd in (master, slave):
            if fd is not None:
                os.close(fd)


def run_on_pipe(data):
    p = subprocess.run([EXE], input=data, capture_output=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


class Terminal(unittest.TestCase):
    def test_cases(self):
        pad = lambda record, n: record + b" " * (n - len(record))  # noqa: E731
        cases = [
            # (name, input, on a terminal, status, stdout, stderr)
            ("whole input, CR LF", four(), True, 0, FOUR_OUT, b""),
            ("whole input, LF", four(end=b"\n"), True, 0, FOUR_OUT, b""),
            ("130 characters and CR LF", four(first=pad(LIST[0], 130)), True, 0, FOUR_OUT, b""),
            ("131 characters and LF", four(first=pad(LIST[0], 131), end=b"\n"), True, 0,
             FOUR_OUT, b""),
            ("131 characters and CR LF", four(first=pad(LIST[0], 131)), True, 1, b"", TOO_LONG),
            ("132 characters and LF", four(first=pad(LIST[0], 132), end=b"\n"), True, 1, b"",
             TOO_LONG),
            ("the same 133 bytes from a pipe", four(first=pad(LIST[0], 131)), False, 0,
             FOUR_OUT, b""),
            ("a tree line of 131 characters and CR LF", four(tree=pad(TREE, 131)), True, 1, b"",
             TOO_LONG),
            ("the same tree line from a pipe", four(tree=pad(TREE, 131)), False, 0, FOUR_OUT,
             b""),
            ("Ctrl-Z line first", b"\x1a\r\n" + four(), True, 1, b"", END),
            # From a pipe the same line is data: its blank number ends the
            # list at once, and the whole input is read on that footing.
            ("the same Ctrl-Z line from a pipe", b"\x1a\r\n" + four(), False, 0, ZERO_OUT,
             b""),
            ("Ctrl-Z as third-last byte", four(first=LIST[0] + b"\x1a"), True, 1, b"", END),
            ("Ctrl-Z line instead of the tree", four(tree=b"\x1a") + TREE + b"\r\n", True, 1,
             b"", END),
            ("Ctrl-Z line of 132 bytes", four(tree=b"x" * 129 + b"\x1a"), True, 1, b"", END),
            # 0x1A LF is two bytes: no third-last byte, so an ordinary record,
            # whose blank number ends the list at once.
            ("Ctrl-Z and LF alone", b"\x1a\n\n\n\n\n;\n", True, 0, ZERO_OUT, b""),
            # Inside a numeric field Ctrl-Z is end of input everywhere.
            ("Ctrl-Z inside a number field", four(first=b"   \x1a1   A"), False, 1, b"", END),
        ]
        for name, data, terminal, status, out, err in cases:
            with self.subTest(name):
                got = run_on_terminal(data) if terminal else run_on_pipe(data)
                self.assertEqual(got, (status, out, err))

    def test_an_endless_line_fails_before_its_end(self):
        # No line end ever comes: the tool must give up once the line is
        # known to be too long, not wait for the rest of it.
        self.assertEqual(run_on_terminal(b"    1   " + b"x" * 200), (1, b"", TOO_LONG))

    def test_output_on_a_terminal_is_the_same_bytes(self):
        master, slave = os.openpty()
        try:
            tty.setraw(slave)  # no output processing: the bytes as written
            p = subprocess.run([EXE], input=four(), stdout=slave, stderr=subprocess.PIPE,
                               timeout=60)
            os.close(slave)
            slave = None
            got = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # EIO: no more writers
                    break
                if not chunk:
                    break
                got += chunk
        finally:
            for fd in (master, slave):
                if fd is not None:
                    os.close(fd)
        self.assertEqual((p.returncode, got, p.stderr), (0, FOUR_OUT, b""))

    def test_a_hung_up_terminal_ends_the_run(self):
        # Whether the read after the hang-up reports an error or an end of
        # input is the kernel's business (it depends on whether the read was
        # already waiting); either ends the run with nothing on standard
        # output.
        status, out, err = run_on_terminal(lines(LIST[:2]), hang_up=True)
        self.assertEqual((status, out), (1, b""))
        self.assertIn(err, (UNREADABLE, END))


if __name__ == "__main__":
    EXE = sys.argv.pop(1)
    unittest.main()
