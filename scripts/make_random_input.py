#!/usr/bin/env python3
"""Writes a treeagree input for a random binary tree to standard output.

Usage: scripts/make_random_input.py [LANGUAGES [SEED]]   (defaults 100, 1)

The tree joins two random subtrees at a time, as a coalescent would, with
branch lengths in hundredths; the matrix is the tree's path length scaled
to 0..1 plus noise, rounded to two decimals, as in the examples. The same
arguments give the same bytes (Python's random.Random is stable across
versions for randrange(), randint() and gauss()). scripts/time_process.sh
times the tool on it.
"""
import random
import sys


def main():
    languages = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    if not 2 <= languages <= 100:
        sys.exit("make_random_input.py: LANGUAGES must be 2 to 100")
    rng = random.Random(seed)
    names = [f"L{k:03d}" for k in range(1, languages + 1)]
    # Node k < languages is leaf k; parent and branch length of every node.
    parent, length, text = {}, {}, {}
    open_nodes = list(range(languages))
    for k in range(languages):
        text[k] = f"{names[k]:<10s}"
    node = languages
    while len(open_nodes) > 1:
        children = [open_nodes.pop(rng.randrange(len(open_nodes))) for _ in range(2)]
        parts = []
        for child in children:
            parent[child] = node
            length[child] = rng.randint(5, 120) / 100
            parts.append(f"{text.pop(child)}:{length[child]:.2f}")
        text[node] = "(" + ",".join(parts) + ")"
        open_nodes.append(node)
        node += 1
    tree = text[open_nodes[0]] + ";"

    def ancestors(k):
        chain = [k]
        while chain[-1] in parent:
            chain.append(parent[chain[-1]])
        return chain

    def path(a, b):
        up_a, up_b = ancestors(a), ancestors(b)
        shared = set(up_a) & set(up_b)
        return sum(length[x] for x in up_a + up_b if x not in shared)

    paths = {(i, j): path(i, j) for i in range(languages) for j in range(i)}
    top = max(paths.values(), default=1.0)
    lines = [f" {k:4d}   {name}" for k, name in enumerate(names, 1)]
    # A full list of 100 names has no terminating record.
    lines += (["    0"] if languages < 100 else []) + ["", "", ""]
    for i in range(1, languages):
        row = []
        for j in range(i):
            value = paths[(i, j)] / top + rng.gauss(0, 0.04)
            row.append(min(max(round(value, 2), 0.01), 0.99))
        lines.append(f"{i + 1:7d}" + "".join(f"{v:7.2f}" for v in row))
    lines.append("")
    # The tree in lines of exactly 1024 characters, the last one shorter.
    lines += [tree[k:k + 1024] for k in range(0, len(tree), 1024)]
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
