#!/usr/bin/env python3
"""Reference model of treeagree, written in plain Python for differential testing.

run(input_bytes) -> (stdout_bytes, stderr_bytes, exit_status)

The model follows the tool's documented behaviour step by step, with its own
code: fixed-column records, the language list and the distance matrix, tree
text collection and parsing, path distances, the agreement statistics and the
fixed-column report.  Only non-terminal standard input is modelled (the
Ctrl-Z line rule and the 132-byte line limit of console input do not apply),
and write failures are not modelled (standard output is a pipe).

Floating point: every stored value is single precision.  A double is rounded
to single precision with struct ('<f'), which rounds to nearest, ties to
even; a result that rounds beyond the single range raises OverflowError,
which is the run's overflow fault (M6104).  Intermediates are Python floats
(IEEE double).

Usable as a script: reads standard input, writes standard output and
standard error, exits with the run's status.
"""

import bisect
import struct
import sys
from decimal import Decimal, ROUND_HALF_UP

_PACK_F = struct.Struct('<f')
_PACK_I = struct.Struct('<I')

FLT_MAX = _PACK_F.unpack(_PACK_I.pack(0x7F7FFFFF))[0]
# Smallest magnitude whose conversion to single precision overflows: the
# midpoint between FLT_MAX and 2**128 rounds to the even neighbour, 2**128.
OVERFLOW_LIMIT = 2.0 ** 128 - 2.0 ** 103

# Tie band of the agreement statistics: t is the single nearest 0.0001.
TIE_T = _PACK_F.unpack(_PACK_I.pack(0x38D1B717))[0]
_TIE_T_NEXT = _PACK_F.unpack(_PACK_I.pack(0x38D1B718))[0]
# A double P converts to a single above t exactly when P >= this midpoint
# (the midpoint itself rounds to the even neighbour 0x38D1B718).
TIE_UPPER_MID = (TIE_T + _TIE_T_NEXT) / 2.0
TIE_LOWER = -TIE_T

HEADING = b"           NPR     NER    GAMMA      TAU"
STOP_TEXT = b"Stop - Program terminated."

# Failure codes
END_OF_INPUT = 501
INT_RANGE = 100
INT_CHAR = 101
INT_SECOND_HASH = 302
INT_BAD_RADIX = 303
REAL_DOUBLE_RANGE = 102
REAL_CHAR = 103
REAL_SINGLE_RANGE = 104
TREE_TEXT_FULL = 661
TOO_MANY_NODES = 662
MATH_OVERFLOW = 104

READ_MESSAGES = {
    501: "end of input: the input ended before the tool had read everything it needs",
    500: "standard input could not be read (closed or not readable)",
    407: "input line longer than 132 bytes (terminal input)",
    100: "integer field out of range (-2147483648 to 2147483647)",
    101: "integer field holds a character that is not allowed",
    302: "integer field holds a second '#'",
    303: "integer field has a radix outside 2 to 36",
    102: "real field out of the double-precision range",
    103: "real field is not a number",
    104: "real field out of the single-precision range",
    661: "tree text longer than 200000 characters (195 records of 1024) without ';'",
    662: "tree has more than 100 internal nodes",
}
MATH_MESSAGES = {
    101: "floating-point error: invalid",
    103: "floating-point error: divide by zero",
    104: "floating-point error: overflow",
}


class RunFailure(Exception):
    """Ends the run: kind is 'F' (read) or 'M' (floating point)."""

    def __init__(self, kind, code):
        super().__init__(kind, code)
        self.kind = kind
        self.code = code

    def report(self):
        if self.kind == 'M':
            context = ": MATH"
            message = MATH_MESSAGES[self.code]
        else:
            context = ": READ(CON)"
            message = READ_MESSAGES[self.code]
        text = ("\r\nrun-time error %s%d%s\r\n- %s\r\n"
                % (self.kind, 6000 + self.code, context, message))
        return text.encode('latin-1')


