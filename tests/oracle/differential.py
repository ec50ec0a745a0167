#!/usr/bin/env python3
"""Differential test: the treeagree executable against the Python model.

    python3 tests/oracle/differential.py EXE [--count N] [--seed S]
                                            [--max-languages M] [--keep-going]

Generates inputs (well-formed runs with varied layouts, odd trees, and
hostile bytes), runs EXE and the model (treeagree_model.run) on each and
compares standard output, standard error and the exit status byte for byte.
Each mismatch is shrunk to a small reproducer, saved under /tmp, and the
first few are printed.  Exit status 1 when any case differs.
"""

import argparse
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import treeagree_model as model  # noqa: E402

NAME_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'."
LINE_END_CHOICES = (b"\n", b"\r\n")


# ---------------------------------------------------------------------------
# Pieces of a valid input
# ---------------------------------------------------------------------------

def gen_names(rng, n):
    names = []
    while len(names) < n:
        style = rng.random()
        if names and style < 0.25:
            # A prefix or an extension of an earlier name.
            base = rng.choice(names).rstrip(b" ")
            if base and rng.random() < 0.5:
                name = base[:rng.randint(1, len(base))]
            else:
                name = base + "".join(rng.choice(NAME_ALPHABET)
                                      for _ in range(rng.randint(1, 3))).encode()
        elif style < 0.35:
            # Long names: only ten characters are kept.
            name = "".join(rng.choice(NAME_ALPHABET) for _ in range(rng.randint(10, 16))).encode()
        elif style < 0.42:
            # Embedded or leading blanks.
            a = "".join(rng.choice(NAME_ALPHABET) for _ in range(rng.randint(1, 4)))
            b = "".join(rng.choice(NAME_ALPHABET) for _ in range(rng.randint(0, 4)))
            name = (rng.choice(["", " "]) + a + " " + b).encode()
        elif style < 0.44:
            name = b""
        else:
            name = "".join(rng.choice(NAME_ALPHABET) for _ in range(rng.randint(1, 8))).encode()
        names.append(name)
    return names


def gen_language_number(rng, k):
    r = rng.random()
    if r < 0.7:
        return str(k).encode().rjust(4)
    choices = [b"   5", b"  -1", b"  99", b" +12", b"#1F ", b"2#11", b" 1 2",
               b"36#z", b"-#A ", b"8#77", b"  7,", b"9999", str(k).encode().ljust(4)]
    return rng.choice(choices)


