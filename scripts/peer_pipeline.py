#!/usr/bin/env python3
"""The same four numbers by the usual numpy and scipy route, for timing.

Usage: scripts/peer_pipeline.py < INPUT

Reads a treeagree input of the layout the examples and
scripts/make_random_input.py write (names in columns 9-18, matrix values
written with their decimal point, the tree in records of 1024 characters),
finds every leaf's ancestors with scipy.sparse.csgraph.breadth_first_order,
sums the path lengths with numpy in single precision in the tool's order
(the two leaf branches, then the unshared ancestors of I root first, then
those of J), and counts the pairs of pairs with numpy in blocks of rows:
the product of the two changes in double precision, discordant below -t,
concordant when its single-precision value is above t. Prints NPR, NER,
GAMMA and TAU in the tool's value-line layout.

This is what a user without treeagree would write; scripts/time_process.sh
times it beside the tool and checks that it prints the tool's value line.
(Path lengths from scipy's shortest_path, summed in double precision, give
other counts: products of two changes of 0.01 lie on the tie band's edge,
and the last bit of a path length decides their class.)
"""
import sys

import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import breadth_first_order

TIE = np.float32(np.frombuffer(bytes.fromhex("17b7d138"), dtype="<f4")[0])


def read(stream):
    lines = stream.read().decode("latin-1").replace("\r", "").split("\n")
    names, at = [], 0
    while at < len(lines) and len(names) < 100:
        number = lines[at][1:5].strip()
        if not number or int(number) == 0:
            at += 1
            break
        names.append(lines[at][8:18].ljust(10))
        at += 1
    at += 3
    n = len(names)
    matrix = np.zeros((n, n))
    for i in range(1, n):
        fields = lines[at][7:]
        matrix[i, :i] = [float(fields[7 * j:7 * j + 7]) for j in range(i)]
        at += 1
    at += 1
    tree = ""
    while ";" not in tree:
        tree += lines[at][:1024]
        at += 1
    return names, matrix, tree[:tree.index(";") + 1]


def tenth_power(m):
    """0.1 to the power m as the tool forms it: square-and-multiply in
    single precision over the bits of m, lowest first."""
    r, b = np.float32(1.0), np.float32(0.1)
    while True:
        if m % 2 == 1:
            r = np.float32(b * r)
        m //= 2
        if m == 0:
            return r
        b = np.float32(b * b)


def branch_length(text):
    """A branch length as the tool reads it: digit by digit, each step in
    double precision and rounded to single (not the nearest single to the
    decimal)."""
    v = np.float32(0.0)
    whole, _, fraction = text.partition(".")
    for c in whole:
        v = np.float32(float(v) * 10 + (int(c) + 1) - 1)
    for m, c in enumerate(fraction, 1):
        v = np.float32(float(v) + int(c) * float(tenth_power(m)))
    return v


def tree_edges(tree, names):
    """Edges (child, parent, length) of a Newick text without blanks between
    elements; leaves are numbered by their language, internal nodes after."""
    lookup = {}
    for k, name in enumerate(names):
        lookup.setdefault(name, k)
    rows, cols, weights = [], [], []
    stack, next_node, pos = [], len(names), 0
    while pos < len(tree):
        c = tree[pos]
        if c == "(":
            stack.append(next_node)
            next_node += 1
            pos += 1
        elif c == ",":
            pos += 1
        elif c == ")":
            node = stack.pop()
            pos += 1
            if tree[pos] == ";":
                break
            end = pos + 1
            while tree[end] not in ",);":
                end += 1
            rows.append(node)
            cols.append(stack[-1])
            weights.append(branch_length(tree[pos + 1:end]))
            pos = end
        else:
            colon = tree.index(":", pos)
            label = tree[pos:colon]
            leaf = next((k for k, name in enumerate(names) if name.startswith(label)), None)
            end = colon + 1
            while tree[end] not in ",);":
                end += 1
            if leaf is not None:
                rows.append(leaf)
                cols.append(stack[-1])
                weights.append(branch_length(tree[colon + 1:end]))
            pos = end
    return rows, cols, weights, next_node


def main():
    names, matrix, tree = read(sys.stdin.buffer)
    n = len(names)
    rows, cols, weights, nodes = tree_edges(tree, names)
    length = np.zeros(nodes, dtype=np.float32)
    length[rows] = np.array(weights, dtype=np.float32)
    # The root is the first internal node; the predecessors from it give
    # every node's parent, and so every leaf's ancestors, root first.
    graph = coo_matrix((np.ones(len(rows)), (rows, cols)), shape=(nodes, nodes))
    _, parent = breadth_first_order(graph, n, directed=False, return_predecessors=True)
    depth = max(1, nodes - n)
    ancestors = np.full((n, depth), -1)
    count = np.zeros(n, dtype=int)
    for leaf in set(rows) & set(range(n)):
        chain, node = [], parent[leaf]
        while node >= 0:
            chain.append(node)
            node = parent[node]
        ancestors[leaf, :len(chain)] = chain[::-1]
        count[leaf] = len(chain)
    node_length = np.where(ancestors >= 0, length[np.maximum(ancestors, 0)], np.float32(0))
    lower = np.tril_indices(n, -1)
    I, J = lower
    # Shared places: the common leading part of the two ancestor lists.
    agree = np.cumprod((ancestors[I] == ancestors[J]) & (ancestors[I] >= 0), axis=1)
    shared = agree.sum(axis=1)
    s = length[J] + length[I]
    for side in (I, J):
        for p in range(depth):
            add = (p >= shared) & (p < count[side])
            s = np.where(add, s + node_length[side, p], s)
    # Pair (I, J), I > J, in the tool's order: row-major over the lower
    # triangle.
    tree_series = s.astype(np.float64)
    matrix_series = matrix[lower].astype(np.float32).astype(np.float64)
    npairs = len(tree_series)
    # Blocks of rows: the columns before the block hold only pairs of pairs
    # (I, J) with J < I; the square of the block itself only its strict
    # lower triangle. A product below -t converts to at most -t, so the two
    # classes never overlap.
    ner = concordant = 0
    block = 512
    lower_band = -np.float64(TIE)
    for start in range(0, npairs, block):
        stop = min(start + block, npairs)
        for cols, mask in ((slice(0, start), None),
                           (slice(start, stop), np.tri(stop - start, k=-1, dtype=bool))):
            product = (tree_series[start:stop, None] - tree_series[None, cols]) * \
                (matrix_series[start:stop, None] - matrix_series[None, cols])
            disc = product < lower_band
            conc = product.astype(np.float32) > TIE
            if mask is not None:
                disc &= mask
                conc &= mask
            ner += int(np.count_nonzero(disc))
            concordant += int(np.count_nonzero(conc))
    npr = ner + concordant
    gamma = tau = np.float32(0.0)
    if npr > 0:
        a = np.float32(npr - 2 * ner)
        gamma = a / np.float32(npr)
        tau = a / np.float32(npairs * (npairs - 1) // 2)

    def decimals(v):
        text = f"{float(v):.4f}"
        return text.replace("0.", ".", 1) if text.startswith(("0.", "-0.")) else text

    print(f"{npr:13d}{ner:8d}{decimals(gamma):>9s}{decimals(tau):>9s}")


if __name__ == "__main__":
    main()