def read_fail(code):
    raise RunFailure('F', code)


def f32(x):
    """Round a double to single precision; overflow is the run's fault."""
    try:
        return _PACK_F.unpack(_PACK_F.pack(x))[0]
    except OverflowError:
        raise RunFailure('M', MATH_OVERFLOW) from None


def f32_bits(x):
    return _PACK_I.unpack(_PACK_F.pack(x))[0]


# ---------------------------------------------------------------------------
# Record reader
# ---------------------------------------------------------------------------

_DIGITS = b"0123456789"


class RecordReader:
    def __init__(self, data):
        self.stream = data
        self.pos = 0          # next unread byte of the stream
        self.data = b""       # record data of the current record
        self.cur = 0          # 0-based cursor into self.data

    def next_record(self):
        stream = self.stream
        if self.pos >= len(stream):
            read_fail(END_OF_INPUT)
        lf = stream.find(b"\n", self.pos)
        end = len(stream) if lf < 0 else lf + 1
        record = stream[self.pos:end]
        self.pos = end
        # The record data stops at the first CR or LF.
        cut = len(record)
        for stop in (b"\r", b"\n"):
            k = record.find(stop)
            if 0 <= k < cut:
                cut = k
        self.data = record[:cut]
        self.cur = 0

    def skip_columns(self, n):
        self.cur = min(self.cur + n, len(self.data))

    def read_char(self):
        if self.cur < len(self.data):
            b = self.data[self.cur]
            self.cur += 1
            return b
        return 0x20

    def read_chars(self, n):
        data = self.data
        got = data[self.cur:self.cur + n]
        self.cur += len(got)
        return got + b" " * (n - len(got))

    def _field_text(self, width):
        data = self.data
        end = len(data)
        text = bytearray()
        for _ in range(width):
            if self.cur >= end:
                break
            b = data[self.cur]
            self.cur += 1
            if b == 0x20 or b == 0x09:
                continue
            if b == 0x2C:           # a comma ends the field early
                break
            if b == 0x1A:
                read_fail(END_OF_INPUT)
            text.append(b)
        return bytes(text)

    def read_integer(self, width):
        return decode_integer(self._field_text(width))

    def read_real(self, width, decimals):
        return decode_real(self._field_text(width), decimals)


def _digit_value(b):
    if 0x30 <= b <= 0x39:
        return b - 0x30
    if 0x61 <= b <= 0x7A:
        return b - 0x61 + 10
    if 0x41 <= b <= 0x5A:
        return b - 0x41 + 10
    return 99


def decode_integer(text):
    nul = text.find(b"\x00")
    if nul >= 0:
        text = text[:nul]
    if not text:
        return 0
    i = 0
    sign = 1
    if text[0] in b"+-":
        sign = -1 if text[0] == 0x2D else 1
        i = 1
    n = len(text)
    start = i
    while i < n and 0x30 <= text[i] <= 0x39:
        i += 1
    if i == n:
        digits = text[start:]
        mag = int(digits) if digits else 0
    elif text[i] == 0x23:           # '#': based form
        radix = int(text[start:i]) if i > start else 16
        if radix < 2 or radix > 36:
            read_fail(INT_BAD_RADIX)
        mag = 0
        for b in text[i + 1:]:
            if b == 0x23:
                read_fail(INT_SECOND_HASH)
            d = _digit_value(b)
            if d >= radix:
                read_fail(INT_CHAR)
            mag = mag * radix + d
    else:
        read_fail(INT_CHAR)
    value = sign * mag
    if value > 2147483647 or value < -2147483648:
        read_fail(INT_RANGE)
    return value


def _digits_run(text, i):
    n = len(text)
    j = i
    while j < n and 0x30 <= text[j] <= 0x39:
        j += 1
    return j


