#!/usr/bin/env python3
"""treeagree-stats --method beside its peers, in one run: each method's
Mantel test of 100 languages with 9,999 permutations on all cores and on one
thread, and R's vegan::mantel() and scikit-bio's mantel() on the same files
where they are installed (Debian: r-cran-vegan, python3-skbio; scikit-bio runs
under /usr/bin/python3).

The peers' Kendall takes minutes at 9,999 permutations (vegan computes
cor(method = "kendall") one pair of pairs after the other), so theirs is run
with --peer-kendall-permutations (default 99) and scaled to 9,999 linearly;
the table says which figures are scaled.

Usage: bench/methods_peers.py build/release/treeagree-stats [--threads N]
The data are those of bench/stats_targets.py's first target (same seed).
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stats_targets import distance, random_tree, timed, write_matrix  # noqa: E402

PERMUTATIONS = 9999
PEER_METHOD = {"tau-b": ("kendall", "kendalltau"), "spearman": ("spearman", "spearman"),
               "pearson": ("pearson", "pearson")}

R_SCRIPT = r"""
suppressPackageStartupMessages({ library(ape); library(vegan) })
args <- commandArgs(trailingOnly = TRUE)
lines <- readLines(args[1])[-1]
fields <- strsplit(trimws(lines), "[[:space:]]+")
m <- t(sapply(fields, function(f) as.numeric(f[-1])))
names <- sapply(fields, `[`, 1)
dimnames(m) <- list(names, names)
m[upper.tri(m)] <- t(m)[upper.tri(m)]  # the lower triangle, as treeagree-stats takes it
coph <- cophenetic(read.tree(args[2]))[names, names]
start <- proc.time()[["elapsed"]]
invisible(mantel(as.dist(m), as.dist(coph), method = args[3], permutations = as.integer(args[4])))
cat(proc.time()[["elapsed"]] - start, "\n")
"""

SKBIO_SCRIPT = r"""
import sys, time
import numpy as np
from skbio import DistanceMatrix, TreeNode
from skbio.stats.distance import mantel
lines = open(sys.argv[1]).read().split("\n")[1:]
fields = [l.split() for l in lines if l.strip()]
names = [f[0] for f in fields]
m = np.array([[float(x) for x in f[1:]] for f in fields])
m = np.tril(m) + np.tril(m, -1).T
y = TreeNode.read(sys.argv[2]).tip_tip_distances().filter(names)
start = time.perf_counter()
mantel(DistanceMatrix(m, names), y, method=sys.argv[3], permutations=int(sys.argv[4]))
print(time.perf_counter() - start)
"""


def peer_seconds(command):
    r = subprocess.run(command, capture_output=True, text=True)
    if r.returncode != 0:
        return None
    return float(r.stdout.split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("stats")
    parser.add_argument("--threads", default=str(os.cpu_count()))
    parser.add_argument("--peer-kendall-permutations", type=int, default=99)
    o = parser.parse_args()
    stats = os.path.abspath(o.stats)
    rng = random.Random(20261222)
    has_r = shutil.which("Rscript") is not None and subprocess.run(
        ["Rscript", "-e", "library(vegan)"], capture_output=True).returncode == 0
    has_skbio = subprocess.run(["/usr/bin/python3", "-c", "import skbio"],
                               capture_output=True).returncode == 0
    with tempfile.TemporaryDirectory() as work:
        names, newick, up = random_tree(rng, 100)
        m = os.path.join(work, "m100.phy")
        t = os.path.join(work, "t100.nwk")
        write_matrix(m, names, lambda i, j: f"{min(1.0, distance(up, names[i], names[j]) / 4e4 + rng.random() * 0.2):.2f}" if i != j else "0")
        with open(t, "w") as f:
            f.write(newick)
        r_script = os.path.join(work, "mantel.R")
        with open(r_script, "w") as f:
            f.write(R_SCRIPT)
        skbio_script = os.path.join(work, "mantel.py")
        with open(skbio_script, "w") as f:
            f.write(SKBIO_SCRIPT)
        print(f"100 languages, {PERMUTATIONS} permutations (seconds; peers: the test alone, "
              "without reading the files)\n")
        print(f"| method | all {o.threads} cores | one thread | vegan | scikit-bio | "
              "vegan / ours (all cores) | scikit-bio / ours (all cores) |")
        print("|---|---|---|---|---|---|---|")
        for method in ("gamma", "tau-a", "tau-b", "spearman", "pearson"):
            base = [stats, "-m", m, "-t", t, "--no-progress", "-p", str(PERMUTATIONS),
                    "--method", method]
            every = timed(base + ["--threads", o.threads], repeat=3)
            one = timed(base + ["--threads", "1"])
            vegan = skbio = None
            scaled = ""
            if method in PEER_METHOD:
                r_method, skbio_method = PEER_METHOD[method]
                p = o.peer_kendall_permutations if method == "tau-b" else PERMUTATIONS
                factor = PERMUTATIONS / p
                scaled = f" (from {p})" if p != PERMUTATIONS else ""
                if has_r:
                    s = peer_seconds(["Rscript", r_script, m, t, r_method, str(p)])
                    vegan = s * factor if s is not None else None
                if has_skbio:
                    s = peer_seconds(["/usr/bin/python3", skbio_script, m, t, skbio_method, str(p)])
                    skbio = s * factor if s is not None else None

            def cell(x):
                return "" if x is None else f"{x:.2f}{scaled}"

            def ratio(x):
                return "" if x is None else f"{x / every:.0f}x"
            print(f"| {method} | {every:.3f} | {one:.3f} | {cell(vegan)} | {cell(skbio)} | "
                  f"{ratio(vegan)} | {ratio(skbio)} |")


if __name__ == "__main__":
    main()
