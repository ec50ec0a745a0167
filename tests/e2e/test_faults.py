#!/usr/bin/env python3
"""End-to-end runs of treeagree on standard streams that the operating system
makes fail: a write-sealed memory file (access denied), a file-size limit
(reported as a full device) at every place of the output, descriptors open in
the wrong direction, and non-blocking pipes that are empty or full.

Each case compares the exact bytes of standard output and standard error and
the exit status.
"""
import fcntl
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import threading
import time
import unittest

EXE = None
ROOT = pathlib.Path(__file__).resolve().parents[2]
FOUR = (ROOT / "examples" / "four.txt").read_bytes()
FOUR_OUT = (ROOT / "examples" / "four.out").read_bytes()
VALUES_END = FOUR_OUT.index(b".6667") + 5  # the last byte of record text


def failure(code, context, message):
    return f"\r\nrun-time error F{6000 + code}: {context}\r\n- {message}\r\n".encode()


DENIED = failure(421, "WRITE(CON)", "access to standard output denied")
FULL = failure(422, "WRITE(CON)", "no space left on the output device")
UNREADABLE = failure(500, "READ(CON)", "standard input could not be read (closed or not readable)")
END = failure(501, "READ(CON)",
              "end of input: the input ended before the tool had read everything it needs")


def run_to(stdout_fd, data=FOUR, stdin=None, preexec=None):
    """Runs the tool with standard output on `stdout_fd`; returns the status
    and standard error."""
    p = subprocess.run([EXE], input=None if stdin is not None else data, stdin=stdin,
                       stdout=stdout_fd, stderr=subprocess.PIPE, preexec_fn=preexec,
                       timeout=60)
    return p.returncode, p.stderr


def file_contents(fd):
    os.lseek(fd, 0, os.SEEK_SET)
    chunks = []
    while chunk := os.read(fd, 65536):
        chunks.append(chunk)
    return b"".join(chunks)


class WriteFaults(unittest.TestCase):
    def test_sealed_memory_file_is_access_denied(self):
        # A memory file sealed against writing refuses every write with
        # EPERM: the first record's text ends the run with F6421.
        fd = os.memfd_create("treeagree-out", os.MFD_ALLOW_SEALING)
        try:
            fcntl.fcntl(fd, fcntl.F_ADD_SEALS, fcntl.F_SEAL_WRITE)
            self.assertEqual(run_to(fd), (1, DENIED))
            self.assertEqual(file_contents(fd), b"")
        finally:
            os.close(fd)

    def test_file_size_limit_at_every_byte(self):
        # Past the limit a write fails with EFBIG (the signal it would raise
        # is ignored). What fits is written; only refused record text ends
        # the run, refused line ends and the stop text are passed over.
        for limit in range(len(FOUR_OUT) + 1):
            with self.subTest(limit=limit), tempfile.TemporaryFile() as out:
                set_limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))  # noqa: E731
                status, err = run_to(out.fileno(), preexec=set_limit)
                fails = limit < VALUES_END
                self.assertEqual((status, err), (1, FULL) if fails else (0, b""))
                self.assertEqual(file_contents(out.fileno()), FOUR_OUT[:limit])

    def test_output_open_for_reading_only_is_ignored(self):
        with tempfile.NamedTemporaryFile() as f:
            fd = os.open(f.name, os.O_RDONLY)
            try:
                self.assertEqual(run_to(fd), (0, b""))
            finally:
                os.close(fd)


class ReadFaults(unittest.TestCase):
    def test_input_open_for_writing_only_cannot_be_read(self):
        fd = os.open(os.devnull, os.O_WRONLY)
        try:
            p = subprocess.run([EXE], stdin=fd, capture_output=True, timeout=60)
        finally:
            os.close(fd)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (1, b"", UNREADABLE))

    def test_dev_null_is_an_empty_input(self):
        with open(os.devnull, "rb") as null:
            p = subprocess.run([EXE], stdin=null, capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (1, b"", END))


def non_blocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


class NonBlockingPipes(unittest.TestCase):
    """Descriptors handed over in non-blocking mode: an empty input pipe or a
    full output pipe must make the tool wait, not fail or lose bytes."""

    def test_input_arriving_in_pieces(self):
        read_end, write_end = os.pipe()
        non_blocking(read_end)
        proc = subprocess.Popen([EXE], stdin=read_end, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        os.close(read_end)
        for i in range(0, len(FOUR), 7):
            os.write(write_end, FOUR[i:i + 7])
            time.sleep(0.002)  # leaves the pipe empty between the pieces
        os.close(write_end)
        out, err = proc.communicate(timeout=60)
        self.assertEqual((proc.returncode, out, err), (0, FOUR_OUT, b""))

    def full_pipe(self):
        read_end, write_end = os.pipe()
        non_blocking(write_end)
        filler = 0
        try:
            while True:
                filler += os.write(write_end, b"f" * 4096)
        except BlockingIOError:
            pass
        return read_end, write_end, filler

    def drain_later(self, read_end, into):
        def drain():
            time.sleep(0.2)  # the tool meets the full pipe first
            while chunk := os.read(read_end, 4096):
                into.append(chunk)
        reader = threading.Thread(target=drain)
        reader.start()
        return reader

    def test_output_to_a_full_pipe(self):
        read_end, write_end, filler = self.full_pipe()
        got = []
        reader = self.drain_later(read_end, got)
        proc = subprocess.Popen([EXE], stdin=subprocess.PIPE, stdout=write_end,
                                stderr=subprocess.PIPE)
        os.close(write_end)
        _, err = proc.communicate(FOUR, timeout=60)
        reader.join()
        os.close(read_end)
        out = b"".join(got)
        self.assertEqual((proc.returncode, err), (0, b""))
        self.assertEqual(out, b"f" * filler + FOUR_OUT)

    def test_failure_report_to_a_full_pipe(self):
        read_end, write_end, filler = self.full_pipe()
        got = []
        reader = self.drain_later(read_end, got)
        proc = subprocess.Popen([EXE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=write_end)
        os.close(write_end)
        out, _ = proc.communicate(b"", timeout=60)
        reader.join()
        os.close(read_end)
        self.assertEqual((proc.returncode, out), (1, b""))
        self.assertEqual(b"".join(got), b"f" * filler + END)


if __name__ == "__main__":
    EXE = sys.argv.pop(1)
    unittest.main()