def decode_real(text, decimals):
    if not text:
        return 0.0
    if text in (b"+", b".", b"+."):
        return 0.0
    if text in (b"-", b"-."):
        return -0.0
    n = len(text)
    i = 0
    sign = ""
    if text[0] in b"+-":
        sign = "-" if text[0] == 0x2D else ""
        i = 1
    j = _digits_run(text, i)
    int_digits = text[i:j]
    frac_digits = b""
    has_point = False
    i = j
    if i < n and text[i] == 0x2E:
        has_point = True
        j = _digits_run(text, i + 1)
        frac_digits = text[i + 1:j]
        i = j
    if not int_digits and not frac_digits:
        read_fail(REAL_CHAR)
    exponent = 0
    if i < n:
        b = text[i]
        if b in b"EeDd":
            i += 1
            esign = 1
            if i < n and text[i] in b"+-":
                esign = -1 if text[i] == 0x2D else 1
                i += 1
        elif b in b"+-":
            esign = -1 if b == 0x2D else 1
            i += 1
        else:
            read_fail(REAL_CHAR)
        j = _digits_run(text, i)
        if j == i:
            read_fail(REAL_CHAR)
        exponent = esign * int(text[i:j])
        i = j
    if i != n:
        read_fail(REAL_CHAR)
    digits = (int_digits + frac_digits).decode('ascii')
    scale = exponent - (len(frac_digits) if has_point else decimals)
    value = float("%s%se%d" % (sign, digits, scale))
    if value in (float('inf'), float('-inf')):
        read_fail(REAL_DOUBLE_RANGE)
    if abs(value) > FLT_MAX:
        read_fail(REAL_SINGLE_RANGE)
    return _PACK_F.unpack(_PACK_F.pack(value))[0]


# ---------------------------------------------------------------------------
# Language list and distance matrix
# ---------------------------------------------------------------------------

def read_language_list(reader):
    names = []
    for _ in range(100):
        reader.next_record()
        reader.skip_columns(1)
        number = reader.read_integer(4)
        reader.skip_columns(3)
        name = reader.read_chars(10)
        if number == 0:
            break
        names.append(name)
    return names


def read_distance_matrix(reader, nlang):
    for _ in range(3):
        reader.next_record()
        reader.skip_columns(1)
        reader.read_integer(4)
    matrix = {}
    for i in range(2, nlang + 1):
        reader.next_record()
        reader.skip_columns(7)
        row = [reader.read_real(7, 2) for _ in range(i - 1)]
        matrix[i] = row
    reader.next_record()
    reader.skip_columns(1)
    reader.read_integer(4)
    return matrix


# ---------------------------------------------------------------------------
# Tree text and parse
# ---------------------------------------------------------------------------

TREE_RECORD = 1024
TREE_RECORDS_MAX = 195


def collect_tree_text(reader):
    parts = []
    count = 0
    while True:
        reader.next_record()
        if count == TREE_RECORDS_MAX:
            # No room for a 196th record: the record is taken, then the
            # run ends.
            read_fail(TREE_TEXT_FULL)
        record = reader.read_chars(TREE_RECORD)
        parts.append(record)
        count += 1
        if b";" in record:
            break
    return b"".join(parts)


_TENTH_CACHE = {}


def tenth_power(m):
    r = _TENTH_CACHE.get(m)
    if r is not None:
        return r
    r = 1.0
    b = f32(0.1)
    n = m
    while True:
        if n & 1:
            r = f32(b * r)
        n >>= 1
        if n == 0:
            break
        b = f32(b * b)
    _TENTH_CACHE[m] = r
    return r


class TreeIndex:
    def __init__(self):
        self.anc = [()] * 101          # per language, ancestor tuple
        self.leaflen = [0.0] * 101
        self.nodelen = [0.0] * 101


