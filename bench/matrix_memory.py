#!/usr/bin/python3
"""Peak memory of one treeagree-stats count (-p 0 -j 1), whole processes, in
bytes a pair of languages, for a random tree (stats_targets.py's) and a
square matrix of uniform distances with 4 decimals, written as PHYLIP and
as CSV (fixed seeds).

With --permutations P (and --threads T, default 4) it also runs
-p P -j T on the PHYLIP file and gives what each permuting thread beyond
the first adds, in bytes a pair. --keep DIR writes the inputs there and
keeps them (to time other runs on the same files).

Usage: bench/matrix_memory.py build/release/treeagree-stats [--languages 1000,3000]
       [--permutations 99] [--threads 4] [--keep DIR]
Prints a Markdown table: the file's size, the peak resident memory and the
bytes a pair, with and without the file's own size.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stats_targets import random_tree  # noqa: E402


def write(work, n):
    nodes, newick, _ = random_tree(random.Random(2024 + n), n)
    values = np.random.default_rng(n).random((n, n))
    values = (values + values.T) / 2
    np.fill_diagonal(values, 0)
    rows = [" ".join(f"{v:.4f}" for v in values[i]) for i in range(n)]
    with open(os.path.join(work, "m.phy"), "w") as f:
        f.write(f"{n}\n" + "".join(f"{nodes[i]} {rows[i]}\n" for i in range(n)))
    with open(os.path.join(work, "m.csv"), "w") as f:
        f.write("," + ",".join(nodes) + "\n")
        f.write("".join(f"{nodes[i]},{rows[i].replace(' ', ',')}\n" for i in range(n)))
    with open(os.path.join(work, "t.nwk"), "w") as f:
        f.write(newick)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("stats")
    parser.add_argument("--languages", default="1000,3000")
    parser.add_argument("--permutations", type=int, default=0)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--keep")
    o = parser.parse_args()
    stats = os.path.abspath(o.stats)
    print("| languages | format | file | peak memory | bytes a pair | less the file "
          "| a permuting thread |")
    print("|---|---|---|---|---|---|---|")

    def peak(args):
        r = subprocess.run(["/usr/bin/time", "-f", "%M", stats] + args + ["--no-progress"],
                           capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit(f"failed: {r.stderr}")
        return int(r.stderr.strip().split("\n")[-1]) * 1024

    for n in (int(x) for x in o.languages.split(",")):
        pairs = n * (n - 1) // 2
        with tempfile.TemporaryDirectory() as scratch:
            work = os.path.join(o.keep, str(n)) if o.keep else scratch
            os.makedirs(work, exist_ok=True)
            write(work, n)
            tree = os.path.join(work, "t.nwk")
            for fmt in ("phy", "csv"):
                m = os.path.join(work, f"m.{fmt}")
                one = peak(["-m", m, "-t", tree, "-p", "0", "-j", "1"])
                thread = ""
                if o.permutations and fmt == "phy" and o.threads > 1:
                    many = peak(["-m", m, "-t", tree, "-p", str(o.permutations), "-j",
                                 str(o.threads)])
                    thread = f"{(many - one) / (o.threads - 1) / pairs:.0f}"
                size = os.path.getsize(m)
                print(f"| {n} | {fmt} | {size / 1e6:.0f} MB | {one / 1e6:.0f} MB "
                      f"| {one / pairs:.0f} | {(one - size) / pairs:.0f} | {thread} |", flush=True)


if __name__ == "__main__":
    main()
