"""The peers' values for treeagree-stats' --method from scikit-bio: mantel()
on the matrix and the tree's tip-to-tip distances (TreeNode), in the
matrix's order, for the cases of peer_values.R. Run from this directory with
Debian's Python (python3-skbio):
    /usr/bin/python3 peer_values_skbio.py > skbio_values.tsv
Columns: the case, the method (treeagree-stats' name), scikit-bio's
statistic, and its p-value from its own 999 permutations.
"""
import csv
import io
import os

import numpy as np
from skbio import DistanceMatrix, TreeNode
from skbio.stats.distance import mantel

REAL = os.path.join("..", "..", "..", "prep", "tests", "real")
CASES = [("woodmouse-upgma", "woodmouse.csv", "woodmouse_upgma.nwk"),
         ("woodmouse-nj-zero", "woodmouse.csv", "woodmouse_nj.nwk"),
         ("random-100", "random_100.dist", "random_105.nwk")]


def matrix_of(name):
    text = open(os.path.join(REAL, name)).read()
    if name.endswith(".csv"):
        rows = list(csv.reader(io.StringIO(text)))
        return rows[0][1:], np.array([[float(x) for x in r[1:]] for r in rows[1:]])
    lines = text.split("\n")[1:]
    fields = [line.split() for line in lines if line.strip()]
    return [f[0] for f in fields], np.array([[float(x) for x in f[1:]] for f in fields])


print("case\tmethod\tskbio\tskbio_p")
np.random.seed(20261222)
for case, matrix_file, tree_file in CASES:
    names, values = matrix_of(matrix_file)
    tree = TreeNode.read(os.path.join(REAL, tree_file), format="newick")
    for node in tree.traverse():
        if node.length is not None and node.length < 0:
            node.length = 0.0  # --negative-lengths zero
    tips = tree.tip_tip_distances()
    keep = [n for n in names if n in tips.ids]  # --prune
    index = [names.index(n) for n in keep]
    x = DistanceMatrix(values[np.ix_(index, index)], keep)
    y = tips.filter(keep)
    for method, name in (("kendalltau", "tau-b"), ("spearman", "spearman"),
                         ("pearson", "pearson")):
        r, p, _ = mantel(x, y, method=method, permutations=999)
        print(f"{case}\t{name}\t{r!r}\t{p!r}")
