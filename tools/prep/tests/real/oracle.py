#!/usr/bin/env python3
"""What treeagree must report for a matrix file and a tree file, computed from
the files themselves, with the standard library only and none of
treeagree-prep's code: the check that the stream treeagree-prep writes means
what the files mean.

    oracle.py --matrix FILE --tree FILE [the options of treeagree-prep]
              [--full-precision]

prints "NPR NER GAMMA TAU" as treeagree writes them; with --ties, "NPR BAND
EQUAL" instead: the pairs of pairs untied, tied only by the band (neither
change zero) and tied because a change is zero. It reads what the real
files of this directory hold (PHYLIP square or lower-triangular matrices,
CSV with ',' or ';' and decimal commas and NA, NEXUS DISTANCES; Newick and
NEXUS trees with TRANSLATE) and models treeagree's arithmetic: each distance
as the 7-column field that holds it (rounded to the decimals that fit),
converted to double and then to single precision; each branch length read
digit by digit in single precision; path lengths summed in single precision
in treeagree's order; the pairs of pairs classed with the absolute band of
0.0001. With --full-precision each distance is taken at its full
precision instead (nearest double, then nearest float), as treeagree-stats
reads a matrix file.
"""

import argparse
import csv
import io
import re
import struct
import sys
from decimal import ROUND_HALF_UP, Decimal, getcontext

getcontext().prec = 200


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


# ------------------------------------------------------------------ matrices

