#!/usr/bin/env python3
"""The speed targets of treeagree-stats in one run, each on all cores and on one.

  1. 100 languages, 9,999 permutations;
  2. 1,000 languages (a random tree, the matrix its path distances plus noise
     on a 0-1 scale): one count, and 999 permutations;
  3. 10,000 posterior trees of 100 languages, no permutations (and the peak
     memory, which does not grow with the number of trees).

Usage: bench/stats_targets.py build/release/treeagree-stats [--threads N]
       [--skip-single] (the single-thread run of target 2's permutations
       takes minutes; --skip-single leaves it out).
The data are generated with fixed seeds, so every run times the same work.
"""

import argparse
import os
import random
import resource
import subprocess
import sys
import tempfile
import time


def random_tree(rng, n):
    """A random binary tree over L0..L(n-1): Newick text, and the path
    distance of every pair (in exact decimals of 1e-4, as ints)."""
    parent = {}
    length = {}
    nodes = [f"L{k}" for k in range(n)]
    for k in nodes:
        length[k] = rng.randint(1, 2000)
    counter = 0
    text = {k: k for k in nodes}
    work = nodes[:]
    while len(work) > 1:
        a = work.pop(rng.randrange(len(work)))
        b = work.pop(rng.randrange(len(work)))
        counter += 1
        v = f"#{counter}"
        parent[a] = parent[b] = v
        length[v] = rng.randint(1, 2000)
        text[v] = f"({text[a]}:{length[a] / 1e4:.4f},{text[b]}:{length[b] / 1e4:.4f})"
        del text[a], text[b]
        work.append(v)
    root = work[0]
    newick = text[root] + ";\n"
    # Distances from each leaf to its ancestors.
    up = {}
    for leaf in nodes:
        d, x, chain = 0, leaf, {}
        while x != root:
            d += length[x]
            x = parent[x]
            chain[x] = d
        up[leaf] = chain
    return nodes, newick, up


def distance(up, a, b):
    ca, cb = up[a], up[b]
    best = None
    for node, da in ca.items():
        if node in cb:
            s = da + cb[node]
            best = s if best is None else min(best, s)
    return best


def write_matrix(path, names, value):
    with open(path, "w") as f:
        f.write(f"{len(names)}\n")
        for i, a in enumerate(names):
            f.write(a + " " + " ".join(value(i, j) for j in range(len(names))) + "\n")


def timed(args, repeat=1):
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        r = subprocess.run(args, capture_output=True)
        elapsed = time.perf_counter() - start
        if r.returncode != 0:
            sys.exit(f"failed: {' '.join(args)}\n{r.stderr.decode()}")
        best = elapsed if best is None else min(best, elapsed)
    return best


def peak_memory_mb(args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    subprocess.run(args, capture_output=True, check=True)
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024, before


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("stats")
    parser.add_argument("--threads", default=str(os.cpu_count()))
    parser.add_argument("--skip-single", action="store_true")
    o = parser.parse_args()
    stats = os.path.abspath(o.stats)
    rng = random.Random(20261222)
    with tempfile.TemporaryDirectory() as work:
        # 1. 100 languages.
        names, newick, up = random_tree(rng, 100)
        m100 = os.path.join(work, "m100.phy")
        t100 = os.path.join(work, "t100.nwk")
        write_matrix(m100, names, lambda i, j: f"{min(1.0, distance(up, names[i], names[j]) / 4e4 + rng.random() * 0.2):.2f}" if i != j else "0")
        with open(t100, "w") as f:
            f.write(newick)
        base = [stats, "-m", m100, "-t", t100, "--no-progress", "-p", "9999"]
        all1 = timed(base + ["--threads", o.threads], 3)
        one1 = timed(base + ["--threads", "1"])
        print(f"1. 100 languages, 9,999 permutations: {all1:.3f} s on {o.threads} threads, "
              f"{one1:.3f} s on 1 (targets 0.5 s and 3 s)")

        # 2. 1,000 languages.
        names, newick, up = random_tree(rng, 1000)
        big = max(distance(up, names[0], names[k]) for k in range(1, 1000))
        m1000 = os.path.join(work, "m1000.phy")
        t1000 = os.path.join(work, "t1000.nwk")
        cells = {}
        for i in range(1000):
            for j in range(i):
                cells[i, j] = f"{distance(up, names[i], names[j]) / big * 0.8 + rng.random() * 0.2:.4f}"
        write_matrix(m1000, names, lambda i, j: "0" if i == j else cells[max(i, j), min(i, j)])
        with open(t1000, "w") as f:
            f.write(newick)
        base = [stats, "-m", m1000, "-t", t1000, "--no-progress"]
        whole = timed(base + ["-p", "0", "--threads", o.threads])
        read = timed(base + ["-p", "0", "--threads", "1"])
        perm1 = timed(base + ["-p", "9", "--threads", "1"])
        print(f"2. 1,000 languages: reading, distances and one count {whole:.3f} s on "
              f"{o.threads} threads, {read:.3f} s on 1;")
        print(f"   one permutation's count about {(perm1 - read) / 9:.3f} s on 1 thread "
              f"(target 0.3 s)")
        all2 = timed(base + ["-p", "999", "--threads", o.threads])
        print(f"   999 permutations: {all2:.2f} s on {o.threads} threads (target 30 s)")
        if not o.skip_single:
            one2 = timed(base + ["-p", "999", "--threads", "1"])
            print(f"   999 permutations: {one2:.2f} s on 1 thread")

        # 3. 10,000 trees of 100 languages.
        names100 = [f"L{k}" for k in range(100)]
        m = os.path.join(work, "m100b.phy")
        write_matrix(m, names100, lambda i, j: "0" if i == j else f"{rng.randint(1, 99) / 100:.2f}")
        trees = os.path.join(work, "posterior.nwk")
        with open(trees, "w") as f:
            for k in range(10000):
                _, newick, _ = random_tree(random.Random(k), 100)
                f.write(newick)
        base = [stats, "-m", m, "-t", trees, "--no-progress", "-p", "0"]
        all3 = timed(base + ["--threads", o.threads])
        one3 = timed(base + ["--threads", "1"])
        print(f"3. 10,000 trees of 100 languages: {all3:.2f} s on {o.threads} threads, "
              f"{one3:.2f} s on 1 (target 2 s)")
        r1 = subprocess.run(["/usr/bin/time", "-f", "%M"] + base + ["--tree-index", "1-1000"],
                            capture_output=True)
        r2 = subprocess.run(["/usr/bin/time", "-f", "%M"] + base, capture_output=True)
        if r1.returncode == 0 and r2.returncode == 0:
            print(f"   peak memory: {int(r1.stderr.split()[-1]) / 1024:.0f} MB for 1,000 trees, "
                  f"{int(r2.stderr.split()[-1]) / 1024:.0f} MB for 10,000")


if __name__ == "__main__":
    main()
