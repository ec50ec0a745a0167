#!/usr/bin/env python3
"""The inputs of the --null measurements in docs/performance.md, written to
a directory: m50.phy (50 languages, random distances), trees1000.nwk (1,000
random trees over them, one a line) and t50.nwk (the first of them alone).

Usage: bench/null_inputs.py DIR
The data are generated with fixed seeds, so every run times the same work.
"""

import os
import random
import sys


def random_newick(rng, names):
    """A random binary tree over `names` with lengths in 1e-4 steps."""
    work = [f"{n}:{rng.randint(1, 2000) / 1e4:.4f}" for n in names]
    while len(work) > 1:
        a = work.pop(rng.randrange(len(work)))
        b = work.pop(rng.randrange(len(work)))
        work.append(f"({a},{b}):{rng.randint(1, 2000) / 1e4:.4f}")
    return work[0].rsplit(":", 1)[0] + ";\n"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    names = [f"L{k}" for k in range(50)]
    rng = random.Random(20261225)
    cells = {}
    for i in range(50):
        for j in range(i):
            cells[i, j] = f"{rng.randint(1, 99) / 100:.2f}"
    with open(os.path.join(out, "m50.phy"), "w") as f:
        f.write("50\n")
        for i, a in enumerate(names):
            row = ["0" if i == j else cells[max(i, j), min(i, j)] for j in range(50)]
            f.write(a + " " + " ".join(row) + "\n")
    trees = [random_newick(random.Random(k), names) for k in range(1000)]
    with open(os.path.join(out, "trees1000.nwk"), "w") as f:
        f.writelines(trees)
    with open(os.path.join(out, "t50.nwk"), "w") as f:
        f.write(trees[0])


if __name__ == "__main__":
    main()