def read_branch_length(text, last, pos):
    """text is 1-based (text[0] is a dummy).  Returns (value, pos)."""
    v = 0.0
    p = pos
    while p <= last:
        c = text[p]
        if c == 0x2E:
            dpos = p
            newpos = dpos
            for m in range(1, last - dpos + 1):
                c = text[dpos + m]
                if 0x30 <= c <= 0x39:
                    newpos = dpos + m
                    d = c - 0x30
                    if d:
                        v = f32(v + d * tenth_power(m))
                    else:
                        v = f32(v + 0.0)
                else:
                    break
            return v, newpos
        if 0x30 <= c <= 0x39:
            k = c - 0x30 + 1
            v = f32((v * 10.0 + k) - 1.0)
            p += 1
        else:
            return v, p - 1
    return v, last


def find_language(text, last, names, pos):
    colon = text.find(b":", pos, last + 1)
    nlang = len(names)
    if colon < 0:
        return nlang + 1, last
    name = text[pos:colon]
    n = len(name)
    if n <= 10:
        for idx, slot in enumerate(names):
            if slot[:n] == name:
                return idx + 1, colon
    else:
        head = name[:10]
        if name[10:].strip(b" ") == b"":
            for idx, slot in enumerate(names):
                if slot == head:
                    return idx + 1, colon
    return nlang + 1, colon


def parse_tree(tree_text, names):
    text = b"\x00" + tree_text
    last = len(tree_text)
    nlang = len(names)
    index = TreeIndex()
    pos = 0
    stack = []
    nnode = 0
    while True:
        pos += 1
        if pos > last:
            break
        c = text[pos]
        if c == 0x3B:               # ';'
            break
        if c == 0x28:               # '('
            if nnode == 100:
                read_fail(TOO_MANY_NODES)
            nnode += 1
            stack.append(nnode)
        elif c == 0x2C:             # ','
            pass
        elif c == 0x29:             # ')'
            pos += 1
            if pos > last or text[pos] == 0x3B:
                break
            pos += 1
            v, pos = read_branch_length(text, last, pos)
            if stack:
                index.nodelen[stack.pop()] = v
        else:
            lang, pos = find_language(text, last, names, pos)
            if lang <= nlang:
                index.anc[lang] = tuple(stack)
            pos += 1
            v, pos = read_branch_length(text, last, pos)
            if lang <= nlang:
                index.leaflen[lang] = v
    return index


# ---------------------------------------------------------------------------
# Pair series and agreement
# ---------------------------------------------------------------------------

def build_pair_series(nlang, matrix, index):
    mdist = []
    tdist = []
    anc = index.anc
    leaflen = index.leaflen
    nodelen = index.nodelen
    sets = [frozenset(a) for a in anc]
    for i in range(2, nlang + 1):
        row = matrix[i]
        anc_i = anc[i]
        set_i = sets[i]
        for j in range(1, i):
            mdist.append(row[j - 1])
            s = f32(leaflen[j] + leaflen[i])
            set_j = sets[j]
            for a in anc_i:
                if a not in set_j:
                    s = f32(s + nodelen[a])
            for a in anc[j]:
                if a not in set_i:
                    s = f32(s + nodelen[a])
            tdist.append(s)
    return mdist, tdist


def compute_agreement(mdist, tdist):
    n = len(mdist)
    npr = 0
    ner = 0
    lower = TIE_LOWER
    upper = TIE_UPPER_MID
    limit = OVERFLOW_LIMIT
    bl = bisect.bisect_left
    for i in range(1, n):
        ti = tdist[i]
        mi = mdist[i]
        prods = list(map(float.__mul__,
                         map(ti.__sub__, tdist[:i]),
                         map(mi.__sub__, mdist[:i])))
        prods.sort()
        if prods[0] <= -limit or prods[-1] >= limit:
            raise RunFailure('M', MATH_OVERFLOW)
        disc = bl(prods, lower)
        conc = i - bl(prods, upper)
        ner += disc
        npr += disc + conc
    gamma = 0.0
    tau = 0.0
    if npr > 0:
        a = npr - 2 * ner
        gamma = f32(float(a) / float(npr))
        d = (n - 1) * n // 2
        tau = f32(float(a) / float(d))
    return npr, ner, gamma, tau


