#!/usr/bin/python3
"""treeagree-stats on the hard shapes of real data, whole processes, beside
the DendroPy + numpy + scipy.stats.kendalltau pipeline where it is installed.

Shapes (fixed seeds): a random binary tree against a matrix that follows its
path lengths with noise (the engine's reference shape); the UPGMA (average
linkage) tree of noisy planar distances, an ultrametric tree; a caterpillar
with unit lengths (--unit-lengths) against cognate shares of 200-word
lists. Each at 1 and at 0.1, 0.01 and 0.001 of its scale (--scale-matrix K
--scale-tree K), one count (-p 0), on one thread (pinned with taskset) and
on all.

Usage: bench/shapes_run.py (Debian's python3, with numpy and scipy)
       build/release/treeagree-stats [--languages 1000]
       [--threads N] [--cpu C] [--peer /usr/bin/python3] [--scales 1,0.1,0.01,0.001]
Prints a Markdown table: seconds and peak memory of each run.
"""

import argparse
import math
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stats_targets import distance, random_tree  # noqa: E402

PEER = r'''
import sys
sys.setrecursionlimit(1000000)
import dendropy
import numpy as np
from scipy.stats import kendalltau
matrix_path, tree_path, scale = sys.argv[1], sys.argv[2], float(sys.argv[3])
with open(matrix_path) as f:
    n = int(f.readline())
    names, rows = [], []
    for line in f:
        parts = line.split()
        names.append(parts[0])
        rows.append(parts[1:])
m = np.array(rows, dtype=np.float64) * scale
tree = dendropy.Tree.get(path=tree_path, schema="newick", preserve_underscores=True)
if len(sys.argv) > 4:
    for e in tree.postorder_edge_iter():
        e.length = 1.0 if e.tail_node is not None else 0.0
else:
    for e in tree.postorder_edge_iter():
        e.length = (e.length or 0.0) * scale
pdm = tree.phylogenetic_distance_matrix()
taxa = {t.label: t for t in tree.taxon_namespace}
order = [taxa[x] for x in names]
t = np.zeros((n, n))
for i in range(n):
    for j in range(i):
        t[i, j] = pdm.patristic_distance(order[i], order[j])
low = np.tril_indices(n, -1)
print(kendalltau(t[low], m[low]))
'''


def random_shape(rng, n):
    """A random binary tree (stats_targets.py's) and a matrix of its path
    lengths with noise."""
    nodes, newick, up = random_tree(rng, n)
    dist = {(i, j): distance(up, nodes[i], nodes[j]) for i in range(n) for j in range(i)}
    big = max(dist.values())
    cells = {k: f"{v / big * 0.8 + rng.random() * 0.2:.4f}" for k, v in dist.items()}
    return nodes, newick, cells


def upgma_shape(rng, n):
    """Noisy planar distances and their average-linkage (ultrametric) tree."""
    import numpy as np
    from scipy.cluster.hierarchy import linkage, to_tree
    names = [f"L{k}" for k in range(n)]
    xy = [(rng.random(), rng.random()) for _ in range(n)]
    cells = {}
    condensed = []
    for i in range(n):
        for j in range(i):
            v = round(math.dist(xy[i], xy[j]) + rng.random() * 0.1, 4)
            cells[i, j] = f"{v:.4f}"
    for i in range(n):
        for j in range(i + 1, n):
            condensed.append(float(cells[j, i]))
    root = to_tree(linkage(np.array(condensed), method="average"))

    def newick(node, parent_height):
        h = node.dist / 2
        if node.is_leaf():
            return f"{names[node.id]}:{parent_height - h:.6f}"
        return (f"({newick(node.left, h)},{newick(node.right, h)}):"
                f"{parent_height - h:.6f}")
    stack_limit = sys.getrecursionlimit()
    sys.setrecursionlimit(max(stack_limit, 10 * n))
    top = root.dist / 2
    text = f"({newick(root.left, top)},{newick(root.right, top)});\n"
    return names, text, cells


def caterpillar_shape(rng, n):
    """A caterpillar (unit lengths given by --unit-lengths) and cognate
    shares of 200-word lists that follow its order with noise."""
    names = [f"L{k}" for k in range(n)]
    text = names[0]
    for k in range(1, n):
        text = f"({text}:1,{names[k]}:1)"
    cells = {}
    for i in range(n):
        for j in range(i):
            path = i - j + 1
            shared = min(200, max(0, round(200 - path * 150 / n + rng.gauss(0, 20))))
            cells[i, j] = f"{1 - shared / 200:.3f}"
    return names, text + ";\n", cells


def write_matrix(path, names, cells):
    with open(path, "w") as f:
        f.write(f"{len(names)}\n")
        for i, a in enumerate(names):
            row = ["0" if i == j else cells[max(i, j), min(i, j)] for j in range(len(names))]
            f.write(a + " " + " ".join(row) + "\n")


def run(args, cpu=None):
    """Seconds and peak memory (MB) of one whole process."""
    pin = ["taskset", "-c", str(cpu)] if cpu is not None else []
    r = subprocess.run(pin + ["/usr/bin/time", "-f", "%e %M"] + args, capture_output=True,
                       text=True)
    if r.returncode != 0:
        sys.exit(f"failed: {' '.join(args)}\n{r.stderr}")
    seconds, kb = r.stderr.strip().split("\n")[-1].split()
    return float(seconds), int(kb) / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("stats")
    parser.add_argument("--languages", type=int, default=1000)
    parser.add_argument("--threads", default=str(os.cpu_count()))
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--peer", default="/usr/bin/python3")
    parser.add_argument("--scales", default="1,0.1,0.01,0.001")
    parser.add_argument("--shapes", default="random,ultrametric,caterpillar")
    o = parser.parse_args()
    stats = os.path.abspath(o.stats)
    n = o.languages
    peer_ok = subprocess.run([o.peer, "-c", "import dendropy, numpy, scipy"],
                             capture_output=True).returncode == 0
    makers = {"random": random_shape, "ultrametric": upgma_shape,
              "caterpillar": caterpillar_shape}
    print(f"| shape, {n} languages | scale | 1 thread | {o.threads} threads | peak memory "
          f"| peer (DendroPy, scipy) |")
    print("|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "peer.py"), "w") as f:
            f.write(PEER)
        for shape in o.shapes.split(","):
            names, newick, cells = makers[shape](random.Random(2024 + n), n)
            m = os.path.join(work, f"{shape}.phy")
            t = os.path.join(work, f"{shape}.nwk")
            write_matrix(m, names, cells)
            with open(t, "w") as f:
                f.write(newick)
            extra = ["--unit-lengths"] if shape == "caterpillar" else []
            for scale in o.scales.split(","):
                scaled = [] if scale == "1" else ["--scale-matrix", scale, "--scale-tree", scale]
                base = [stats, "-m", m, "-t", t, "-p", "0", "--no-progress"] + extra + scaled
                one, _ = run(base + ["-j", "1"], o.cpu)
                every, peak = run(base + ["-j", o.threads])
                peer = ""
                if peer_ok and scale == "1":
                    args = [o.peer, os.path.join(work, "peer.py"), m, t, "1"]
                    if extra:
                        args.append("unit")
                    seconds, mb = run(args, o.cpu)
                    peer = f"{seconds:.2f} s, {mb:.0f} MB"
                print(f"| {shape} | {scale} | {one:.2f} s | {every:.2f} s | {peak:.0f} MB "
                      f"| {peer} |", flush=True)


if __name__ == "__main__":
    main()
