#!/usr/bin/env python3
"""The same four numbers by the usual numpy and scipy route, for timing.

Usage: scripts/peer_pipeline.py < INPUT

Reads a treeagree input of the layout the examples and
scripts/make_random_input.py write (names in columns 9-18, matrix values
written with their decimal point, the tree in records of 1024 characters),
takes the leaf-to-leaf path lengths of the tree from
scipy.sparse.csgraph.shortest_path, and counts the pairs of pairs with
numpy in blocks of rows: the product of the two changes in double precision,
discordant below -t, concordant when its single-precision value is above t.
Prints NPR, NER, GAMMA and TAU in the tool's value-line layout.

This is what a user without treeagree would write; scripts/time_process.sh
times it beside the tool. Its path lengths are sums in double precision,
converted once, where the tool sums in single precision: on inputs with
products at the very edge of the tie band the two may differ in a count.
"""
import sys

import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import shortest_path

TIE = np.float32(np.frombuffer(bytes.fromhex("17b7d138"), dtype="<f4")[0])


def read(stream):
    lines = stream.read().decode("latin-1").replace("\r", "").split("\n")
    names, at = [], 0
    while at < len(lines) and len(names) < 100:
        number = lines[at][1:5].strip()
        if not number or int(number) == 0:
            at += 1
            break
        names.append(lines[at][8:18])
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
            weights.append(float(tree[pos + 1:end]))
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
                weights.append(float(tree[colon + 1:end]))
            pos = end
    return rows, cols, weights, next_node


def main():
    names, matrix, tree = read(sys.stdin.buffer)
    n = len(names)
    rows, cols, weights, nodes = tree_edges(tree, names)
    graph = coo_matrix((weights, (rows, cols)), shape=(nodes, nodes))
    dist = shortest_path(graph, directed=False, indices=np.arange(n))[:, :n]
    lower = np.tril_indices(n, -1)
    # Pair (I, J), I > J, in the tool's order: row-major over the lower
    # triangle.
    tree_series = dist[lower].astype(np.float32).astype(np.float64)
    matrix_series = matrix[lower].astype(np.float32).astype(np.float64)
    npairs = len(tree_series)
    npr = ner = 0
    block = 256
    for start in range(1, npairs, block):
        stop = min(start + block, npairs)
        dt = tree_series[start:stop, None] - tree_series[None, :stop]
        dm = matrix_series[start:stop, None] - matrix_series[None, :stop]
        product = dt * dm
        below = np.arange(start, stop)[:, None] > np.arange(stop)[None, :]
        disc = (product < -np.float64(TIE)) & below
        conc = (product.astype(np.float32) > TIE) & below & ~disc
        ner += int(disc.sum())
        npr += int(disc.sum()) + int(conc.sum())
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