# ---------------------------------------------------------------------------
# Record writer
# ---------------------------------------------------------------------------

class RecordWriter:
    def __init__(self):
        self.out = bytearray()
        self.record = bytearray()
        self.line_open = False

    def put_text(self, text):
        self.record += text

    def put_integer(self, value, width):
        self.record += format_integer(value, width)

    def put_fixed(self, value, width, decimals):
        self.record += format_fixed(value, width, decimals)

    def end_record(self):
        rec = bytes(self.record) or b" "
        c = rec[:1]
        if c == b"0":
            self.out += b"\r\n\r\n" if self.line_open else b"\r\n"
        elif c == b"1":
            self.out += b"\r\n\x0c\r \r"
        elif c == b"+":
            self.out += b"\r"
        elif self.line_open:
            self.out += b"\r\n"
        self.out += rec[1:]
        self.line_open = True
        self.record = bytearray()

    def end_line(self):
        if self.line_open:
            self.out += b"\r\n"

    def write_raw(self, text):
        self.out += text

    def finish_at_exit(self):
        if self.line_open:
            self.out += b"\r\n"


def format_integer(value, width):
    text = str(value).encode('ascii')
    if len(text) > width:
        return b"*" * width
    return b" " * (width - len(text)) + text


def format_fixed(value, width, decimals):
    exact = Decimal(value)          # exact value of the single (or double)
    mag = abs(exact)
    quantum = Decimal(1).scaleb(-decimals)
    rounded = mag.quantize(quantum, rounding=ROUND_HALF_UP)
    int_part = int(rounded)
    if int_part != 0 and len(str(int_part)) > 7 - decimals:
        # Only 7 significant digits come from the value.
        adj = mag.adjusted()
        rounded7 = mag.quantize(Decimal(1).scaleb(adj - 6), rounding=ROUND_HALF_UP)
        rounded = rounded7.quantize(quantum)
        int_part = int(rounded)
    negative = exact.is_signed() and rounded != 0
    digits = "%s" % format(rounded, "f")
    if "." in digits:
        ipart, fpart = digits.split(".")
    else:
        ipart, fpart = digits, ""
    fpart = (fpart + "0" * decimals)[:decimals]
    text = "-" if negative else ""
    if not (int(ipart) == 0 and decimals >= 1):
        text += str(int(ipart))
    text += "." + fpart
    text = text.encode('ascii')
    if len(text) > width:
        return b"*" * width
    return b" " * (width - len(text)) + text


# ---------------------------------------------------------------------------
# The run
# ---------------------------------------------------------------------------

def run(input_bytes):
    writer = RecordWriter()
    status = 0
    err = b""
    try:
        reader = RecordReader(bytes(input_bytes))
        names = read_language_list(reader)
        matrix = read_distance_matrix(reader, len(names))
        tree_text = collect_tree_text(reader)
        index = parse_tree(tree_text, names)
        mdist, tdist = build_pair_series(len(names), matrix, index)
        # Report header
        writer.end_record()
        writer.put_text(HEADING)
        writer.end_record()
        writer.end_record()
        npr, ner, gamma, tau = compute_agreement(mdist, tdist)
        writer.put_integer(npr, 14)
        writer.put_integer(ner, 8)
        writer.put_fixed(gamma, 9, 4)
        writer.put_fixed(tau, 9, 4)
        writer.end_record()
        writer.end_record()
        # Stop sequence
        writer.end_line()
        writer.write_raw(STOP_TEXT + b"\r\n")
    except RunFailure as failure:
        err = failure.report()
        status = 1
    writer.finish_at_exit()
    return bytes(writer.out), err, status


def main():
    data = sys.stdin.buffer.read()
    out, err, status = run(data)
    sys.stdout.buffer.write(out)
    sys.stdout.buffer.flush()
    sys.stderr.buffer.write(err)
    sys.stderr.buffer.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
