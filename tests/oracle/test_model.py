#!/usr/bin/env python3
"""Self-checks of the reference model against hand-worked cases.

Run: python3 tests/oracle/test_model.py
"""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import treeagree_model as m  # noqa: E402


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def fbits(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


def list_record(number, name):
    return (b" " + number.rjust(4) + b"   " + name + b"\n")


def make_input(names, rows, tree, eol=b"\n"):
    out = b""
    for k, name in enumerate(names, 1):
        out += b" " + str(k).encode().rjust(4) + b"   " + name + eol
    out += b"    0" + eol
    out += eol * 3
    for row in rows:
        out += b" " * 7 + b"".join(v.rjust(7) for v in row) + eol
    out += eol
    out += tree + eol
    return out


FOUR_INPUT = make_input(
    [b"A", b"B", b"C", b"D"],
    [[b"0.30"], [b"0.50", b"0.60"], [b"0.55", b"0.70", b"0.60"]],
    b"((A:1.0,B:2.0):0.5,(C:1.0,D:3.0):1.0);")

HEAD39 = b" " * 10 + b"NPR" + b" " * 5 + b"NER" + b" " * 4 + b"GAMMA" + b" " * 6 + b"TAU"


def values_line(npr, ner, gamma, tau):
    return npr.rjust(13) + ner.rjust(8) + gamma.rjust(9) + tau.rjust(9)


def full_output(line4):
    return (b"\r\n" + HEAD39 + b"\r\n\r\n" + line4 + b"\r\n\r\n"
            + b"Stop - Program terminated.\r\n\r\n")


class Reader(m.RecordReader):
    pass


def reader_on(line):
    r = m.RecordReader(line)
    r.next_record()
    return r


def failure_code(fn, *args):
    try:
        fn(*args)
    except m.RunFailure as f:
        return f.kind, f.code
    return None


class WholeRuns(unittest.TestCase):
    def test_four_languages(self):
        out, err, status = m.run(FOUR_INPUT)
        expected = full_output(
            b" " * 11 + b"14" + b" " * 7 + b"2" + b" " * 4 + b".7143" + b" " * 4 + b".6667")
        self.assertEqual(out, expected)
        self.assertEqual(err, b"")
        self.assertEqual(status, 0)

    def test_crlf_same_as_lf(self):
        crlf = FOUR_INPUT.replace(b"\n", b"\r\n")
        self.assertEqual(m.run(crlf), m.run(FOUR_INPUT))

    def test_empty_input(self):
        out, err, status = m.run(b"")
        self.assertEqual(out, b"")
        self.assertEqual(err, b"\r\nrun-time error F6501: READ(CON)\r\n- "
                         + m.READ_MESSAGES[501].encode() + b"\r\n")
        self.assertEqual(status, 1)

    def test_end_inside_matrix(self):
        cut = FOUR_INPUT[:FOUR_INPUT.index(b"0.50") + 2]
        out, err, status = m.run(cut[:cut.rindex(b"\n") + 1])
        self.assertEqual((out, status), (b"", 1))
        self.assertIn(b"F6501", err)

    def test_zero_languages(self):
        out, err, status = m.run(b"\n\n\n\n\n;\n")
        self.assertEqual(out, full_output(values_line(b"0", b"0", b".0000", b".0000")))
        self.assertEqual(status, 0)

    def test_overflow_in_agreement(self):
        data = make_input([b"A", b"B", b"C"], [[b"0"], [b"0", b"3E38"]],
                          b"(A:1,B:4" + b"0" * 38 + b",C:0);")
        # B's length overflows in the parse: nothing on standard output.
        out, err, status = m.run(data)
        self.assertEqual((out, status), (b"", 1))
        self.assertEqual(err, b"\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n")
        data = make_input([b"A", b"B", b"C"], [[b"0"], [b"-3.E38", b"3.0E38"]],
                          b"(A:1,B:2,C:3" + b"0" * 37 + b");")
        out, err, status = m.run(data)
        self.assertEqual(out, b"\r\n" + HEAD39 + b"\r\n\r\n")
        self.assertEqual(status, 1)
        self.assertIn(b"M6104", err)

    def test_gamma_halfway(self):
        self.assertEqual(m.format_fixed(m.f32(33 / 64), 9, 4), b"    .5156")
        self.assertEqual(m.format_fixed(m.f32(2 / 64), 9, 4), b"    .0313")
        self.assertEqual(m.format_fixed(m.f32(-2 / 64), 9, 4), b"   -.0313")
        self.assertEqual(m.format_fixed(m.f32(2 / 2016), 9, 4), b"    .0010")


class Tenths(unittest.TestCase):
    def test_bit_table(self):
        table = {1: 0x3DCCCCCD, 2: 0x3C23D70B, 3: 0x3A83126F, 4: 0x38D1B719,
                 5: 0x3727C5AE, 6: 0x358637BF}
        for k, b in table.items():
            self.assertEqual(bits(m.tenth_power(k)), b, k)

    def test_tail(self):
        self.assertEqual(m.tenth_power(46), 0.0)
        self.assertEqual(m.tenth_power(200), 0.0)
        self.assertNotEqual(m.tenth_power(38), 0.0)
        self.assertLess(m.tenth_power(38), 1.1754943508222875e-38)


class BranchLengths(unittest.TestCase):
    def check(self, text, value_bits_or_value, pos_after):
        t = b"\x00" + text
        v, pos = m.read_branch_length(t, len(text), 1)
        if isinstance(value_bits_or_value, int) and value_bits_or_value > 1000:
            self.assertEqual(bits(v), value_bits_or_value, text)
        else:
            self.assertEqual(v, value_bits_or_value, text)
        self.assertEqual(pos, pos_after, text)

    def test_table(self):
        self.check(b"0.1,", 0x3DCCCCCD, 3)
        self.check(b"12)", 12.0, 2)
        self.check(b"5;", 5.0, 1)
        self.check(b".5,", 0.5, 2)
        self.check(b"3.,", 3.0, 2)
        self.check(b",", 0.0, 0)
        self.check(b")", 0.0, 0)
        self.check(b"1.2.3", 0x3F99999A, 3)
        self.check(b"-0.5", 0.0, 0)
        self.check(b"1e-3", 1.0, 1)
        self.check(b"0.9,", 0x3F666667, 3)
        self.check(b"0.01,", 0x3C23D70B, 4)
        self.check(b"0.05,", 0x3D4CCCCE, 4)
        self.check(b"123", 123.0, 3)        # runs up to LAST

    def test_overflow(self):
        self.assertEqual(failure_code(m.read_branch_length, b"\x001" + b"0" * 39, 40, 1),
                         ('M', 104))


class Names(unittest.TestCase):
    NAMES = [b"Anabel    ", b"Ana       ", b"Bel       "]

    def test_table(self):
        cases = [(b"Ana", 1), (b"Anab", 1), (b"Anabel", 1), (b"Ana ", 2), (b"Bel", 3),
                 (b"B", 3), (b"", 1), (b"Anabelle", 4), (b"ana", 4), (b" Ana", 4),
                 (b"Ana" + b" " * 200, 2)]
        for name, want in cases:
            text = b"\x00" + name + b":1"
            got, pos = m.find_language(text, len(text) - 1, self.NAMES, 1)
            self.assertEqual(got, want, name)
            self.assertEqual(pos, len(name) + 1, name)

    def test_worked_tree(self):
        idx = m.parse_tree(b"(Ana:0.05,Ana :0.9,(Bel:1,B:2):0.01);", self.NAMES)
        self.assertEqual(idx.anc[1], (1,))
        self.assertEqual(bits(idx.leaflen[1]), 0x3D4CCCCE)
        self.assertEqual(idx.anc[2], (1,))
        self.assertEqual(bits(idx.leaflen[2]), 0x3F666667)
        self.assertEqual(idx.anc[3], (1, 2))
        self.assertEqual(idx.leaflen[3], 2.0)
        self.assertEqual(bits(idx.nodelen[2]), 0x3C23D70B)
        self.assertEqual(idx.nodelen[1], 0.0)


class Trees(unittest.TestCase):
    def test_second_example(self):
        names = [n.ljust(10) for n in (b"A", b"B", b"C", b"D", b"E")]
        idx = m.parse_tree(b"((A:1,B:2):0.5,(C:1,X:4),D:3):0.25;", names)
        self.assertEqual(idx.anc[1], (1, 2))
        self.assertEqual(idx.anc[3], (1, 3))
        self.assertEqual(idx.anc[4], (1,))
        self.assertEqual(idx.anc[5], ())
        self.assertEqual(idx.nodelen[1], 0.25)
        self.assertEqual(idx.nodelen[2], 0.5)
        self.assertEqual(idx.nodelen[3], 0.0)
        self.assertEqual(idx.leaflen[4], 3.0)

    def test_close_then_semicolon(self):
        names = [b"A".ljust(10), b"B".ljust(10)]
        idx = m.parse_tree(b"((A:1.0,B:2.0);", names)
        self.assertEqual(idx.anc[1], (1, 2))
        self.assertEqual(idx.nodelen[1:3], [0.0, 0.0])

    def test_path_sums_in_order(self):
        names = [b"A".ljust(10), b"B".ljust(10)]
        idx = m.parse_tree(b"(A:16777216,(B:1):1);", names)
        md, td = m.build_pair_series(2, {2: [0.0]}, idx)
        self.assertEqual(td, [16777216.0])

    def test_pair_series_example(self):
        names = [n.ljust(10) for n in (b"A", b"B", b"C", b"D")]
        idx = m.parse_tree(b"((A:1.0,B:2.0):0.5,(C:1.0,D:3.0):1.0);", names)
        md, td = m.build_pair_series(4, {2: [0.3], 3: [0.5, 0.6], 4: [0.55, 0.7, 0.6]}, idx)
        self.assertEqual(td, [3.0, 3.5, 4.5, 5.5, 6.5, 4.0])

    def test_too_many_nodes(self):
        self.assertEqual(failure_code(m.parse_tree, b"(" * 101 + b";", []), ('F', 662))
        m.parse_tree(b"(" * 100 + b";", [])


class Agreement(unittest.TestCase):
    def f(self, x):
        return m.f32(float(x))

    def test_tie_edges(self):
        f = self.f
        self.assertEqual(m.compute_agreement([f(0.0), f(0.01)], [f(0.0), f(0.01)])[:2], (0, 0))
        self.assertEqual(m.compute_agreement([f(0.0), f(0.01)], [f(0.01), f(0.0)])[:2], (0, 0))
        self.assertEqual(m.compute_agreement([f(0.0), f(0.04)], [f(0.0026), f(0.0001)]),
                         (1, 1, -1.0, -1.0))
        self.assertEqual(m.compute_agreement([f(0.0), f(0.04)], [f(0.0001), f(0.0026)]),
                         (0, 0, 0.0, 0.0))

    def test_monotone(self):
        xs = [float(k) for k in range(1, 11)]
        self.assertEqual(m.compute_agreement(xs, xs), (45, 0, 1.0, 1.0))
        self.assertEqual(m.compute_agreement(xs, xs[::-1]), (45, 45, -1.0, -1.0))

    def test_worked(self):
        f = self.f
        md = [f(x) for x in (0.30, 0.50, 0.60, 0.55, 0.70, 0.60)]
        td = [3.0, 3.5, 4.5, 5.5, 6.5, 4.0]
        npr, ner, g, t = m.compute_agreement(md, td)
        self.assertEqual((npr, ner), (14, 2))
        self.assertEqual(g, m.f32(10 / 14))
        self.assertEqual(t, m.f32(10 / 15))


class Fields(unittest.TestCase):
    def integer(self, text):
        r = reader_on(b" " + text)
        r.skip_columns(1)
        return r.read_integer(4)

    def test_integers(self):
        for text, want in [(b"  12", 12), (b" 012", 12), (b"12  ", 12), (b" 1 2", 12),
                           (b"  -3", -3), (b"  + ", 0), (b" #1F", 31),
                           (b"", 0), (b"   7", 7)]:
            self.assertEqual(self.integer(text), want, text)
        self.assertEqual(failure_code(self.integer, b" 1.0"), ('F', 101))
        self.assertEqual(m.decode_integer(b"2#101"), 5)
        self.assertEqual(m.decode_integer(b"-#80000000"), -2147483648)
        self.assertEqual(failure_code(m.decode_integer, b"#80000000"), ('F', 100))
        self.assertEqual(failure_code(m.decode_integer, b"1#0"), ('F', 303))
        self.assertEqual(failure_code(m.decode_integer, b"2#1#"), ('F', 302))
        self.assertEqual(failure_code(m.decode_integer, b"2#12"), ('F', 101))
        self.assertEqual(failure_code(m.decode_integer, b"99999999999x"), ('F', 101))
        self.assertEqual(m.decode_integer(b"12\x00x"), 12)

    def test_list_record_comma(self):
        r = reader_on(b" 5,   ABCDEFGHIJ")
        r.skip_columns(1)
        self.assertEqual(r.read_integer(4), 5)
        r.skip_columns(3)
        self.assertEqual(r.read_chars(10), b"ABCDEFGHIJ")

    def real(self, text):
        r = reader_on(text)
        return r.read_real(7, 2)

    def test_reals(self):
        f = m.f32
        for text, want in [(b"   1234", f(12.34)), (b"  0.5  ", 0.5), (b"    -15", f(-0.15)),
                           (b"  1.5E2", 150.0), (b"  1.5-3", f(0.0015)), (b"   15E2", 15.0),
                           (b"      -", 0.0), (b"       ", 0.0), (b"\n", 0.0)]:
            self.assertEqual(self.real(text), want, text)
        self.assertEqual(bits(self.real(b"      -")), 0x80000000)
        self.assertEqual(bits(self.real(b"   1234")), bits(fbits(0x414570A4)))
        self.assertEqual(failure_code(self.real, b"   12x5"), ('F', 103))
        self.assertEqual(failure_code(self.real, b"1.0E+39"), ('F', 104))
        self.assertEqual(failure_code(self.real, b"1E999"), ('F', 102))
        self.assertEqual(failure_code(self.real, b"1\x00"), ('F', 103))
        self.assertEqual(failure_code(self.real, b"  1\x1a"), ('F', 501))

    def test_row_with_commas(self):
        r = reader_on(b"       1.5,2.25,3")
        r.skip_columns(7)
        got = [r.read_real(7, 2) for _ in range(5)]
        self.assertEqual(got, [1.5, 2.25, m.f32(0.03), 0.0, 0.0])


class Writer(unittest.TestCase):
    def test_fixed_table(self):
        table = [(0.0, b"    .0000"), (0.5, b"    .5000"), (-0.5, b"   -.5000"),
                 (1.0, b"   1.0000"), (-1.0, b"  -1.0000"), (0.71428573, b"    .7143"),
                 (0.03125, b"    .0313"), (0.99996, b"   1.0000"),
                 (0.0009920635, b"    .0010"), (-0.00004, b"    .0000"),
                 (-0.0, b"    .0000"), (1000.0, b"1000.0000"), (100000.0, b"*********")]
        for value, want in table:
            self.assertEqual(m.format_fixed(m.f32(value), 9, 4), want, value)

    def test_integers(self):
        self.assertEqual(m.format_integer(-2147483648, 14), b"   -2147483648")
        self.assertEqual(m.format_integer(-2147483648, 8), b"********")
        self.assertEqual(m.format_integer(12248775, 8), b"12248775")

    def test_records(self):
        w = m.RecordWriter()
        w.end_record()
        w.put_text(b" AB")
        w.end_record()
        w.end_record()
        w.end_line()
        w.finish_at_exit()
        self.assertEqual(bytes(w.out), b"\r\nAB\r\n\r\n\r\n")
        w = m.RecordWriter()
        w.end_record()
        w.put_text(b"1X")
        w.end_record()
        self.assertEqual(bytes(w.out), b"\r\n\x0c\r \rX")


if __name__ == "__main__":
    unittest.main()
