#!/usr/bin/python3
"""Peak memory of one treeagree-stats count (-p 0 -j 1), whole processes, in
bytes a pair of languages, for a random tree (stats_targets.py's) and a
square matrix of uniform distances with 4 decimals, written as PHYLIP and
as CSV (fixed seeds), and with --formats also as a list of pairs ("long":
each pair once, "from to distance", by rows of the upper triangle;
"long-both": both directions, the whole square by columns, as R's
as.table writes it; "long-shuffled": each pair once, in a random order)
and as MEGA ("mega": the lower-left triangle; "mega-upper": the
upper-right). --pipe gives the matrix through a pipe ("-m -"), where its
size is not known beforehand.

With --permutations P (and --threads T, default 4) it also runs
-p P -j T on the PHYLIP file and gives what each permuting thread beyond
the first adds, in bytes a pair. --keep DIR writes the inputs there and
keeps them (to time other runs on the same files).

Usage: bench/matrix_memory.py build/release/treeagree-stats [--languages 1000,3000]
       [--permutations 99] [--threads 4] [--keep DIR] [--formats phy,csv,long,mega]
       [--pipe]
Prints a Markdown table: the file's size, and for the reading alone (the
run stopped once the matrix is read, by a --versus file that cannot be
read) and for one count the peak resident memory, the bytes a pair with
and without the file's own size, and the time.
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
    return nodes, rows


def write_more(work, n, nodes, rows, formats):
    cells = [row.split(" ") for row in rows]
    if "long" in formats:
        with open(os.path.join(work, "m.long"), "w") as f:
            f.write("".join(f"{nodes[i]} {nodes[j]} {cells[i][j]}\n"
                            for i in range(n) for j in range(i + 1, n)))
    if "long-both" in formats:
        with open(os.path.join(work, "m.long-both"), "w") as f:
            f.write("from,to,distance\n")
            f.write("".join(f"{nodes[i]},{nodes[j]},{cells[i][j]}\n"
                            for j in range(n) for i in range(n)))
    if "long-shuffled" in formats:
        lines = [f"{nodes[i]} {nodes[j]} {cells[i][j]}\n"
                 for i in range(n) for j in range(i + 1, n)]
        random.Random(n).shuffle(lines)
        with open(os.path.join(work, "m.long-shuffled"), "w") as f:
            f.write("".join(lines))
    head = "#mega\n!Title distances;\n!Format DataType=Distance DataFormat={} NTaxa={};\n\n"
    if "mega" in formats:
        with open(os.path.join(work, "m.mega"), "w") as f:
            f.write(head.format("LowerLeft", n) + "".join(f"#{x}\n" for x in nodes) + "\n")
            f.write("".join(" ".join(cells[i][:i]) + "\n" for i in range(1, n)))
    if "mega-upper" in formats:
        with open(os.path.join(work, "m.mega-upper"), "w") as f:
            f.write(head.format("UpperRight", n) + "".join(f"#{x}\n" for x in nodes) + "\n")
            f.write("".join(" ".join(cells[i][i + 1:]) + "\n" for i in range(n - 1)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("stats")
    parser.add_argument("--languages", default="1000,3000")
    parser.add_argument("--permutations", type=int, default=0)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--keep")
    parser.add_argument("--formats", default="phy,csv")
    parser.add_argument("--pipe", action="store_true")
    o = parser.parse_args()
    stats = os.path.abspath(o.stats)
    print("| languages | format | file | reading: peak | a pair less the file | time "
          "| one count: peak | a pair | less the file | time | a permuting thread |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")

    def peak(args, status=0):
        command = ["/usr/bin/time", "-f", "%M %e", stats] + args + ["--no-progress"]
        if o.pipe:
            # The file's bytes from cat, through a pipe, as "-m -".
            path = args[args.index("-m") + 1]
            command[command.index(path)] = "-"
            with subprocess.Popen(["cat", path], stdout=subprocess.PIPE) as cat:
                r = subprocess.run(command, stdin=cat.stdout, capture_output=True, text=True)
        else:
            r = subprocess.run(command, capture_output=True, text=True)
        if r.returncode != status:
            sys.exit(f"failed: {r.stderr}")
        kb, seconds = r.stderr.strip().split("\n")[-1].split()
        return int(kb) * 1024, float(seconds)

    for n in (int(x) for x in o.languages.split(",")):
        pairs = n * (n - 1) // 2
        with tempfile.TemporaryDirectory() as scratch:
            work = os.path.join(o.keep, str(n)) if o.keep else scratch
            os.makedirs(work, exist_ok=True)
            formats = o.formats.split(",")
            nodes, rows = write(work, n)
            write_more(work, n, nodes, rows, formats)
            tree = os.path.join(work, "t.nwk")
            for fmt in formats:
                m = os.path.join(work, f"m.{fmt}")
                # The reading alone: a --versus file that cannot be read stops
                # the run once the matrix is read.
                reading, read_time = peak(["-m", m, "--versus", os.path.join(work, "none"),
                                           "-p", "0", "-j", "1"], 2)
                one, one_time = peak(["-m", m, "-t", tree, "-p", "0", "-j", "1"])
                thread = ""
                if o.permutations and fmt == "phy" and o.threads > 1:
                    many, _ = peak(["-m", m, "-t", tree, "-p", str(o.permutations), "-j",
                                    str(o.threads)])
                    thread = f"{(many - one) / (o.threads - 1) / pairs:.0f}"
                size = os.path.getsize(m)
                print(f"| {n} | {fmt} | {size / 1e6:.0f} MB | {reading / 1e6:.0f} MB "
                      f"| {(reading - size) / pairs:.0f} | {read_time:.2f} s "
                      f"| {one / 1e6:.0f} MB | {one / pairs:.0f} | {(one - size) / pairs:.0f} "
                      f"| {one_time:.2f} s | {thread} |", flush=True)


if __name__ == "__main__":
    main()
