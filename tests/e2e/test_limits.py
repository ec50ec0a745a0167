#!/usr/bin/env python3
"""End-to-end runs of treeagree at and just past every fixed limit, and on
lines of a gigabyte.

Each case compares the exact bytes of standard output and standard error and
the exit status. The gigabyte lines are generated on the fly and streamed
through a pipe in pieces of a mebibyte, and the tool's peak resident memory
must stay within a mebibyte of a small run's: records are never stored.
"""
import decimal
import fcntl
import pathlib
import re
import struct
import subprocess
import sys
import termios
import threading
import time
import unittest

EXE = None
ROOT = pathlib.Path(__file__).resolve().parents[2]
FOUR = (ROOT / "examples" / "four.txt").read_bytes()
FOUR_OUT = (ROOT / "examples" / "four.out").read_bytes()

HEADING = b"\r\n          NPR     NER    GAMMA      TAU\r\n\r\n"
STOP = b"\r\n\r\nStop - Program terminated.\r\n\r\n"


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fixed(value):
    """The 9-column, 4-decimal field of a single-precision value in [-1, 1]:
    its exact value rounded half away from zero."""
    q = decimal.Decimal(f32(value)).quantize(decimal.Decimal("0.0001"),
                                              rounding=decimal.ROUND_HALF_UP)
    text = format(abs(q), "f")
    if text.startswith("0"):
        text = text[1:]
    if q < 0:
        text = "-" + text
    return text.rjust(9)


def report(npr, ner, n_pairs):
    d = n_pairs * (n_pairs - 1) // 2
    a = npr - 2 * ner
    gamma = f32(a / npr) if npr else 0.0
    tau = f32(a / d) if npr else 0.0
    line = f"{npr:14d}{ner:8d}"[1:] + fixed(gamma) + fixed(tau)
    return HEADING + line.encode() + STOP


def failure(letter, code, context, message):
    return f"\r\nrun-time error {letter}{6000 + code}: {context}\r\n- {message}\r\n".encode()


F6501 = failure("F", 501, "READ(CON)",
                "end of input: the input ended before the tool had read everything it needs")
F6101 = failure("F", 101, "READ(CON)", "integer field holds a character that is not allowed")
F6661 = failure("F", 661, "READ(CON)",
                "tree text longer than 200000 characters (195 records of 1024) without ';'")
F6662 = failure("F", 662, "READ(CON)", "tree has more than 100 internal nodes")


def lines(*records):
    return b"".join(r + b"\n" for r in records)


def language_list(names, terminate=True):
    records = [b"%5d   %s" % (i + 1, n) for i, n in enumerate(names)]
    return lines(*records, *([b"    0"] if terminate else []))


def matrix(rows, ignored=3, skipped=b" " * 7):
    """The ignored records, the rows (each a list of 7-column fields after
    the 7 skipped columns) and the record after them."""
    return lines(*[b""] * ignored, *[skipped + b"".join(r) for r in rows], b"")


def records_of(text):
    """Tree text cut into records of 1024 characters, the last one shorter."""
    return lines(*[text[i:i + 1024] for i in range(0, len(text), 1024)])


# Three languages with the matrix 1.00; 2.00, 3.00: the tree decides the
# signs of the result.
def three(first=b"A"):
    return language_list([first, b"B", b"C"]) + matrix([[b"   1.00"], [b"   2.00", b"   3.00"]])


ABC = three()
ABC_AGAINST_TREE = report(3, 2, 3)  # tree distances 7, 9, 6 (or 102, 104, 6)
ABC_WITH_TREE = report(3, 0, 3)  # tree distances rising with the matrix


