#!/usr/bin/env python3
"""End-to-end tests of treeagree-stats: the real executables on real files.

- observed values equal treeagree's on the same files (prep | treeagree, and
  treeagree on a stream), on several data sets;
- a matrix that is a monotone function of the tree's distances gives GAMMA 1
  and p = 1/(P + 1); on independent random matrices the p-values are roughly
  uniform (fixed seeds, so the test is not flaky);
- --threads 1 and --threads 8 give identical bytes;
- every case directory under tests/cases gives its exact checked-in output,
  which the g++ and the clang++ builds both run against;
- a many-tree NEXUS file with TRANSLATE gives one row per tree;
- --null and --plot write whole files (the SVG parses and renders), and a
  run interrupted by SIGINT leaves neither a file nor a temporary one.
"""

import argparse
import difflib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


def run(args, cwd=None, stdin=b"", timeout=300):
    return subprocess.run(args, cwd=cwd, input=stdin, capture_output=True, timeout=timeout)


# ------------------------------------------------------------ data sets

def random_tree(rng, names, decimals=4):
    """A random rooted binary tree in Newick with random lengths."""
    nodes = [f"{n}:{rng.randint(1, 10 ** decimals) / 10 ** decimals:.{decimals}f}" for n in names]
    rng.shuffle(nodes)
    while len(nodes) > 1:
        a = nodes.pop(rng.randrange(len(nodes)))
        b = nodes.pop(rng.randrange(len(nodes)))
        length = rng.randint(1, 10 ** decimals) / 10 ** decimals
        nodes.append(f"({a},{b}):{length:.{decimals}f}" if nodes else f"({a},{b})")
    return nodes[0] + ";\n"


def phylip(names, value):
    lines = [f"{len(names)}"]
    for i, n in enumerate(names):
        lines.append(n + " " + " ".join(f"{value(i, j):.2f}" for j in range(len(names))))
    return "\n".join(lines) + "\n"


def random_matrix(rng, names):
    n = len(names)
    d = [[0.0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i):
            d[i][j] = d[j][i] = rng.randint(0, 100) / 100
    return phylip(names, lambda i, j: d[i][j])


def write(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def stats_tsv(stats, args, cwd=None):
    r = run([stats, "--format", "tsv", "--no-progress"] + args, cwd=cwd)
    if r.returncode != 0:
        return None, r
    lines = r.stdout.decode().splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]], r


def treeagree_values(report):
    """NPR, NER, GAMMA, TAU as treeagree prints them."""
    line = report.decode().split("\r\n")[3]
    return line.split()


def four(text):
    """A float's shortest text as treeagree's report prints it."""
    v = float(text)
    scaled = abs(v) * 10000
    units = int(scaled + 0.5)
    sign = "-" if v < 0 and units else ""
    whole, frac = divmod(units, 10000)
    return f"{sign}{whole if whole else ''}.{frac:04d}"


def test_observed_equals_treeagree(o, work):
    rng = random.Random(20261222)
    sets = []
    hundred = os.path.join(o.prep_cases, "hundred-languages")
    sets.append((os.path.join(hundred, "dialects.phy"), os.path.join(hundred, "dialects.nwk")))
    for n in (3, 12, 40, 100):
        names = [f"L{k}" for k in range(n)]
        d = os.path.join(work, f"random{n}")
        os.makedirs(d)
        sets.append((write(d, "m.phy", random_matrix(rng, names)),
                     write(d, "t.nwk", random_tree(rng, names))))
    for matrix, tree in sets:
        prep = run([o.prep, "--matrix", matrix, "--tree", tree])
        check(prep.returncode == 0, f"prep runs on {matrix}: {prep.stderr!r}")
        report = run([o.treeagree], stdin=prep.stdout)
        expected = treeagree_values(report.stdout)
        rows, r = stats_tsv(o.stats, ["--matrix", matrix, "--tree", tree, "-p", "0"])
        check(rows is not None, f"stats runs on {matrix}: {r.stderr!r}")
        if rows is None:
            continue
        row = rows[0]
        got = [row["NPR"], row["NER"], four(row["GAMMA"]), four(row["TAU"])]
        check(got == expected, f"{matrix}: stats {got} treeagree {expected}")
        # The same stream given to treeagree-stats.
        stream = write(work, "stream.txt", prep.stdout.decode("latin-1"))
        srows, r = stats_tsv(o.stats, ["--stream", stream, "-p", "0"])
        check(srows is not None and srows[0] == row, f"{matrix}: stream gives {srows} not {row}")
    for example in ("four", "indo_european", "caterpillar"):
        path = os.path.join(o.examples, example + ".txt")
        with open(path, "rb") as f:
            report = run([o.treeagree], stdin=f.read())
        rows, r = stats_tsv(o.stats, ["--stream", path, "-p", "0"])
        check(rows is not None, f"stats on {example}: {r.stderr!r}")
        if rows:
            got = [rows[0]["NPR"], rows[0]["NER"], four(rows[0]["GAMMA"]), four(rows[0]["TAU"])]
            check(got == treeagree_values(report.stdout), f"{example}: {got}")