def fmt_matrix_value(rng, hundredths):
    """A field of 7 columns (or fewer, ending in a comma) giving hundredths/100."""
    neg = hundredths < 0
    a = abs(hundredths)
    sign = "-" if neg else ""
    r = rng.random()
    if r < 0.35:
        text = "%s%d.%02d" % (sign, a // 100, a % 100)
    elif r < 0.55:
        text = "%s%d" % (sign, a)                       # implied decimals
    elif r < 0.62:
        text = "%s.%02d" % (sign, a % 100) if a < 100 else "%s%d.%02d" % (sign, a // 100, a % 100)
    elif r < 0.70:
        text = "%s%dE-2" % (sign, a) if len(str(a)) <= 3 else "%s%d" % (sign, a)
    elif r < 0.76:
        text = "%s%d-2" % (sign, a) if len(str(a)) <= 3 else "%s%d" % (sign, a)
    elif r < 0.82:
        text = "%s%d.%02dd0" % (sign, a // 100, a % 100) if a < 1000 else "%s%d" % (sign, a)
    elif r < 0.88:
        text = "%s%d.%02d" % (sign, a // 100, a % 100)
        if len(text) < 7:
            return text.encode() + b","             # a comma ends the field early
    else:
        text = "%s%d.%02d" % (sign, a // 100, a % 100)
        if len(text) <= 5:
            text = text.replace(".", " .", 1)       # blanks inside the field
    if len(text) > 7:
        text = "%s%d" % (sign, a)
    text = text[:7]
    if rng.random() < 0.2:
        return text.encode().ljust(7)
    return text.encode().rjust(7)


def gen_matrix_rows(rng, nlang, mode):
    rows = []
    for i in range(2, nlang + 1):
        prefix = rng.choice([b"       ", b"%7d" % i, b" row %2d" % (i % 100), b"\x1a\x00abcde"[:7].ljust(7)])
        if rng.random() < 0.9:
            prefix = b" " * 7
        fields = []
        for k in range(i - 1):
            if mode == "tiny":
                v = rng.choice([0, 1, 2, 3, 4, 5, 1, 1])
            elif mode == "ties":
                v = rng.choice([0, 50, 50, 100])
            else:
                v = rng.randint(-20, 300) if rng.random() < 0.2 else rng.randint(0, 120)
            if rng.random() < 0.03:
                fields.append(b"       ")
            else:
                fields.append(fmt_matrix_value(rng, v))
        row = prefix + b"".join(fields)
        if rng.random() < 0.05 and fields:
            row = row[:rng.randint(0, len(row))]       # short row
        if rng.random() < 0.05:
            row += b"   999"                          # ignored extra columns
        rows.append(row)
    return rows


def gen_length(rng, mode):
    r = rng.random()
    if mode == "tiny":
        return rng.choice([b"0.0001", b"0.0026", b"0.0025", b"0.005", b"0.01", b"0.004",
                           b"0.02", b"0", b"0.0001"])
    if r < 0.3:
        return str(rng.randint(0, 9)).encode()
    if r < 0.7:
        return ("%d.%d" % (rng.randint(0, 3), rng.randint(0, 99))).encode()
    if r < 0.78:
        return ("0.%02d" % rng.randint(0, 99)).encode()
    if r < 0.82:
        return b""
    if r < 0.86:
        return (".%d" % rng.randint(0, 9)).encode()
    if r < 0.89:
        return ("%d." % rng.randint(0, 9)).encode()
    if r < 0.92:
        return ("%d.%s" % (rng.randint(0, 99), "".join(rng.choice("0123456789")
                                                       for _ in range(rng.randint(5, 50))))).encode()
    if r < 0.94:
        return ("1" * rng.randint(9, 20)).encode()
    if r < 0.96:
        return b"16777216"
    return ("%d.%d" % (rng.randint(0, 100), rng.randint(0, 9999))).encode()


def leaf_label(rng, names, idx):
    """A leaf name text that refers to language idx (0-based) in various ways."""
    name = names[idx][:10]
    stripped = name.rstrip(b" ")
    r = rng.random()
    if r < 0.6 or not stripped:
        return name if rng.random() < 0.3 else stripped
    if r < 0.75:
        return stripped[:rng.randint(1, len(stripped))]    # a prefix
    if r < 0.85:
        return name.ljust(10) + b" " * rng.randint(0, 3)   # blank-padded
    if r < 0.92 and len(names[idx]) > 10:
        return names[idx]                                  # over-long name
    return stripped + b" "


def gen_tree(rng, names, mode, odd):
    """Random nested tree text ending in ';'."""
    n = len(names)
    leaves = list(range(n))
    rng.shuffle(leaves)
    if n and rng.random() < 0.3:
        leaves = leaves[:rng.randint(1, n)]
    labels = [leaf_label(rng, names, k) for k in leaves]
    extra = rng.randint(0, 2) if rng.random() < 0.3 else 0
    for _ in range(extra):
        labels.insert(rng.randint(0, len(labels)),
                      "".join(rng.choice(NAME_ALPHABET) for _ in range(rng.randint(1, 6))).encode())
    if rng.random() < 0.1 and labels:
        labels.append(labels[0])                           # a repeated leaf

    budget = [100]

    def build(items, top):
        if len(items) == 1 and not top:
            return items[0] + b":" + gen_length(rng, mode)
        if budget[0] <= 0:
            return b",".join(it + b":" + gen_length(rng, mode) for it in items)
        budget[0] -= 1
        k = min(len(items), rng.choice([2, 2, 2, 3, 4]))
        cuts = sorted(rng.sample(range(1, len(items)), k - 1)) if len(items) > 1 else []
        groups = []
        prev = 0
        for c in cuts + [len(items)]:
            groups.append(items[prev:c])
            prev = c
        inner = b",".join(build(g, False) for g in groups if g)
        text = b"(" + inner + b")"
        if not top:
            text += b":" + gen_length(rng, mode)
        return text

    if not labels:
        body = b"()" if rng.random() < 0.5 else b""
    elif len(labels) == 1:
        body = b"(" + labels[0] + b":" + gen_length(rng, mode) + b")"
    else:
        body = build(labels, True)
    if rng.random() < 0.15:
        body += b":" + gen_length(rng, mode)                # a root length
    if rng.random() < 0.05:
        body = body[1:-1] if body.startswith(b"(") else body  # leaves outside parentheses
    text = body + b";"
    if odd:
        text = mutate_tree(rng, text, names)
    return text


def mutate_tree(rng, text, names):
    t = bytearray(text)
    for _ in range(rng.randint(1, 3)):
        r = rng.random()
        p = rng.randint(0, max(0, len(t) - 1))
        if r < 0.15:
            t[p:p] = b")"
        elif r < 0.25:
            t[p:p] = b"("
        elif r < 0.35:
            t[p:p] = b"))"
        elif r < 0.42:
            t[p:p] = b"),"
        elif r < 0.5:
            t[p:p] = b";"
        elif r < 0.56:
            t[p:p] = b"-0.5"
        elif r < 0.62:
            t[p:p] = b"1e-3"
        elif r < 0.68 and len(t) > 1:
            del t[p]
        elif r < 0.72:
            t[p:p] = b" "
        elif r < 0.76:
            t[p:p] = b":"
        elif r < 0.8:
            t[p:p] = b"\t"
        elif r < 0.84:
            t[p:p] = b":,"
        elif r < 0.88:
            t[p:p] = b"1.2.3"
        elif r < 0.92:
            t = t.replace(b";", b"", 1)                    # no ';' at all
            t += b"A:1"
        elif r < 0.96:
            t[p:p] = b"(" * rng.randint(1, 5) + b"X:1" + b")" * rng.randint(0, 6)
        else:
            t = t.replace(b";", b"")[:-1] + b";"           # last length cut
    return bytes(t)


def split_tree(rng, text, eol):
    """Cut the tree text into lines: exact 1024-character records normally."""
    if len(text) <= 1024 and rng.random() < 0.9:
        lines = [text]
    else:
        lines = [text[k:k + 1024] for k in range(0, len(text), 1024)]
        if rng.random() < 0.1 and len(text) > 10:
            cut = rng.randint(1, len(text) - 1)
            lines = [text[:cut], text[cut:]]               # a short first line
    return b"".join(line + eol for line in lines)


def pad_tree_to_records(rng, text, records):
    """Stretch a tree over several records by padding names with blanks."""
    # Blanks after a name before the ':' still match the slot's blanks.
    out = bytearray(text)
    target = 1024 * (records - 1) + rng.randint(1, 1000)
    if len(out) >= target:
        return bytes(out)
    # Insert the padding in the first leaf name.
    p = out.find(b":")
    if p < 0:
        return bytes(out)
    pad = target - len(out)
    return bytes(out[:p] + b" " * pad + out[p:])


def gen_valid(rng, max_languages, mode=None, odd=False):
    r = rng.random()
    if r < 0.06:
        nlang = rng.randint(0, 2)
    elif r < 0.85:
        nlang = rng.randint(3, min(12, max_languages))
    elif r < 0.96:
        nlang = rng.randint(3, min(40, max_languages))
    else:
        nlang = rng.randint(3, max_languages)
    nlang = max(0, min(nlang, max_languages))
    if mode is None:
        mode = rng.choice(["normal"] * 6 + ["tiny", "ties"])
    eol = rng.choice(LINE_END_CHOICES)
    mixed = rng.random() < 0.1
    names = gen_names(rng, nlang)

    def end():
        return rng.choice(LINE_END_CHOICES) if mixed else eol

    out = bytearray()
    for k, name in enumerate(names, 1):
        num = gen_language_number(rng, k)
        if num.strip() in (b"0", b"+0", b"-0"):
            num = b"   1"
        gap = rng.choice([b"   ", b"   ", b"   ", b"\t\t\t"]) if rng.random() < 0.05 else b"   "
        rec = b" " + num + gap + name
        if rng.random() < 0.05:
            rec += b"   trailing junk"
        out += rec + end()
    if nlang < 100 or rng.random() < 0.5:
        out += rng.choice([b"    0", b"", b"   +0", b"  -0 ", b"    0 end", b" 0   "]) + end()
    for _ in range(3):
        out += rng.choice([b"", b"", b"    1", b" 1234 ignored", b"   -7", b" #FF"]) + end()
    for row in gen_matrix_rows(rng, nlang, mode):
        out += row + end()
    out += rng.choice([b"", b"", b"    2", b" 9999 tree follows"]) + end()
    tree = gen_tree(rng, names, mode, odd)
    if rng.random() < 0.05 and not odd:
        tree = pad_tree_to_records(rng, tree, rng.randint(2, 4))
    out += split_tree(rng, tree, end())
    if rng.random() < 0.1:
        out += b"never read \x1a\x00\xff" + end()
    if rng.random() < 0.1 and out.endswith(b"\n"):
        out = out.rstrip(b"\r\n")                          # last line without LF
    return bytes(out)


# ---------------------------------------------------------------------------
# Hostile inputs
# ---------------------------------------------------------------------------

SPECIAL_BYTES = b"\x00\x1a\xff\x80\t\r\n,#.;:()+-eEdD0123456789 "


def gen_hostile(rng, max_languages):
    r = rng.random()
    base = gen_valid(rng, min(max_languages, 12), odd=rng.random() < 0.3)
    if r < 0.25:
        return base[:rng.randint(0, len(base))]            # truncated anywhere
    if r < 0.5:
        data = bytearray(base)
        for _ in range(rng.randint(1, 4)):
            p = rng.randint(0, len(data))
            op = rng.random()
            b = rng.choice(SPECIAL_BYTES) if rng.random() < 0.8 else rng.randint(0, 255)
            if op < 0.4 and p < len(data):
                data[p] = b
            elif op < 0.8:
                data[p:p] = bytes([b])
            elif p < len(data):
                del data[p]
        return bytes(data)
    if r < 0.55:
        n = rng.randint(0, 300)
        return bytes(rng.choice(SPECIAL_BYTES) if rng.random() < 0.7 else rng.randint(0, 255)
                     for _ in range(n))
    if r < 0.78:
        return gen_field_probe(rng)
    if r < 0.87:
        return gen_overflow_case(rng)
    if r < 0.94:
        return gen_node_limit_case(rng)
    return base.replace(b"\n", b"", rng.randint(1, 3))     # lines run together


def random_field_text(rng, width):
    kind = rng.random()
    pool = "0123456789+-.eEdD#,xQ aAfFzZ \t"
    if kind < 0.3:
        return rng.choice([b"9999999", b"1E99999", b"9.9E38", b"3.4E38", b"3.41E38", b"-1E-99",
                           b"1E-45", b"1.4E-43", b"-3.5E38", b"1D400", b"1e308", b"18E307",
                           b"1.8E308", b"-.", b"+.", b"-", b".", b"1.5-3", b"15E2", b"1,", b"-0",
                           b"1.E", b"E5", b".E5", b"1e+", b"++1", b"1..2", b"1.2.", b"\x001",
                           b"1\x00", b"1 \x1a", b"3.4028235E38", b"34028234E31",
                           b"340282346638528859811704183484516925440"[:7]])
    if kind < 0.55:
        return rng.choice([b"#1F", b"2#101", b"36#ZZ", b"37#1", b"1#1", b"0#1", b"#", b"-#",
                           b"#G", b"16#fF", b"2#12", b"#1#", b"2##", b"99#1", b"#-1", b"+#7F",
                           b"-2147483648", b"2147483647", b"2147483648", b"99999999999",
                           b"#80000000", b"-#80000000", b"#7FFFFFFF", b"#FFFFFFFF", b"1.0",
                           b"1-", b"+-1", b"1\x002", b"\x00x", b"\xff", b"12a", b"x#1", b"1x#"])
    return "".join(rng.choice(pool) for _ in range(rng.randint(0, width + 2))).encode()


def gen_field_probe(rng):
    """Valid surroundings with one odd numeric field."""
    nlang = rng.randint(2, 5)
    names = [b"L%d" % k for k in range(1, nlang + 1)]
    lines = []
    where = rng.choice(["list", "skip", "matrix", "d"])
    for k, name in enumerate(names, 1):
        num = str(k).encode().rjust(4)
        if where == "list" and k == nlang:
            num = random_field_text(rng, 4)
            if num.count(b"\n"):
                num = b"   1"
        lines.append(b" " + num + b"   " + name)
    lines.append(b"    0")
    for s in range(3):
        lines.append(b" " + random_field_text(rng, 4) if where == "skip" and s == 1 else b"")
    for i in range(2, nlang + 1):
        vals = [b"%7s" % (b"%d.%02d" % (rng.randint(0, 3), rng.randint(0, 99))) for _ in range(i - 1)]
        if where == "matrix" and i == nlang:
            vals[rng.randrange(len(vals))] = random_field_text(rng, 7)
        lines.append(b" " * 7 + b"".join(vals))
    lines.append(b" " + random_field_text(rng, 4) if where == "d" else b"")
    tree = b"(" + b",".join(b"%s:%d" % (n, rng.randint(0, 5)) for n in names) + b");"
    lines.append(tree)
    return b"\n".join(lines) + b"\n"


def simple_prefix(names, rows):
    lines = [b" " + str(k).encode().rjust(4) + b"   " + n for k, n in enumerate(names, 1)]
    lines += [b"    0", b"", b"", b""]
    lines += [b" " * 7 + b"".join(v.rjust(7) for v in row) for row in rows]
    lines.append(b"")
    return b"\n".join(lines) + b"\n"


def gen_overflow_case(rng):
    names = [b"A", b"B", b"C"]
    r = rng.random()
    if r < 0.3:
        # Products near the single-precision limit.
        big = rng.choice([b"3.4E38", b"3.0E38", b"1.7E38", b"1.8E38", b"-3.4E38", b"1E38", b"-1.7E38"])
        rows = [[b"0"], [rng.choice([b"0", b"-1.0", b"1.0", b"-3.4E38"]), big]]
        tree = b"(A:1,B:%s,C:%s);" % (rng.choice([b"2", b"0", b"1.5"]), rng.choice([b"3", b"2", b"1"]))
    elif r < 0.6:
        # Long integer lengths: overflow at the rounding to single precision.
        digits = rng.randint(37, 41)
        lead = rng.choice(b"123456789")
        length = bytes([lead]) + b"".join(bytes([rng.choice(b"0123456789")]) for _ in range(digits - 1))
        if rng.random() < 0.3:
            length = b"340282356779733661637539395458142568447"[:rng.randint(38, 39)]
        rows = [[b"1"], [b"2", b"3"]]
        tree = b"(A:1,B:%s,C:1);" % length
    else:
        # Tree sums beyond the single range.
        l1 = rng.choice([b"170141183460469231731687303715884105728",
                         b"200000000000000000000000000000000000000",
                         b"340282346638528859811704183484516925440", b"1"])
        l2 = rng.choice([b"170141183460469231731687303715884105728",
                         b"170141173319264429905852091742258462720",
                         b"150000000000000000000000000000000000000", b"2"])
        rows = [[b"1"], [b"2", b"3"]]
        tree = b"((A:%s,B:%s):%s,C:1);" % (l1, l2, rng.choice([b"1", l1, b"0"]))
    return simple_prefix(names, rows) + tree + b"\n"


def gen_node_limit_case(rng):
    names = [b"A", b"B"]
    rows = [[b"1"]]
    r = rng.random()
    if r < 0.4:
        n = rng.choice([99, 100, 101, 102])
        tree = b"(" * n + b"A:1,B:2" + b")" * rng.randint(0, n + 2) + b";"
    elif r < 0.6:
        n = rng.choice([100, 101])
        tree = b"(A:1,B:2)," * (n - 1) + b"(A:3" + b"4" * 40 + b",B:1)" + b"(" * 3 + b";"
    elif r < 0.8:
        # Tree text that never holds ';': the record limit.
        count = rng.choice([194, 195, 196, 197])
        body = b"".join((b"(A:1," + b" " * 1019)[:1024] + b"\n" for _ in range(count))
        end = rng.choice([b"", b"B:2);\n", b"\n"])
        return simple_prefix(names, rows) + body + end
    else:
        # ')' with nothing open, and parse ends at LAST.
        tree = rng.choice([b")):1,A:1;", b"):5(A:1):2)B:3;", b"A:1)", b"(A:1,B", b"(A:1,B:2)",
                           b"(A:1,B:2):", b"(A:1,B:2)" + b" " * 1015 + b":", b"A", b";",
                           b"(A:1,B:2)):7:1;", b")" * 5 + b";"])
    return simple_prefix(names, rows) + tree + b"\n"


def fixed_cases(max_languages):
    """Hand-made inputs run before the random ones."""
    cases = []
    four = simple_prefix([b"A", b"B", b"C", b"D"],
                         [[b"0.30"], [b"0.50", b"0.60"], [b"0.55", b"0.70", b"0.60"]])
    four_tree = b"((A:1.0,B:2.0):0.5,(C:1.0,D:3.0):1.0);\n"
    cases.append(four + four_tree)
    cases.append((four + four_tree).replace(b"\n", b"\r\n"))
    cases.append(b"")
    cases.append(b"\n\n\n\n\n;")
    cases.append(b"    1   A\n    0\n\n\n\n\n(A:1);\n")
    cases.append(simple_prefix([b"Anabel", b"Ana", b"Bel"], [[b"1"], [b"2", b"3"]])
                 + b"(Ana:0.05,Ana :0.9,(Bel:1,B:2):0.01);\n")
    cases.append(simple_prefix([b"A", b"B", b"C", b"D", b"E"],
                               [[b"1"], [b"2", b"3"], [b"4", b"5", b"6"], [b"7", b"8", b"9", b"10"]])
                 + b"((A:1,B:2):0.5,(C:1,X:4),D:3):0.25;\n")
    # A tree over three records of exactly 1024 characters.
    body = b"((A:1,B:2):0." + b"1" * 2040 + b",(C:1,D:3." + b"0" * 1000 + b"):2);"
    lines = [body[k:k + 1024] for k in range(0, len(body), 1024)]
    cases.append(four + b"\n".join(lines) + b"\n")
    # 195 records, the last with the ';'; then 196 records without one.
    rec = (b"(A:1," + b" " * 1019)
    cases.append(four + (rec + b"\n") * 194 + b"B:2);\n")
    cases.append(four + (rec + b"\n") * 196)
    cases.append(four + (rec + b"\n") * 195)
    cases.append(four + (rec + b"\n") * 195 + b"B:2);\n")
    # Tie-band edges: products next to +-t.
    cases.append(simple_prefix([b"A", b"B", b"C"], [[b"0"], [b"0.04", b"0.04"]])
                 + b"(A:0.0026,B:0.0001,C:0.0001);\n")
    cases.append(simple_prefix([b"A", b"B", b"C"], [[b"0"], [b"0.04", b"0.04"]])
                 + b"(A:0.0001,B:0.0026,C:0.0026);\n")
    cases.append(simple_prefix([b"A", b"B", b"C"], [[b"0"], [b"0.01", b"0.01"]])
                 + b"(A:0,B:0.01,C:0.01);\n")
    # Single-precision limits: a sum or product just inside the range rounds
    # to the largest single; one just past the midpoint overflows.
    abc = [b"A", b"B", b"C"]
    flt_max = b"340282350000000000000000000000000000000"
    for second in (b"5000000000000000000000000000000", b"10141204400000000000000000000000",
                   b"11000000000000000000000000000000", flt_max):
        cases.append(simple_prefix(abc, [[b"0.01"], [b"0.02", b"0.03"]])
                     + b"(A:%s,B:%s,C:1);\n" % (flt_max, second))
    cases.append(simple_prefix(abc, [[b"0"], [b"0", b"0"]]) + b"(A:" + flt_max + b"9);\n")
    for c, y, x in ((3, b"1135E37", b"7255E33"), (3, b"1135E37", b"7254E33"),
                    (4, b"8508E36", b"9416E32"), (4, b"8508E36", b"9413E32")):
        cases.append(simple_prefix(abc, [[x], [y, b"0"]]) + b"(A:0,B:0,C:%d);\n" % c)
    # Real fields at the double and single limits.
    for text in (b"1.8E308", b"1.7E308", b"3.40E38", b"3.41E38", b"-3.5E38", b"1.E-45",
                 b"1E-45", b"-1.E-99", b"4.9E-46"):
        cases.append(simple_prefix(abc, [[text], [b"0", b"0"]]) + b"(A:1,B:2,C:3);\n")
    # Names holding tree punctuation; a Ctrl-Z line inside the tree.
    cases.append(simple_prefix([b"A:B", b"(C", b"D;E", b"F,G"], [[b"1"], [b"2", b"3"], [b"4", b"5", b"6"]])
                 + b"(A:1,(C:2,D;E:3,F,G:4);\n")
    cases.append(four + b"\x1a\r\n")
    cases.append(four + b"(A:1,\x1a\r\n")
    cases.append(four[:-1] + b"\x1a\r\n" + four_tree)
    if max_languages >= 100:
        rng = random.Random(100)
        names = [b"L%03d" % k for k in range(1, 101)]
        lines = [b" %4d   %s" % (k, n) for k, n in enumerate(names, 1)]
        lines += [b"", b"", b""]      # no terminating 0 record
        for i in range(2, 101):
            lines.append(b" " * 7 + b"".join(b"%7.2f" % (rng.randint(0, 400) / 100)
                                             for _ in range(i - 1)))
        lines.append(b"")
        leaves = [b"%s:%d.%02d" % (n, rng.randint(0, 3), rng.randint(0, 99)) for n in names]
        tree = b"(" + b",".join(b"(" + b",".join(leaves[k:k + 5]) + b"):0.5"
                                for k in range(0, 100, 5)) + b");"
        tree_lines = [tree[k:k + 1024] for k in range(0, len(tree), 1024)]
        cases.append(b"\n".join(lines + tree_lines) + b"\n")
    return cases


FIELD_ALPHABET = [b"0", b"1", b"7", b"9", b"+", b"-", b".", b"#", b"e", b"E", b"d", b"D",
                  b",", b"f", b"Z", b"x", b"\x00", b"\x1a", b"\t", b" ", b"\xe9"]


def field_sweep_cases(rng, count):
    """Every field text of up to 3 characters over a small alphabet, then random
    longer ones, each placed in a language number, an ignored record's number
    and a matrix value."""
    texts = [b""]
    for n in (1, 2, 3):
        texts += [b"".join(p) for p in _product(FIELD_ALPHABET, n)]
    while 3 * len(texts) < count:
        texts.append(b"".join(rng.choice(FIELD_ALPHABET) for _ in range(rng.randint(4, 8))))
    names = [b"A", b"B", b"C"]
    tree = b"(A:1,(B:2,C:3):1);\n"
    produced = 0
    for k in range(3 * len(texts)):
        if produced >= count:
            return
        produced += 1
        text = texts[k // 3]
        where = k % 3
        if where == 0:
            lines = [b" " + text.ljust(4)[:max(4, len(text))] + b"   A", b"    2   B", b"    3   C",
                     b"    0", b"", b"", b"", b"       0.10", b"       0.20   0.30", b""]
        elif where == 1:
            lines = [b"    1   A", b"    2   B", b"    3   C", b"    0", b"", b" " + text, b"",
                     b"       0.10", b"       0.20   0.30", b""]
        else:
            lines = [b"    1   A", b"    2   B", b"    3   C", b"    0", b"", b"", b"",
                     b"       0.10", b"       " + text.rjust(7) + b"   0.30", b""]
        yield b"\n".join(lines) + b"\n" + tree


def _product(alphabet, n):
    if n == 0:
        yield ()
        return
    for head in alphabet:
        for rest in _product(alphabet, n - 1):
            yield (head,) + rest


def gen_case(rng, max_languages):
    r = rng.random()
    if r < 0.55:
        return gen_valid(rng, max_languages)
    if r < 0.7:
        return gen_valid(rng, max_languages, odd=True)
    return gen_hostile(rng, max_languages)


# ---------------------------------------------------------------------------
# Running and comparing
# ---------------------------------------------------------------------------

def run_exe(exe, data, timeout=120):
    try:
        p = subprocess.run([exe], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout)
    except subprocess.TimeoutExpired as t:
        return t.stdout or b"", (t.stderr or b"") + b"<timed out>", -999
    return p.stdout, p.stderr, p.returncode


def outcome_kind(real, want):
    return tuple(a != b for a, b in zip(real, want))


def differs(exe, data):
    real = run_exe(exe, data)
    want = model.run(data)
    return real != want, real, want


def shrink(exe, data, kind, budget=400):
    """Remove lines, then chunks of bytes, while the same streams still differ."""
    def still(d):
        real = run_exe(exe, d)
        want = model.run(d)
        return real != want and outcome_kind(real, want) == kind

    tries = 0
    # Line level.
    lines = data.split(b"\n")
    changed = True
    while changed and tries < budget:
        changed = False
        i = 0
        while i < len(lines) and tries < budget:
            cand = lines[:i] + lines[i + 1:]
            tries += 1
            if still(b"\n".join(cand)):
                lines = cand
                changed = True
            else:
                i += 1
    data = b"\n".join(lines)
    # Byte level, halving chunk sizes.
    chunk = max(1, len(data) // 4)
    while chunk >= 1 and tries < budget:
        i = 0
        while i < len(data) and tries < budget:
            cand = data[:i] + data[i + chunk:]
            tries += 1
            if cand != data and still(cand):
                data = cand
            else:
                i += chunk
        chunk //= 2
    return data


def show(b, limit=400):
    text = repr(b)
    return text if len(text) <= limit else text[:limit] + "...(%d bytes)" % len(b)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("exe")
    ap.add_argument("--count", type=int, default=6000)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--max-languages", type=int, default=30)
    ap.add_argument("--show", type=int, default=5, help="mismatches to print")
    ap.add_argument("--no-shrink", action="store_true")
    ap.add_argument("--field-sweep", action="store_true",
                    help="instead of random runs: every short numeric field text in each field kind")
    args = ap.parse_args()

    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    max_lang = max(0, min(100, args.max_languages))
    print("seed %d, %d cases, up to %d languages" % (seed, args.count, max_lang))
    start = time.time()
    mismatches = 0
    seen_kinds = {}
    if args.field_sweep:
        fixed = list(field_sweep_cases(rng, args.count))
        total = len(fixed)
    else:
        fixed = fixed_cases(max_lang)
        total = len(fixed) + args.count
    for n in range(total):
        data = fixed[n] if n < len(fixed) else gen_case(rng, max_lang)
        bad, real, want = differs(args.exe, data)
        if not bad:
            continue
        mismatches += 1
        kind = outcome_kind(real, want)
        key = (kind, real[1][:40], want[1][:40], real[2], want[2])
        seen_kinds[key] = seen_kinds.get(key, 0) + 1
        if seen_kinds[key] > 1 or mismatches > args.show:
            continue
        small = data if args.no_shrink else shrink(args.exe, data, kind)
        path = "/tmp/treeagree-mismatch-%d-%d.bin" % (seed, n)
        with open(path, "wb") as fh:
            fh.write(small)
        _, real_s, want_s = differs(args.exe, small)
        print("MISMATCH case %d (streams differing: stdout %s, stderr %s, status %s)" % ((n,) + kind))
        print("  reproducer: %s (%d bytes): %s" % (path, len(small), show(small)))
        print("  exe:   stdout=%s stderr=%s status=%d" % (show(real_s[0]), show(real_s[1]), real_s[2]))
        print("  model: stdout=%s stderr=%s status=%d" % (show(want_s[0]), show(want_s[1]), want_s[2]))
    elapsed = time.time() - start
    print("%d cases, %d mismatches (%d distinct kinds), %.1f s"
          % (total, mismatches, len(seen_kinds), elapsed))
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