def read_phylip(text):
    tokens = text.split()
    n = int(tokens[0])
    rest = tokens[1:]
    for shape, count in (("square", n), ("lower", None), ("lowerdiag", None)):
        need = {"square": n * (n + 1), "lower": n + n * (n - 1) // 2,
                "lowerdiag": n + n * (n + 1) // 2}[shape]
        if len(rest) != need:
            continue
        names, cells, k = [], {}, 0
        for i in range(n):
            names.append(rest[k])
            k += 1
            width = n if shape == "square" else (i if shape == "lower" else i + 1)
            for j in range(width):
                cells[(i, j)] = rest[k]
                k += 1
        return names, cells
    raise SystemExit("oracle: not a PHYLIP matrix it knows")


def read_csv(text):
    delimiter = ";" if ";" in text.splitlines()[0] else ","
    rows = list(csv.reader(io.StringIO(text), delimiter=delimiter))
    rows = [r for r in rows if r]
    names = rows[0][1:]
    cells = {}
    for i, row in enumerate(rows[1:]):
        for j, cell in enumerate(row[1:]):
            cell = cell.strip()
            if cell in ("", "NA"):
                continue
            cells[(i, j)] = cell.replace(",", ".")
    return names, cells


def nexus_commands(text):
    text = re.sub(r"\[[^\]]*\]", " ", text)
    return [c.strip() for c in text.split(";") if c.strip()]


def read_nexus_distances(text):
    names, cells, block = [], {}, None
    triangle, diagonal = "lower", True
    n = None
    for command in nexus_commands(text):
        words = command.split()
        head = words[0].lower()
        if head == "begin":
            block = words[1].lower()
        elif block == "distances" and head == "dimensions":
            n = int(re.search(r"ntax\s*=\s*(\d+)", command, re.I).group(1))
        elif block == "distances" and head == "format":
            m = re.search(r"triangle\s*=\s*(\w+)", command, re.I)
            if m:
                triangle = m.group(1).lower()
            if re.search(r"\bnodiagonal\b", command, re.I):
                diagonal = False
        elif block == "distances" and head == "matrix":
            tokens = words[1:]
            k = 0
            for i in range(n):
                names.append(tokens[k].replace("_", " ").strip("'"))
                k += 1
                if triangle == "lower":
                    cols = range(0, i + 1 if diagonal else i)
                elif triangle == "upper":
                    cols = range(i if diagonal else i + 1, n)
                else:
                    cols = range(n)
                for j in cols:
                    cells[(i, j)] = tokens[k]
                    k += 1
    return names, cells


def read_matrix(path):
    with open(path, encoding="utf-8-sig") as f:
        text = f.read()
    if text.lstrip().lower().startswith("#nexus"):
        return read_nexus_distances(text)
    if text.split()[0].isdigit():
        return read_phylip(text)
    return read_csv(text)


# --------------------------------------------------------------------- trees

class Node:
    def __init__(self):
        self.children = []
        self.label = ""
        self.length = None  # Decimal


def parse_newick(text):
    """One tree of text ending in ';'."""
    text = re.sub(r"\[[^\]]*\]", "", text)
    pos = 0

    def space():
        nonlocal pos
        while pos < len(text) and text[pos].isspace():
            pos += 1

    def label():
        nonlocal pos
        space()
        if pos < len(text) and text[pos] == "'":
            end = pos + 1
            out = ""
            while True:
                if text[end] == "'" and end + 1 < len(text) and text[end + 1] == "'":
                    out += "'"
                    end += 2
                elif text[end] == "'":
                    break
                else:
                    out += text[end]
                    end += 1
            pos = end + 1
            return out
        m = re.compile(r"[^\s(),:;]*").match(text, pos)
        pos = m.end()
        return m.group(0).replace("_", " ")

    def length(node):
        nonlocal pos
        space()
        if pos < len(text) and text[pos] == ":":
            pos += 1
            space()
            m = re.compile(r"[^\s(),:;]+").match(text, pos)
            pos = m.end()
            node.length = Decimal(m.group(0))

    def subtree():
        nonlocal pos
        space()
        node = Node()
        if text[pos] == "(":
            pos += 1
            while True:
                node.children.append(subtree())
                space()
                if text[pos] == ",":
                    pos += 1
                    continue
                assert text[pos] == ")"
                pos += 1
                break
            label()
        else:
            node.label = label()
        length(node)
        return node

    return subtree()


def read_trees(path):
    """[(name, tree)] of a Newick or NEXUS file."""
    with open(path, encoding="utf-8-sig") as f:
        text = f.read()
    if not text.lstrip().lower().startswith("#nexus"):
        return [("", parse_newick(t + ";")) for t in text.split(";") if t.strip()]
    trees, translate, taxa, block = [], {}, [], None
    for command in re.split(r";", re.sub(r"\[[^\]]*\]", "", text)):
        words = command.split()
        if not words:
            continue
        head = words[0].lower()
        if head == "begin":
            block = words[1].lower()
            translate = {}
        elif block == "taxa" and head == "taxlabels":
            taxa = [w.strip("'").replace("_", " ") for w in words[1:]]
        elif block == "trees" and head == "translate":
            for pair in " ".join(words[1:]).split(","):
                key, name = pair.split(None, 1)
                translate[key] = name.strip().strip("'").replace("_", " ")
        elif block == "trees" and head in ("tree", "utree"):
            name, newick = command.split("=", 1)
            tree = parse_newick(newick + ";")
            stack = [tree]
            while stack:
                node = stack.pop()
                stack.extend(node.children)
                if not node.children:
                    if node.label in translate:
                        node.label = translate[node.label]
                    elif not translate and node.label.isdigit() and taxa:
                        node.label = taxa[int(node.label) - 1]
            trees.append((name.split()[-1].strip("'").replace("_", " "), tree))
    return trees


def leaves(node):
    if not node.children:
        return [node]
    return [leaf for child in node.children for leaf in leaves(child)]


def prune(node, keep):
    """The tree with only the leaves whose label is in keep, one-child nodes
    folded into their child with the lengths added; None when nothing stays."""
    if not node.children:
        return node if node.label in keep else None
    kids = [k for k in (prune(c, keep) for c in node.children) if k is not None]
    if not kids:
        return None
    if len(kids) == 1:
        child = kids[0]
        if node.length is not None:
            child.length = node.length if child.length is None else child.length + node.length
        return child
    node.children = kids
    return node


# ------------------------------------------------------- treeagree's numbers

def tenth_power(m):
    r, b, n = f32(1.0), f32(0.1), m
    while True:
        if n % 2 == 1:
            r = f32(b * r)
        n //= 2
        if n == 0:
            return r
        b = f32(b * b)


def branch_length(value):
    """treeagree's reading of the plain decimal of a non-negative value."""
    text = format(value.normalize(), "f") if value != 0 else "0"
    whole, _, fraction = text.partition(".")
    v = f32(0.0)
    for c in whole:
        v = f32((v * 10 + (ord(c) - ord("0") + 1)) - 1)
    for m, c in enumerate(fraction, start=1):
        v = f32(v + (ord(c) - ord("0")) * tenth_power(m))
    return v


def field_value(value, full_precision=False):
    """The single-precision value of the 7-column field that holds value;
    with full_precision, of the value itself (nearest double, then nearest
    float), as treeagree-stats reads a matrix file."""
    if full_precision:
        return f32(float(value))
    if abs(value) >= 1000000:
        raise SystemExit("oracle: a value too large for the plain field it models")
    sign = 1 if value < 0 else 0
    whole = len(str(int(abs(value)))) if abs(value) >= 1 else 0
    decimals = 7 - sign - whole - 1
    exact = value.normalize()
    exponent = exact.as_tuple().exponent
    if exponent < 0 and -exponent > decimals:
        value = value.quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)
    return f32(float(value))