def run(data, timeout=600):
    p = subprocess.run([EXE], input=data, capture_output=True, timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def run_paused(head, tail):
    """Runs the tool with standard input fed through a pipe: first the byte
    strings of `head`, then, once the tool has read them all and waits for
    more, those of `tail`. Returns the status, the outputs and the peak
    resident set of the tool's own image in KiB, as it stands at that pause.

    The peak is taken from /proc (VmHWM) rather than from the rusage of the
    child, which also counts the pages of the Python process it was forked
    from."""
    proc = subprocess.Popen([EXE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    outputs = {}

    def drain(name, stream):
        with stream:
            outputs[name] = stream.read()

    readers = [threading.Thread(target=drain, args=(n, s))
               for n, s in (("out", proc.stdout), ("err", proc.stderr))]
    for r in readers:
        r.start()
    peak = None
    try:
        for piece in head:
            proc.stdin.write(piece)
        proc.stdin.flush()
        peak = peak_after_reading(proc, proc.stdin.fileno())
        for piece in tail:
            proc.stdin.write(piece)
        proc.stdin.close()
    except BrokenPipeError:
        pass  # the tool stopped reading: what it did is in its outputs
    for r in readers:
        r.join()
    proc.wait(timeout=600)
    return proc.returncode, outputs["out"], outputs["err"], peak


def peak_after_reading(proc, pipe):
    """Waits until the pipe is empty and the tool sleeps (in its read), then
    returns its VmHWM in KiB; None when it ended first."""
    while proc.poll() is None:
        unread = struct.unpack("i", fcntl.ioctl(pipe, termios.FIONREAD, b"\0" * 4))[0]
        try:
            with open(f"/proc/{proc.pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{proc.pid}/status") as f:
                hwm = int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))
        except (FileNotFoundError, ProcessLookupError, AttributeError):
            return None
        if unread == 0 and state == "S":
            return hwm
        time.sleep(0.01)
    return None


GIB = 1 << 30
MIB = 1 << 20


def gigabyte(block=b"(A:1,B;2):0.5,  ;x#"):
    """A gigabyte without a line end, a mebibyte at a time."""
    piece = (block * (MIB // len(block) + 1))[:MIB]
    for _ in range(GIB // MIB):
        yield piece


class GigabyteLines(unittest.TestCase):
    def test_streamed_in_constant_memory(self):
        four = FOUR.split(b"\n")
        tree_start = b"((A:1." + b"0" * 1018  # 1024 characters, no ';'
        cases = [
            # (name, input before the gigabyte, input after it)
            ("a list record", b"    1   A         ", b"\n" + b"\n".join(four[1:])),
            ("a matrix row", b"\n".join(four[:8]) + b"\n          0.30",
             b"\n" + b"\n".join(four[9:])),
            # The tree record keeps its first 1024 characters; the ';' in the
            # discarded rest is never seen, and the next line goes on with
            # the text.
            ("a tree record", b"\n".join(four[:12]) + b"\n" + tree_start,
             b"\n0,B:2.0):0.5,(C:1.0,D:3.0):1.0);\n"),
        ]
        # The peak is read while the tool waits for more input: the small run
        # waits before its tree, the big ones right after their gigabyte.
        tree_at = FOUR.index(b"((")
        small = run_paused([FOUR[:tree_at]], [FOUR[tree_at:]])
        self.assertEqual(small[:3], (0, FOUR_OUT, b""))
        self.assertIsNotNone(small[3])
        for name, before, after in cases:
            with self.subTest(name):
                status, out, err, peak = run_paused([before, *gigabyte()], [after])
                self.assertEqual((status, out, err), (0, FOUR_OUT, b""))
                self.assertIsNotNone(peak)
                self.assertLessEqual(peak - small[3], 1024,
                                     f"peak {peak} KiB against {small[3]} KiB for a small run")


def hundred_languages(after_names=(), ignored=3):
    """100 languages L001 .. L100 on a star tree with LEAFLEN(i) = i, so the
    tree distance of (I, J) is I + J; the matrix holds (I + J) / 100. Every
    pair of pairs is concordant unless the two sums are equal. The skipped
    columns of each row hold a label that is no integer field."""
    names = [b"L%03d" % i for i in range(1, 101)]
    rows = [[b"%7d" % (i + j) for j in range(1, i)] for i in range(2, 101)]
    tree = b"(" + b",".join(b"L%03d:%d" % (i, i) for i in range(1, 101)) + b");"
    return (language_list(names, terminate=False) + lines(*after_names)
            + matrix(rows, ignored, skipped=b" ROW   ") + lines(tree))


def hundred_languages_report():
    sums = {}
    for i in range(2, 101):
        for j in range(1, i):
            sums[i + j] = sums.get(i + j, 0) + 1
    n_pairs = 4950
    ties = sum(c * (c - 1) // 2 for c in sums.values())
    return report(n_pairs * (n_pairs - 1) // 2 - ties, 0, n_pairs)


def tree_of_records(count, semicolon=True):
    """Four languages and a tree whose text fills `count` records: the first
    branch length runs on in zeros, which add nothing."""
    rest = b"0,B:2.0):0.5,(C:1.0,D:3.0):1.0)" + (b";" if semicolon else b"")
    text = b"((A:1." + b"0" * (1024 * count - 6 - len(rest)) + rest
    assert len(text) == 1024 * count
    return FOUR[:FOUR.index(b"((")] + records_of(text)


def chain(nodes):
    """A at the root, B and C under a chain of `nodes` - 1 further nodes;
    every node below the root has length 1."""
    return ABC + lines(b"(A:1," + b"(" * (nodes - 1) + b"B:2,C:4" + b"):1" * (nodes - 1) + b");")


def siblings(nodes):
    """The root and `nodes` - 1 nodes below it: A, B and C in the first three,
    a leaf of no language in each of the others."""
    inner = b"(A:1):1,(B:2):1,(C:4):1," + b"(X:0):1," * (nodes - 4)
    return ABC + lines(b"(" + inner + b");")


def long_name(name, first=b"A"):
    return three(first) + records_of(b"(" + name + b":5,B:2,C:4);")


class Capacities(unittest.TestCase):
    def test_at_and_past_every_limit(self):
        cases = [
            # (name, input, status, stdout, stderr)
            ("100 languages, no terminating record", hundred_languages(), 0,
             hundred_languages_report(), b""),
            ("a 101st list record is the first ignored record",
             hundred_languages([b"  101   Extra"], ignored=2), 0, hundred_languages_report(),
             b""),
            # A terminating record after 100 names shifts the later records
            # by one: the last matrix row is read as the record after the
            # matrix, and its label is no integer.
            ("100 languages and a terminating record", hundred_languages([b"    0"]), 1, b"",
             F6101),
            ("tree text of 1 record", tree_of_records(1), 0, FOUR_OUT, b""),
            ("tree text of 195 records", tree_of_records(195), 0, FOUR_OUT, b""),
            ("195 records without ';', then the end", tree_of_records(195, False), 1, b"",
             F6501),
            ("a 196th record", tree_of_records(195, False) + b";\n", 1, b"", F6661),
            ("100 nested internal nodes", chain(100), 0, ABC_AGAINST_TREE, b""),
            ("101 nested internal nodes", chain(101), 1, b"", F6662),
            ("100 internal nodes side by side", siblings(100), 0, ABC_WITH_TREE, b""),
            ("101 internal nodes side by side", siblings(101), 1, b"", F6662),
            # A list name is cut to 10 characters.
            ("a list name of 11 characters, the leaf its first 10",
             long_name(b"ABCDEFGHIJ", first=b"ABCDEFGHIJK"), 0, ABC_AGAINST_TREE, b""),
            ("a list name of 11 characters, the leaf all 11",
             long_name(b"ABCDEFGHIJK", first=b"ABCDEFGHIJK"), 0, ABC_WITH_TREE, b""),
            # A leaf name is A padded with blanks; the tail of a name longer
            # than the 100 characters of a slot must be blank to match.
            ("a name of 100 characters", long_name(b"A" + b" " * 99), 0, ABC_AGAINST_TREE, b""),
            ("a name of 101 characters", long_name(b"A" + b" " * 100), 0, ABC_AGAINST_TREE,
             b""),
            ("a name of 100 characters, the last no blank", long_name(b"A" + b" " * 98 + b"x"),
             0, ABC_WITH_TREE, b""),
            ("a name of 101 characters, the last no blank", long_name(b"A" + b" " * 99 + b"x"),
             0, ABC_WITH_TREE, b""),
            ("a name across two records", long_name(b"A" + b" " * 1500), 0, ABC_AGAINST_TREE,
             b""),
            # The largest texts the parser can meet, scanned once each: one
            # name of almost 200000 characters, and 49000 leaves.
            ("a name of 199000 characters", long_name(b"A" + b" " * 199000), 0,
             ABC_AGAINST_TREE, b""),
            ("49000 leaves", ABC + records_of(b"(" + b"A:5,B:2,C:4," * 16333 + b"C:4);"), 0,
             ABC_AGAINST_TREE, b""),
            ("49000 stray closes", ABC + records_of(b"(A:5,B:2,C:4" + b"):1" * 49000 + b";"),
             0, ABC_AGAINST_TREE, b""),
        ]
        for name, data, status, out, err in cases:
            with self.subTest(name):
                self.assertEqual(run(data), (status, out, err))


if __name__ == "__main__":
    EXE = sys.argv.pop(1)
    unittest.main()