def test_monotone_matrix(o, work):
    rng = random.Random(5)
    names = [f"M{k}" for k in range(25)]
    tree = random_tree(rng, names, decimals=0).replace(":0", ":1")
    d = os.path.join(work, "monotone")
    os.makedirs(d)
    tpath = write(d, "t.nwk", tree)
    # The tree's own path distances (integers), halved: an exact monotone map.
    prep = run([o.prep, "--matrix", write(d, "zero.phy", phylip(names, lambda i, j: 0)),
                "--tree", tpath, "--unit-lengths"])
    # Path lengths in edges from the stream's tree are what --unit-lengths
    # gives; compute them here from the Newick text instead.
    parent = {}
    depth = {}
    stack = []
    counter = [0]
    text = tree.strip().rstrip(";")
    token = ""
    for c in text:
        if c == "(":
            counter[0] += 1
            node = f"#{counter[0]}"
            if stack:
                parent[node] = stack[-1]
            stack.append(node)
        elif c in ",)":
            if token:
                name = token.split(":")[0]
                parent[name] = stack[-1]
            token = ""
            if c == ")":
                stack.pop()
        else:
            token += c

    def ancestors(x):
        out = []
        while x in parent:
            x = parent[x]
            out.append(x)
        return out

    def edges(a, b):
        pa, pb = [a] + ancestors(a), [b] + ancestors(b)
        common = next(x for x in pa if x in pb)
        return pa.index(common) + pb.index(common)

    mpath = write(d, "m.phy", phylip(names, lambda i, j: edges(names[i], names[j]) / 2))
    rows, r = stats_tsv(o.stats, ["-m", mpath, "-t", tpath, "--unit-lengths", "-p", "99"])
    check(rows is not None, f"monotone run: {r.stderr!r}")
    if rows:
        check(rows[0]["GAMMA"] == "1", f"monotone GAMMA {rows[0]['GAMMA']}")
        check(rows[0]["p_GAMMA"] == "0.01", f"monotone p {rows[0]['p_GAMMA']}")


def test_p_values_uniform(o, work):
    # 60 independent random matrices on random trees of 10 languages, 99
    # permutations each: the p-values' largest distance from the uniform
    # distribution (Kolmogorov-Smirnov) stays below its 1% critical value
    # 1.63 / sqrt(60) = 0.21. The seeds are fixed, so this never flakes.
    rng = random.Random(77)
    names = [f"R{k}" for k in range(10)]
    d = os.path.join(work, "uniform")
    os.makedirs(d)
    ps = []
    for k in range(60):
        mpath = write(d, f"m{k}.phy", random_matrix(rng, names))
        tpath = write(d, f"t{k}.nwk", random_tree(rng, names))
        rows, r = stats_tsv(o.stats, ["-m", mpath, "-t", tpath, "-p", "99", "--seed", str(k)])
        check(rows is not None, f"uniform run {k}: {r.stderr!r}")
        if rows:
            ps.append(float(rows[0]["p_GAMMA"]))
    ps.sort()
    n = len(ps)
    ks = max(max(abs((i + 1) / n - p), abs(i / n - p)) for i, p in enumerate(ps))
    check(ks < 0.21, f"p-values are not roughly uniform: KS distance {ks:.3f}")


def test_threads_give_identical_bytes(o, work):
    hundred = os.path.join(o.prep_cases, "hundred-languages")
    base = ["-m", os.path.join(hundred, "dialects.phy"), "-t", os.path.join(hundred, "dialects.nwk"),
            "-p", "499", "--no-progress"]
    outs = []
    for threads in ("1", "8"):
        null = os.path.join(work, f"null{threads}.tsv")
        r = run([o.stats] + base + ["--threads", threads, "--null", null, "--format", "json"])
        with open(null, "rb") as f:
            outs.append((r.stdout, f.read()))
    check(outs[0] == outs[1], "--threads 1 and --threads 8 differ")