def four_decimals(x):
    text = str(Decimal(x).quantize(Decimal("0.0001"), rounding=ROUND_HALF_UP))
    return text.replace("0.", ".", 1) if text.startswith(("0.", "-0.")) else text


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--matrix", "-m", required=True)
    p.add_argument("--tree", "-t", required=True)
    p.add_argument("--matrix-format")
    p.add_argument("--tree-index", type=int)
    p.add_argument("--tree-name")
    p.add_argument("--negative-lengths", default="refuse")
    p.add_argument("--unit-lengths", action="store_true")
    p.add_argument("--prune", action="store_true")
    p.add_argument("--scale-matrix", default="1")
    p.add_argument("--scale-tree", default="1")
    p.add_argument("--labels")
    p.add_argument("--legend")
    p.add_argument("--report", action="store_true")
    p.add_argument("--full-precision", action="store_true",
                   help="distances at full precision rather than rounded to the field")
    p.add_argument("--ties", action="store_true",
                   help="print the pairs of pairs untied, tied by the band and by equality")
    o = p.parse_args()

    names, cells = read_matrix(o.matrix)
    trees = read_trees(o.tree)
    if o.tree_index:
        name, tree = trees[o.tree_index - 1]
    elif o.tree_name:
        name, tree = next(t for t in trees if t[0] == o.tree_name)
    else:
        assert len(trees) == 1
        name, tree = trees[0]

    # Lengths as the options set them, before the tree loses any leaf.
    stack = [(tree, True)]
    while stack:
        node, root = stack.pop()
        stack.extend((c, False) for c in node.children)
        if o.unit_lengths:
            node.length = None if root else Decimal(1)
        elif node.length is not None and node.length < 0 and o.negative_lengths == "zero":
            node.length = Decimal(0)

    labels = {leaf.label for leaf in leaves(tree)}
    loose = lambda s: s.replace("_", " ")
    index = {loose(n): i for i, n in enumerate(names)}
    if o.prune:
        keep = [i for i, n in enumerate(names) if loose(n) in {loose(x) for x in labels}]
        tree = prune(tree, {l for l in labels if loose(l) in index})
    else:
        keep = list(range(len(names)))
    order = {loose(names[i]): k for k, i in enumerate(keep)}

    tree_scale = Decimal(o.scale_tree)
    matrix_scale = Decimal(o.scale_matrix)

    # Ancestor lists (root first) with the lengths read as treeagree reads them.
    leaf_len = {}
    ancestors = {}
    node_len = {}

    def walk(node, above):
        if not node.children:
            leaf_len[order[loose(node.label)]] = branch_length(
                (node.length or Decimal(0)) * tree_scale)
            ancestors[order[loose(node.label)]] = above
            return
        me = len(node_len)
        node_len[me] = branch_length((node.length or Decimal(0)) * tree_scale)
        for child in node.children:
            walk(child, above + [me])

    walk(tree, [])
    node_len[0] = 0.0  # the root's own length joins no two leaves

    n = len(keep)
    matrix_dist, tree_dist = [], []
    for I in range(1, n):
        for J in range(I):
            i, j = keep[I], keep[J]
            text = cells.get((i, j), cells.get((j, i)))
            matrix_dist.append(field_value(Decimal(text) * matrix_scale, o.full_precision))
            s = f32(leaf_len[J] + leaf_len[I])
            for a in ancestors[I]:
                if a not in ancestors[J]:
                    s = f32(s + node_len[a])
            for a in ancestors[J]:
                if a not in ancestors[I]:
                    s = f32(s + node_len[a])
            tree_dist.append(s)

    t = f32(0.0001)
    npr = ner = equal = 0
    count = len(matrix_dist)
    for I in range(1, count):
        for J in range(I):
            P = (tree_dist[I] - tree_dist[J]) * (matrix_dist[I] - matrix_dist[J])
            if P < -t:
                ner += 1
                npr += 1
            elif f32(P) > t:
                npr += 1
            elif tree_dist[I] == tree_dist[J] or matrix_dist[I] == matrix_dist[J]:
                equal += 1
    if o.ties:
        print(npr, count * (count - 1) // 2 - npr - equal, equal)
        return 0
    gamma = tau = 0.0
    if npr > 0:
        a = npr - 2 * ner
        gamma = f32(a / npr)
        tau = f32(a / ((count - 1) * count // 2))
    print(npr, ner, four_decimals(gamma), four_decimals(tau))


if __name__ == "__main__":
    sys.exit(main())