def test_many_trees_nexus(o, work):
    rng = random.Random(9)
    names = [f"Lang_{k}" for k in range(8)]
    d = os.path.join(work, "nexus")
    os.makedirs(d)
    mpath = write(d, "m.phy", random_matrix(rng, [n.replace("_", "") for n in names]))
    # The matrix names hold no underscore; the tree's TRANSLATE table names
    # the languages by number.
    lines = ["#NEXUS", "begin trees;", "  translate"]
    lines += [f"    {k + 1} {names[k].replace('_', '')}{',' if k + 1 < len(names) else ''}"
              for k in range(len(names))]
    lines.append("  ;")
    numbers = [str(k + 1) for k in range(len(names))]
    for t in range(30):
        lines.append(f"  tree STATE_{t * 1000} = [&U] " + random_tree(rng, numbers).strip())
    lines.append("end;")
    tpath = write(d, "t.nex", "\n".join(lines) + "\n")
    rows, r = stats_tsv(o.stats, ["-m", mpath, "-t", tpath, "-p", "0"])
    check(rows is not None and len(rows) == 30, f"NEXUS rows: {r.stderr!r}")
    if rows:
        check(rows[0]["name"] == "STATE 0" and rows[29]["tree"] == "30", f"NEXUS names {rows[0]}")
    rows, r = stats_tsv(o.stats, ["-m", mpath, "-t", tpath, "-p", "0", "--burnin", "10%",
                                  "--thin", "4"])
    check(rows is not None and [x["tree"] for x in rows] == ["4", "8", "12", "16", "20", "24", "28"],
          f"burnin and thin: {rows}")
    r = run([o.stats, "-m", mpath, "-t", tpath, "-p", "0", "--burnin", "30"])
    check(r.returncode == 2 and b"passes the last tree" in r.stderr, f"burnin past: {r.stderr!r}")


def test_files(o, work):
    hundred = os.path.join(o.prep_cases, "hundred-languages")
    d = os.path.join(work, "files")
    os.makedirs(d)
    plot = os.path.join(d, "plot.svg")
    null = os.path.join(d, "null.tsv")
    r = run([o.stats, "-m", os.path.join(hundred, "dialects.phy"), "-t",
             os.path.join(hundred, "dialects.nwk"), "-p", "199", "--plot", plot, "--null", null])
    check(r.returncode == 0, f"files run: {r.stderr!r}")
    check(sorted(os.listdir(d)) == ["null.tsv", "plot.svg"], f"files left: {os.listdir(d)}")
    with open(null) as f:
        lines = f.read().splitlines()
    check(lines[0] == "tree\tpermutation\tGAMMA\tTAU" and len(lines) == 200, "null file rows")
    root = ET.parse(plot).getroot()
    check(root.tag.endswith("svg"), "the plot is SVG")
    rsvg = shutil.which("rsvg-convert")
    if rsvg:
        png = os.path.join(work, "plot.png")
        r = run([rsvg, "-o", png, plot])
        check(r.returncode == 0 and os.path.getsize(png) > 1000, f"rsvg-convert: {r.stderr!r}")
    # Interrupted: a long run writing the null distribution gets SIGINT.
    rng = random.Random(3)
    names = [f"B{k}" for k in range(300)]
    mpath = write(d, "m.phy", random_matrix(rng, names))
    tpath = write(d, "t.nwk", random_tree(rng, names))
    out = os.path.join(d, "interrupted")
    os.makedirs(out)
    p = subprocess.Popen([o.stats, "-m", mpath, "-t", tpath, "-p", "100000", "--threads", "2",
                          "--null", os.path.join(out, "null.tsv"), "--plot",
                          os.path.join(out, "plot.svg")],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.5)
    p.send_signal(signal.SIGINT)
    p.wait(timeout=60)
    check(p.returncode == -signal.SIGINT, f"interrupted status {p.returncode}")
    check(os.listdir(out) == [], f"an interrupted run left {os.listdir(out)}")


def test_cases(o):
    for name in sorted(os.listdir(o.cases)):
        case = os.path.join(o.cases, name)
        if not os.path.isdir(case):
            continue

        def expected(file, default=b""):
            path = os.path.join(case, file)
            if not os.path.exists(path):
                return default
            with open(path, "rb") as f:
                return f.read().replace(b"@VERSION@", o.version.encode())

        args = expected("args").decode().splitlines()
        # No --no-progress: standard error is a pipe, so no bar may appear.
        r = run([o.stats] + args, cwd=case, stdin=expected("stdin"))
        for what, want, got in (("status", expected("status", b"0").strip(),
                                 str(r.returncode).encode()),
                                ("stdout", expected("stdout"), r.stdout),
                                ("stderr", expected("stderr"), r.stderr)):
            if want != got:
                diff = difflib.unified_diff(want.decode(errors="replace").splitlines(True),
                                            got.decode(errors="replace").splitlines(True),
                                            "expected", "actual")
                sys.stdout.writelines(diff)
            check(want == got, f"case {name}: {what}")


def main():
    parser = argparse.ArgumentParser()
    for name in ("stats", "prep", "treeagree", "examples", "cases", "version"):
        parser.add_argument("--" + name, required=True)
    o = parser.parse_args()
    o.stats, o.prep, o.treeagree = map(os.path.abspath, (o.stats, o.prep, o.treeagree))
    o.prep_cases = os.path.join(os.path.dirname(os.path.dirname(o.cases)), "..", "prep", "tests",
                                "cases")
    with tempfile.TemporaryDirectory() as work:
        test_observed_equals_treeagree(o, work)
        test_monotone_matrix(o, work)
        test_p_values_uniform(o, work)
        test_threads_give_identical_bytes(o, work)
        test_many_trees_nexus(o, work)
        test_files(o, work)
    test_cases(o)
    print(f"{len(FAILURES)} failures")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
