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
import json
import os
import random
import re
import shutil
import pty
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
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


def stats_tsv(stats, args, cwd=None, stdin=b""):
    r = run([stats, "--format", "tsv", "--no-progress"] + args, cwd=cwd, stdin=stdin)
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


# treeagree-prep's end-to-end cases on real files that end in a stream: the
# same arguments to treeagree-stats (less the options that only shape the
# stream) give treeagree's report on that stream where no distance had to be
# rounded to fit its fields, and always what the oracle computes from the
# source files with every distance at full precision.
PREP_CASES_WITH_A_STREAM = [
    "csv-on-standard-input", "hundred-languages", "phylip-relaxed-lower", "phylip-strict-square",
    "real-csv", "real-csv2", "real-labels-auto", "real-many-trees-index",
    "real-nexus-ape-blank-names", "real-nexus-ape", "real-nexus-biopython",
    "real-nexus-dendropy", "real-nexus-distances", "real-nexus-tree-index",
    "real-nj-negative-zero", "real-phylip-dnadist-neighbor", "real-phylip-lower-kitsch",
    "real-prune-to-100", "real-prune", "real-seqboot-neighbor", "real-tie-band-fixed-tree",
    "real-tie-band-fixed", "real-tie-band-percent", "real-tie-band-warning",
    "real-unit-lengths", "real-upper-na", "rounded-and-asymmetric",
]


def stats_arguments(prep_args):
    """treeagree-prep's arguments as treeagree-stats takes them: the same,
    but for the stream writer's own options."""
    out, skip = [], False
    for a in prep_args:
        if skip:
            skip = False
        elif a == "--report":
            pass
        elif a in ("--labels", "--legend"):
            skip = True
        else:
            out.append(a)
    return out


def test_real_files_of_prep(o, work):
    oracle = os.path.join(o.prep_cases, "..", "real", "oracle.py")
    for name in PREP_CASES_WITH_A_STREAM:
        case = os.path.join(o.prep_cases, name)

        def read(file, default=b""):
            path = os.path.join(case, file)
            if not os.path.exists(path):
                return default
            with open(path, "rb") as f:
                return f.read()

        args = stats_arguments(read("args").decode().splitlines())
        rows, r = stats_tsv(o.stats, args + ["-p", "0"], cwd=case, stdin=read("stdin"))
        check(rows is not None and len(rows) == 1, f"prep case {name}: {r.stderr!r}")
        if not rows:
            continue
        got = [rows[0]["NPR"], rows[0]["NER"], four(rows[0]["GAMMA"]), four(rows[0]["TAU"])]
        rounded = b"do not fit treeagree's 7-column fields" in read("stderr")
        report = treeagree_values(read("report"))
        if not rounded:
            check(got == report, f"prep case {name}: stats {got}, treeagree {report}")
        if os.path.exists(os.path.join(case, "oracle")):
            model = run([sys.executable, oracle, "--full-precision"] + args, cwd=case)
            want = model.stdout.decode().split()
            check(model.returncode == 0 and got == want,
                  f"prep case {name}: stats {got}, at full precision {want} {model.stderr!r}")
            if name == "real-tie-band-fixed-tree":
                # Here the rounding to 6 decimals changes the counts.
                check(got != report, f"{name}: full precision gives the rounded values")


# The tie-band warning's advice: "...; with --scale-tree 10000, 240 would be".
BAND_ADVICE = re.compile(r"tree (\d+): \d+ of the \d+ pairs of pairs \(\d+ %\) are tied only by "
                         r"treeagree's band .*?; with ((?:--scale-\w+ \S+ ?)+), (\d+) would be")


def test_tie_band_advice_holds_on_rerun(o, work):
    # Every scale treeagree-stats suggests, rerun: the oracle's model of
    # that rerun (every distance at full precision, as treeagree-stats
    # reads the matrix) gives the rerun's NPR and as many ties of the band
    # as the advice said, and a warning of the rerun gives that number too.
    # treeagree-prep suggests the same scales; its counts are of its
    # stream's 7-column fields, which on the distances rounded to six
    # decimals hold the values treeagree-stats reads at every scale tried,
    # and there its count is the same too.
    real = os.path.join(o.prep_cases, "..", "real")
    oracle = os.path.join(real, "oracle.py")
    with open(os.path.join(real, "woodmouse.dist")) as f:
        lines = [line.split() for line in f if line.strip()]
    rounded = write(work, "woodmouse_rounded.dist", lines[0][0] + "\n" + "".join(
        row[0] + " " + " ".join(f"{float(v):.6f}" for v in row[1:]) + "\n" for row in lines[1:]))
    for matrix in (os.path.join(real, "woodmouse.dist"), rounded):
        for tree, indices in (("woodmouse_upgma.nwk", [1]), ("woodmouse_boot.nwk", [1, 2, 3, 4])):
            for k in indices:
                args = ["-m", matrix, "-t", os.path.join(real, tree), "--tree-index", str(k)]
                what = f"{os.path.basename(matrix)} {tree} tree {k}"
                r = run([o.stats, "--no-progress", "-p", "0"] + args)
                advice = BAND_ADVICE.search(r.stderr.decode())
                check(r.returncode == 0 and advice and advice.group(1) == str(k),
                      f"{what}: advice {r.stderr!r}")
                if not advice:
                    continue
                scales, left = advice.group(2).split(), int(advice.group(3))
                rows, rerun = stats_tsv(o.stats, args + scales + ["-p", "0"])
                model = run([sys.executable, oracle, "--full-precision", "--ties"] + args + scales)
                npr, band, _ = model.stdout.decode().split()
                check(rows is not None and rows[0]["NPR"] == npr,
                      f"{what} {scales}: NPR {rows and rows[0]['NPR']}, oracle {npr}")
                check(int(band) == left, f"{what} {scales}: {left} predicted, {band} in the rerun")
                again = BAND_ADVICE.search(rerun.stderr.decode())
                check(not again or f"tree {k}: {left} of the" in rerun.stderr.decode(),
                      f"{what} {scales}: the rerun says {rerun.stderr!r}")
                prep = run([o.prep] + args)
                theirs = re.search(r"; with ((?:--scale-\w+ \S+ ?)+), (\d+) would be",
                                   prep.stderr.decode())
                check(theirs and theirs.group(1) == advice.group(2),
                      f"{what}: stats {advice.group(2)!r}, prep {prep.stderr!r}")
                if matrix == rounded:
                    check(theirs and int(theirs.group(2)) == left,
                          f"{what}: stats {left}, prep {theirs and theirs.group(2)}")


def test_beyond_treeagrees_limits(o, work):
    # 120 languages with names longer than 10 bytes, one a prefix of
    # another: past what treeagree holds, so the check is the oracle's own
    # count from the source files (a few seconds of Python).
    rng = random.Random(120)
    names = [f"Language_number_{k}" for k in range(120)]
    d = os.path.join(work, "beyond")
    os.makedirs(d)
    mpath = write(d, "m.phy", random_matrix(rng, names))
    tpath = write(d, "t.nwk", random_tree(rng, names))
    oracle = os.path.join(o.prep_cases, "..", "real", "oracle.py")
    model = run([sys.executable, oracle, "--full-precision", "-m", mpath, "-t", tpath])
    rows, r = stats_tsv(o.stats, ["-m", mpath, "-t", tpath, "-p", "0"])
    check(rows is not None, f"120 languages: {r.stderr!r}")
    if rows:
        got = [rows[0]["NPR"], rows[0]["NER"], four(rows[0]["GAMMA"]), four(rows[0]["TAU"])]
        check(got == model.stdout.decode().split(), f"120 languages: {got}, oracle {model.stdout!r}")


def test_monotone_matrix(o, work):
    rng = random.Random(5)
    names = [f"M{k}" for k in range(25)]
    tree = random_tree(rng, names, decimals=0).replace(":0", ":1")
    d = os.path.join(work, "monotone")
    os.makedirs(d)
    tpath = write(d, "t.nwk", tree)
    # The matrix is the tree's own path lengths in edges (what --unit-lengths
    # gives), halved: an exact monotone map. They come from the Newick text.
    parent = {}
    stack = []
    counter = 0
    text = tree.strip().rstrip(";")
    token = ""
    for c in text:
        if c == "(":
            counter += 1
            node = f"#{counter}"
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


# The permutations as man/treeagree-stats.1 (THE PERMUTATIONS) documents
# them, written here from that text alone: SplitMix64 seeding xoshiro256** per permutation, Lemire's bounded
# numbers, Fisher-Yates from the top.
MASK64 = (1 << 64) - 1


def splitmix_mix(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
    return z ^ (z >> 31)


def documented_permutation(seed, k, n, groups=None):
    """Permutation k; with groups (--strata), each group's places shuffled
    in turn by the same generator."""
    x = seed ^ splitmix_mix(k)
    s = []
    for _ in range(4):
        x = (x + 0x9E3779B97F4A7C15) & MASK64
        s.append(splitmix_mix(x))

    def rotl(v, r):
        return ((v << r) | (v >> (64 - r))) & MASK64

    def next_output():
        result = (rotl((s[1] * 5) & MASK64, 7) * 9) & MASK64
        t = (s[1] << 17) & MASK64
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 45)
        return result

    def below(bound):
        while True:
            m = (next_output() >> 32) * bound
            if (m & 0xFFFFFFFF) >= ((1 << 32) - bound) % bound:
                return m >> 32

    order = list(range(n))
    for group in groups or [list(range(n))]:
        for i in range(len(group) - 1, 0, -1):
            j = below(i + 1)
            order[group[i]], order[group[j]] = order[group[j]], order[group[i]]
    return order


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def shortest_float_text(text, rounded=f32):
    """Whether text is a float's shortest decimal (a double's, with rounded
    = float): it reads back as a value that no decimal of fewer significant
    digits reads back as."""
    v = rounded(float(text))
    digits = re.sub(r"e.*", "", text.lstrip("-")).replace(".", "").strip("0")
    return len(digits) <= 1 or rounded(float(f"{v:.{len(digits) - 2}e}")) != v


def null_file(path):
    """A --null file's comment line, its columns and its rows, each split at the tabs."""
    with open(path) as f:
        comment, header, *rows = f.read().splitlines()
    return comment, header.split("\t"), [row.split("\t") for row in rows]


def test_permutations_follow_the_documented_generator(o, work):
    # The steps written above are the man page's: its text of them holds
    # every constant and shift they use.
    with open(os.path.join(os.path.dirname(o.examples), "man", "treeagree-stats.1")) as f:
        man = f.read().replace("\\-", "-").replace("\\fI", "").replace("\\fP", "")
    section = man[man.find(".SH THE PERMUTATIONS"):]
    section = section[:section.find("\n.SH", 1)]
    for step in ("x += 0x9E3779B97F4A7C15", "z ^= z >> 30", "z *= 0xBF58476D1CE4E5B9",
                 "z ^= z >> 27", "z *= 0x94D049BB133111EB", "z ^ (z >> 31)", "seed XOR mix(k)",
                 "xoshiro256**", "upper 32 bits", "(2^32 - n) mod n", "below(i + 1)",
                 "-1 down to 1"):
        check(step in section, f"the man page's permutations no longer say {step!r}")
    # Integer distances and branch lengths: every sum and product is exact,
    # so GAMMA and TAU of each permutation are computed here independently.
    rng = random.Random(1)
    n = 9
    names = [f"P{k}" for k in range(n)]
    m = [[0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i):
            m[i][j] = m[j][i] = rng.randint(0, 20)
    up = {}  # node: (parent, length)
    text = {("leaf", k): names[k] for k in range(n)}
    nodes = list(text)
    while len(nodes) > 1:
        a = nodes.pop(rng.randrange(len(nodes)))
        b = nodes.pop(rng.randrange(len(nodes)))
        node = ("node", len(up))
        up[a], up[b] = (node, rng.randint(1, 9)), (node, rng.randint(1, 9))
        text[node] = f"({text[a]}:{up[a][1]},{text[b]}:{up[b][1]})"
        nodes.append(node)

    def depths(x):
        out, d = {x: 0}, 0
        while x in up:
            x, length = up[x]
            d += length
            out[x] = d
        return out

    def path(i, j):
        a, b = depths(("leaf", i)), depths(("leaf", j))
        return min(a[x] + b[x] for x in a if x in b)

    pairs = [(i, j) for i in range(1, n) for j in range(i)]
    tree = [path(i, j) for i, j in pairs]

    def statistics(perm, order=range(n)):
        # order[r]: the language of matrix row r (the numbering permuted)
        tree = [path(order[i], order[j]) for i, j in pairs]
        matrix = [m[order[perm[i]]][order[perm[j]]] for i, j in pairs]
        c = d = 0
        for x in range(len(pairs)):
            for y in range(x):
                p = (tree[x] - tree[y]) * (matrix[x] - matrix[y])
                c += p > 0
                d += p < 0
        total = len(pairs) * (len(pairs) - 1) // 2
        return f32((c - d) / (c + d)), f32((c - d) / total)

    d = os.path.join(work, "generator")
    os.makedirs(d)
    mpath = write(d, "m.phy", f"{n}\n" + "".join(
        names[i] + " " + " ".join(str(m[i][j]) for j in range(n)) + "\n" for i in range(n)))
    tpath = write(d, "t.nwk", text[nodes[0]] + ";\n")
    observed = statistics(list(range(n)))
    P = 60
    for seed in (None, 5, 2 ** 64 - 1):
        want = [statistics(documented_permutation(20261222 if seed is None else seed, k, n))
                for k in range(1, P + 1)]
        check(len(set(want)) > P // 2, "the generator check needs distinct permutation values")
        for alternative in ("greater", "less", "two-sided"):
            null = os.path.join(d, "null.tsv")
            args = ["-m", mpath, "-t", tpath, "-p", str(P), "--null", null, "--threads", "3",
                    "--alternative", alternative]
            if seed is not None:
                args += ["--seed", str(seed)]
            rows, r = stats_tsv(o.stats, args)
            check(rows is not None, f"generator run: {r.stderr!r}")
            if rows is None:
                continue
            # The file names the seed and alternative that give its values.
            comment, _, lines = null_file(null)
            check(comment == f"# treeagree-stats {o.version} seed="
                  f"{20261222 if seed is None else seed} alternative={alternative}",
                  f"--null comment line {comment!r}")
            got = [(f32(float(g)), f32(float(t))) for _, _, g, t in lines]
            check(got == want, f"seed {seed}: the permutations are not the documented ones")
            check(f32(float(rows[0]["GAMMA"])) == observed[0], f"observed GAMMA {rows[0]}")
            for column, which in (("p_GAMMA", 0), ("p_TAU", 1)):
                obs = observed[which]
                k = sum({"greater": v[which] >= obs, "less": v[which] <= obs,
                         "two-sided": abs(v[which]) >= abs(obs)}[alternative] for v in want)
                check(float(rows[0][column]) == (k + 1) / (P + 1),
                      f"seed {seed} {alternative}: {column} {rows[0][column]}, k = {k}")
    # The table prints the default seed with the result.
    r = run([o.stats, "-m", mpath, "-t", tpath, "-p", "9"])
    check(b"permutations  9 (seed 20261222, alternative greater)" in r.stdout,
          f"default seed not shown: {r.stdout!r}")
    # The seed is any 64-bit word (2^64 - 1 ran above), and nothing beyond.
    for seed in ("18446744073709551616", "-1"):
        r = run([o.stats, "-m", mpath, "-t", tpath, "-p", "9", "--seed", seed])
        check(r.returncode == 2 and b"--seed" in r.stderr, f"--seed {seed}: {r.stderr!r}")
    # The permutations number the languages in the matrix's row order, not
    # the tree's, and --prune numbers the rows it keeps again without gaps:
    # the rows in reverse give other permutations; a row the tree lacks, in
    # the middle of the matrix, changes none.
    default = [statistics(documented_permutation(20261222, k, n)) for k in range(1, P + 1)]
    reverse = list(range(n))[::-1]
    extra = list(range(4)) + [None] + list(range(4, n))
    for rows_in, prune, want in ((reverse, [], [statistics(documented_permutation(20261222, k, n),
                                                             reverse) for k in range(1, P + 1)]),
                                 (extra, ["--prune"], default)):
        check(rows_in is extra or want != default, "reversed rows need other permutation values")

        def value(a, b):
            return 0 if a == b else 7 if a is None or b is None else m[a][b]

        matrix = write(d, "ordered.phy", f"{len(rows_in)}\n" + "".join(
            ("Extra" if a is None else names[a]) + " " + " ".join(str(value(a, b)) for b in rows_in)
            + "\n" for a in rows_in))
        null = os.path.join(d, "null.tsv")
        rows, r = stats_tsv(o.stats, ["-m", matrix, "-t", tpath, "-p", str(P), "--null", null] +
                            prune)
        check(rows is not None, f"rows in another order: {r.stderr!r}")
        if rows is None:
            continue
        check(f32(float(rows[0]["GAMMA"])) == observed[0], f"rows in another order: {rows[0]}")
        lines = null_file(null)[2]
        check([(f32(float(g)), f32(float(t))) for _, _, g, t in lines] == want,
              f"rows {rows_in} {prune}: the permutations do not follow the matrix's rows")
    # A list of pairs numbers the languages in the order they first appear.
    pairs_file = write(d, "pairs.csv", "".join(
        f"{names[a]},{names[b]},{m[a][b]}\n" for x, a in enumerate(reverse) for b in reverse[x + 1:]))
    null = os.path.join(d, "null.tsv")
    rows, r = stats_tsv(o.stats, ["-m", pairs_file, "--matrix-format", "long", "-t", tpath,
                                  "-p", str(P), "--null", null])
    check(rows is not None, f"a list of pairs: {r.stderr!r}")
    if rows is not None:
        lines = null_file(null)[2]
        check([(f32(float(g)), f32(float(t))) for _, _, g, t in lines] ==
              [statistics(documented_permutation(20261222, k, n), reverse) for k in range(1, P + 1)],
              "a list of pairs: the permutations do not follow the order the names appear in")
    # With --versus the numbering is the first matrix's: the tree's path
    # lengths as a second matrix, its rows in reverse, give the tree's
    # permutation values.
    versus = write(d, "versus.phy", f"{n}\n" + "".join(
        names[a] + " " + " ".join(str(path(a, b) if a != b else 0) for b in reverse) + "\n"
        for a in reverse))
    null = os.path.join(d, "null.tsv")
    rows, r = stats_tsv(o.stats, ["-m", mpath, "--versus", versus, "-p", str(P), "--null", null])
    check(rows is not None, f"--versus: {r.stderr!r}")
    if rows is not None:
        lines = null_file(null)[2]
        check([(f32(float(g)), f32(float(t))) for _, _, g, t in lines] == default,
              "--versus: the permutations do not follow the first matrix's rows")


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
    # Many trees with permutations: the rows, the summary, the null
    # distribution and the picture.
    rng = random.Random(31)
    names = [f"T{k}" for k in range(15)]
    d = os.path.join(work, "threads")
    os.makedirs(d)
    base = ["-m", write(d, "m.phy", random_matrix(rng, names)),
            "-t", write(d, "t.nwk", "".join(random_tree(rng, names) for _ in range(40))),
            "-p", "49", "--no-progress"]
    outs = []
    for threads in ("1", "3", "8"):
        null, plot = os.path.join(d, f"null{threads}.tsv"), os.path.join(d, f"plot{threads}.svg")
        r = run([o.stats] + base + ["--threads", threads, "--null", null, "--plot", plot])
        with open(null, "rb") as f, open(plot, "rb") as g:
            outs.append((r.returncode, r.stdout, f.read(), g.read()))
    check(outs[0][0] == 0 and outs[0] == outs[1] == outs[2],
          "many trees: --threads 1, 3 and 8 differ")
    # --null alone: the trees are counted side by side, their rows still
    # written in tree order, then permutation order.
    alone = []
    for threads in ("1", "8"):
        null = os.path.join(d, f"alone{threads}.tsv")
        r = run([o.stats] + base + ["--threads", threads, "--null", null])
        with open(null, "rb") as f:
            alone.append((r.returncode, r.stdout, f.read()))
    check(alone[0] == alone[1] and alone[0][1:] == outs[0][1:3],
          "many trees, --null alone: the threads or the --plot run differ")
    # --languages: each tree's counts made on the thread that counted it,
    # its rows and JSON still in tree order.
    langs = []
    for threads in ("1", "3", "8"):
        path = os.path.join(d, f"languages{threads}.tsv")
        r = run([o.stats] + base + ["--threads", threads, "--languages", path, "--format", "json"])
        with open(path, "rb") as f:
            langs.append((r.returncode, r.stdout, r.stderr, f.read()))
    check(langs[0][0] == 0 and langs[0] == langs[1] == langs[2],
          "many trees, --languages: --threads 1, 3 and 8 differ")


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
    rows, r = stats_tsv(o.stats, ["-m", mpath, "-t", tpath, "-p", "0", "--thin", "7"])
    check(rows is not None and [x["tree"] for x in rows] == ["1", "8", "15", "22", "29"],
          f"thin alone: {rows}")
    # The --null file: a line for each permutation of each tree taken, the
    # tree by its number in the file, each value in the shortest text that
    # reads back as the same float.
    null = os.path.join(d, "null.tsv")
    rows, r = stats_tsv(o.stats, ["-m", mpath, "-t", tpath, "-p", "3", "--burnin", "10%",
                                  "--thin", "4", "--null", null])
    check(rows is not None, f"--null of a sample: {r.stderr!r}")
    _, header, lines = null_file(null)
    check(header == ["tree", "permutation", "GAMMA", "TAU"], f"--null header {header}")
    check([line[:2] for line in lines] ==
          [[str(t), str(k)] for t in range(4, 29, 4) for k in (1, 2, 3)], f"--null rows {lines}")
    values = [v for line in lines for v in line[2:]]
    check(values and all(shortest_float_text(v) for v in values), f"--null values {values}")
    # With --method, a column for each method in its order; the correlations
    # other than treeagree's are doubles.
    rows, r = stats_tsv(o.stats, ["-m", mpath, "-t", tpath, "-p", "3", "--tree-index", "2",
                                  "--method", "pearson,gamma", "--null", null])
    check(rows is not None, f"--null with --method: {r.stderr!r}")
    _, header, lines = null_file(null)
    check(header == ["tree", "permutation", "PEARSON", "GAMMA"] and len(lines) == 3 and
          all(line[0] == "2" and shortest_float_text(line[2], float) and
              shortest_float_text(line[3]) for line in lines), f"--null with --method {lines}")
    # The summary's mean: the trees' floats added in double, in file order.
    r = run([o.stats, "-m", mpath, "-t", tpath, "-p", "0", "--format", "json", "--no-progress"])
    check(r.returncode == 0, f"json of a sample: {r.stderr!r}")
    if r.returncode == 0:
        document = json.loads(r.stdout)
        for statistic in ("GAMMA", "TAU"):
            total = 0.0
            for tree in document["trees"]:
                total += f32(tree[statistic])
            mean = document["summary"][statistic]["mean"]
            check(mean == total / len(document["trees"]), f"{statistic} mean {mean}")
    # A name as written in the file (STATE_1000, read as 'STATE 1000') picks
    # its tree, typed either way.
    for name in ("STATE_1000", "STATE 1000"):
        rows, r = stats_tsv(o.stats, ["-m", mpath, "-t", tpath, "-p", "0", "--tree-name", name])
        check(rows is not None and [x["tree"] for x in rows] == ["2"], f"--tree-name {name}: {rows}")
    # A percentage is read as the decimal it is: 32.3 % of 1000 trees is 323
    # (a binary fraction gives 322.99999999999994).
    small = [f"S{k}" for k in range(4)]
    spath = write(d, "s.phy", random_matrix(rng, small))
    thousand = write(d, "thousand.nwk", "".join(random_tree(rng, small) for _ in range(1000)))
    for burnin, first in (("32.3%", "324"), ("64.1%", "642"), ("0%", "1"), (".5%", "6"),
                          ("99.9999%", "1000"), ("10", "11")):
        rows, r = stats_tsv(o.stats, ["-m", spath, "-t", thousand, "-p", "0", "--burnin", burnin])
        check(rows is not None and rows[0]["tree"] == first and len(rows) == 1001 - int(first),
              f"--burnin {burnin}: {r.stderr!r}")
    for burnin in ("100%", "1e1%", "5.1234567%", "%", "-1%", "x%"):
        r = run([o.stats, "-m", spath, "-t", thousand, "-p", "0", "--burnin", burnin])
        check(r.returncode == 2 and b"'--burnin'" in r.stderr, f"--burnin {burnin}: {r.stderr!r}")
    # A percentage counts the trees in a pass of its own, which a pipe cannot
    # give twice: refused as a usage error, not read as a file of no tree.
    with open(tpath, "rb") as f:
        r = run([o.stats, "-m", mpath, "-t", "-", "-p", "0", "--burnin", "10%"], stdin=f.read())
    check(r.returncode == 2 and b"rather than standard input or a pipe" in r.stderr,
          f"percentage on standard input: {r.stderr!r}")
    r = run(["bash", "-c", '"$0" -m "$1" -t <(cat "$2") -p 0 --burnin 10%', o.stats, mpath, tpath])
    check(r.returncode == 2 and b"rather than standard input or a pipe" in r.stderr,
          f"percentage on a pipe: {r.stderr!r}")
    r = run([o.stats, "-m", mpath, "-t", tpath, "-p", "0", "--burnin", "30"])
    check(r.returncode == 2 and b"passes the last tree" in r.stderr, f"burnin past: {r.stderr!r}")


def test_prune_per_tree(o, work):
    # --prune over trees of different leaf sets (the sample of ape trees that
    # lack languages): each row equals, bit for bit and p-values included, a
    # run on that tree alone with --prune, from a file and from a pipe, for
    # the counts and for the methods of exact values.
    real = os.path.join(o.prep_cases, "..", "real")
    matrix = os.path.join(real, "woodmouse.csv")
    with open(os.path.join(real, "woodmouse_mixed.nwk"), "rb") as f:
        sample = f.read()
    trees = [line + b"\n" for line in sample.splitlines() if line.strip()]
    mixed = write(work, "mixed.nwk", sample.decode())
    for options in (["-p", "199"], ["-p", "99", "--method", "gamma,spearman,pearson,tau-b"],
                    ["-p", "49", "--alternative", "two-sided", "--seed", "7"]):
        base = [o.stats, "-m", matrix, "--prune", "--format", "json", "--no-progress"] + options
        for source, stdin in ((mixed, b""), ("-", sample)):
            r = run(base + ["-t", source], stdin=stdin)
            check(r.returncode == 0, f"--prune per tree {options} {source}: {r.stderr!r}")
            if r.returncode != 0:
                continue
            rows = json.loads(r.stdout)["trees"]
            check(len(rows) == len(trees), f"--prune per tree rows: {len(rows)}")
            for k, tree in enumerate(trees):
                alone = run(base + ["-t", "-"], stdin=tree)
                check(alone.returncode == 0, f"tree {k + 1} alone: {alone.stderr!r}")
                if alone.returncode != 0 or k >= len(rows):
                    continue
                want = dict(json.loads(alone.stdout)["trees"][0], index=k + 1)
                check(rows[k] == want, f"--prune tree {k + 1} {options} {source}: "
                                       f"{rows[k]} against alone {want}")
    # A later tree that names no language of the matrix stops the run there,
    # after the rows before it, as one tree alone is refused.
    r = run([o.stats, "-m", matrix, "-t", "-", "--prune", "-p", "0", "-f", "tsv"],
            stdin=trees[0] + b"(x:1,y:1,z:1);\n")
    check(r.returncode == 1 and len(r.stdout.splitlines()) == 2 and
          b"<stdin>: error: tree 2 names no language of the matrix, so --prune would leave "
          b"nothing\n" in r.stderr, f"--prune per tree, no language: {r.stderr!r}")
    # The table gives each row its number of languages.
    r = run([o.stats, "-m", matrix, "-t", mixed, "--prune", "-p", "0", "--no-progress"])
    lines = r.stdout.decode().splitlines()
    check(r.returncode == 0 and "fewer where a tree lacks some" in lines[3] and
          [line.split()[1] for line in lines[6:10]] == ["15", "14", "13", "15"],
          f"--prune per tree, table: {r.stdout!r}")


def test_sample_read_on_many_threads(o, work):
    # The trees of a sample are cut from the file on one thread and read and
    # counted on the others: whatever the number of threads and wherever a
    # tree stands in the file (batches of many trees, one cut while the one
    # before it is counted), the rows, the messages and the status are those
    # of one thread, from a file as from a pipe.
    rng = random.Random(47)
    names = [f"L{k}" for k in range(10)]
    d = os.path.join(work, "sample")
    os.makedirs(d)
    write(d, "m.phy", random_matrix(rng, names))
    trees = [random_tree(rng, names) for _ in range(1000)]

    def runs(tree_lines, options, name="t.nwk"):
        """Each thread count's (status, stdout, stderr, --null file), from the
        file and from a pipe (its name put in the place of "<stdin>")."""
        text = "".join(tree_lines)
        write(d, name, text)
        null = os.path.join(d, "null.tsv")
        out = []
        for threads in ("1", "3", "15"):
            base = [o.stats, "-m", "m.phy", "--no-progress", "-j", threads] + options
            for source, stdin in ((name, b""), ("-", text.encode())):
                if os.path.exists(null):
                    os.remove(null)
                r = run(base + ["-t", source], cwd=d, stdin=stdin)
                with open(null, "rb") if os.path.exists(null) else open(os.devnull, "rb") as f:
                    null_text = f.read()
                out.append((r.returncode, r.stdout.replace(b"<stdin>", name.encode()),
                            r.stderr.replace(b"<stdin>", name.encode()), null_text))
        return out

    def same(out, what):
        check(all(x == out[0] for x in out), f"{what}: the threads or the pipe differ: "
              f"{[(x[0], len(x[1]), x[2][:300]) for x in out]}")
        return out[0]

    status, stdout, _, _ = same(runs(trees, ["-f", "tsv", "-p", "0"]), "a sample")
    check(status == 0 and len(stdout.splitlines()) == 1001, f"a sample: {status}")
    status, stdout, _, null = same(runs(trees, ["-f", "json", "-p", "2", "--null", "null.tsv"]),
                                   "a sample with permutations and --null")
    check(status == 0 and stdout.count(b'"index"') == 1000 and null.count(b"\n") == 2002,
          f"json with --null: {status}")

    def broken(tree, at, lines=None):
        lines = list(trees if lines is None else lines)
        lines[at - 1] = tree
        return lines

    bad_length = "(L0:1,(L1:x," + ",".join(names[2:]) + "));\n"
    lacking = random_tree(rng, names[:-1])
    cases = [
        # A tree that is no Newick, far into the file: the rows before it,
        # then its line and column.
        (broken(bad_length, 700), [], 699, b"t.nwk:700:11: error: 'x' is not a branch length"),
        # A tree that lacks a language before it is what stops the run; a
        # tree after it is no part of the run.
        (broken(lacking, 651, broken(bad_length, 700)), [], 650,
         b"t.nwk:651:1: error: tree 651 lacks 1 language"),
        (broken(bad_length, 700, broken(lacking, 710)), [], 699, b"t.nwk:700:11: error: "),
        (broken("(L0,L1)\n", 1000, broken(bad_length, 990)), [], 989, b"t.nwk:990:11: error: "),
        (broken("(L0,L1)\n", 1000), [], 999, b"t.nwk:1001:1: error: the tree does not end"),
        # The trees left out are read all the same.
        (broken(bad_length, 50), ["--burnin", "100"], 0, b"t.nwk:50:11: error: "),
        (broken(bad_length, 800), ["--tree-index", "900"], 0, b"t.nwk:800:11: error: "),
        (broken(bad_length, 800), ["--tree-index", "700-750,850"], 51, b"t.nwk:800:11: error: "),
    ]
    for lines, options, rows, message in cases:
        status, stdout, stderr, _ = same(runs(lines, ["-f", "tsv", "-p", "0"] + options),
                                         f"a fault {message!r} {options}")
        check(status == 1 and len(stdout.splitlines()) == rows + (1 if rows else 0) and
              stderr.count(b"error") == 1 and message in stderr,
              f"a fault {message!r} {options}: {status} {len(stdout.splitlines())} lines, "
              f"{stderr!r}")

    # With --prune, trees of leaves the matrix lacks: the first tree's
    # warnings, then how many more trees were warned, after the rows.
    extra = [t.replace("L3:", "X3:").replace("L5:", "Y5:") if k % 7 == 3 else t
             for k, t in enumerate(trees)]
    status, stdout, stderr, _ = same(runs(extra, ["--prune", "-p", "0", "-f", "tsv"]),
                                     "--prune warnings")
    check(status == 0 and len(stdout.splitlines()) == 1001 and
          stderr.startswith(b"t.nwk: warning: --prune leaves out 2 leaves that the matrix lacks: "
                            b"'Y5', 'X3'\nt.nwk: warning: tree 4: --prune compares 8 of the 10") and
          stderr.endswith(b"warnings for 142 more trees are not shown\n"),
          f"--prune warnings: {stderr!r}")

    # NEXUS: a second TREES block's TRANSLATE names the trees after it, in
    # batches cut while those of the first table are counted.
    def nexus(tables):
        lines = ["#NEXUS\n"]
        numbers = [str(k + 1) for k in range(len(names))]
        for table, count in tables:
            lines.append("begin trees;\n translate " +
                         ", ".join(f"{k + 1} {table[k]}" for k in range(len(names))) + ";\n")
            lines += [f" tree t{len(lines)} = " + random_tree(rng, numbers) for _ in range(count)]
            lines.append("end;\n")
        return lines
    status, stdout, _, _ = same(runs(nexus([(names, 600), (names[::-1], 600)]),
                                     ["-p", "0", "-f", "tsv"], "t.nex"), "NEXUS of two tables")
    check(status == 0 and len(stdout.splitlines()) == 1201, f"NEXUS of two tables: {status}")
    status, stdout, stderr, _ = same(runs(nexus([(names, 600), (names[:-1] + ["Z"], 600)]),
                                          ["-p", "0", "-f", "tsv"], "t.nex"),
                                     "NEXUS, a second table naming a leaf the matrix lacks")
    check(status == 1 and len(stdout.splitlines()) == 601 and
          b"t.nex:607:14: error: tree 601 ('t604') lacks 1 language" in stderr and
          b"t.nex:607:89: error: the leaf 'Z' has no row in the matrix" in stderr,
          f"NEXUS, a second table naming a leaf the matrix lacks: {status} {stderr!r}")
    # A fault between trees (a table that gives a label twice) is met where
    # the trees are cut, often while those before it are counted: told after
    # their rows, and not before a fault within a tree before it.
    twice = nexus([(names, 600), (names, 5)])
    twice[603] = twice[603].replace("2 L1,", "1 L1,")  # on line 606
    for lines, rows, message in (
            (twice, 600, b"t.nex:606:"),
            # Tree 595, on line 598.
            (twice[:596] + [" tree bad = (1,(2,3);\n"] + twice[597:], 594, b"t.nex:598:")):
        status, stdout, stderr, _ = same(runs(lines, ["-p", "0", "-f", "tsv"], "t.nex"),
                                         f"NEXUS, a fault {message!r}")
        check(status == 1 and len(stdout.splitlines()) == rows + 1 and
              stderr.count(b"error") == 1 and stderr.startswith(message),
              f"NEXUS, a fault {message!r}: {status} {len(stdout.splitlines())} lines, "
              f"{stderr!r}")


def test_plots(o, work):
    # Each kind of picture parses as XML and renders with rsvg-convert
    # (scripts/install-deps.sh installs it), with the panels it must have.
    hundred = os.path.join(o.prep_cases, "hundred-languages")
    d = os.path.join(work, "plots")
    os.makedirs(d)
    rng = random.Random(12)
    names = [f"C{k}" for k in range(250)]
    big = (write(d, "m250.phy", random_matrix(rng, names)),
           write(d, "t250.nwk", random_tree(rng, names)))
    few = [f"F{k}" for k in range(12)]
    sample = (write(d, "m12.phy", random_matrix(rng, few)),
              write(d, "t12.nwk", "".join(random_tree(rng, few) for _ in range(25))))
    hundred = (os.path.join(hundred, "dialects.phy"), os.path.join(hundred, "dialects.nwk"))
    # Every tree distance 2^51: the axis whose ticks never ended.
    star = (os.path.join(o.cases, "undefined-gamma", "m.phy"),
            os.path.join(o.cases, "undefined-gamma", "star.nwk"))
    cases = [
        (star, ["-p", "9"], ["GAMMA undefined", ">2.25e+15<"], []),
        # files, options, texts the picture holds, texts it must not
        (hundred, ["-p", "99"], ["GAMMA of 99 permutations", "observed 0.9910", "p(GAMMA) 0.01"], []),
        (hundred, ["-p", "0"], ["GAMMA 0.9910, TAU 0.9870"], ["permutations", "over"]),
        (sample, ["-p", "0"], ["GAMMA over 25 trees", "(tree 1, the first of the 25 taken)",
                               "mean ", "median ", "2.5-97.5 %: "], ["permutations"]),
        # The title names the tree by its number in the file.
        (sample, ["-p", "0", "--burnin", "5"], ["(tree 6, the first of the 20 taken)"], []),
        (hundred, ["-p", "99", "--alternative", "two.sided"],
         ["observed 0.9910", "-observed -0.9910", "(two-sided)"], []),
        (sample, ["-p", "19"], ["GAMMA over 25 trees"], []),
        # 31125 pairs: the scatter is drawn as a density of cells.
        (big, ["-p", "0"], ["fill-opacity=\"0."], ["<circle"]),
    ]
    rsvg = shutil.which("rsvg-convert")
    check(rsvg is not None, "rsvg-convert is not installed (scripts/install-deps.sh)")
    for k, ((matrix, tree), options, present, absent) in enumerate(cases):
        plot = os.path.join(d, f"plot{k}.svg")
        r = run([o.stats, "-m", matrix, "-t", tree, "--plot", plot, "--threads", "4"] + options)
        check(r.returncode == 0, f"plot {k}: {r.stderr!r}")
        if r.returncode != 0:
            continue
        with open(plot, encoding="utf-8") as f:
            text = f.read()
        try:
            check(ET.fromstring(text).tag.endswith("svg"), f"plot {k} is not SVG")
        except ET.ParseError as e:
            check(False, f"plot {k} is not XML: {e}")
        for t in present:
            check(t in text, f"plot {k} lacks {t!r}")
        for t in absent:
            check(t not in text, f"plot {k} holds {t!r}")
        # The histogram's count axis (its labels right of x = 572) marks whole numbers.
        counts = re.findall(r'<text x="572.00" y="[0-9.]+" text-anchor="end">([^<]*)</text>', text)
        check(all(c.isdigit() for c in counts), f"plot {k}: counts marked {counts}")
        if rsvg:
            png = os.path.join(d, f"plot{k}.png")
            r = run([rsvg, "-o", png, plot])
            check(r.returncode == 0 and os.path.getsize(png) > 1000,
                  f"rsvg-convert on plot {k}: {r.stderr!r}")


def on_terminal(args, stdout_too):
    """Runs args with standard error (and standard output when stdout_too) on
    a pseudo-terminal; returns the ended process and every byte it showed."""
    controller, terminal = pty.openpty()
    p = subprocess.Popen(args, stdout=terminal if stdout_too else subprocess.DEVNULL,
                         stderr=terminal)
    os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    p.wait(timeout=120)
    return p, shown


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
    comment, header, lines = null_file(null)
    check(comment == f"# treeagree-stats {o.version} seed=20261222 alternative=greater" and
          header == ["tree", "permutation", "GAMMA", "TAU"] and len(lines) == 199,
          "null file rows")
    root = ET.parse(plot).getroot()
    check(root.tag.endswith("svg"), "the plot is SVG")
    rsvg = shutil.which("rsvg-convert")
    if rsvg:
        png = os.path.join(work, "plot.png")
        r = run([rsvg, "-o", png, plot])
        check(r.returncode == 0 and os.path.getsize(png) > 1000, f"rsvg-convert: {r.stderr!r}")
    # A pipe as the file (--null >(gzip > null.gz) in bash) is written to,
    # not replaced by a file renamed onto it; a symbolic link stays a link
    # to the file written.
    fifo = os.path.join(d, "fifo")
    os.mkfifo(fifo)
    received = []

    def drain():
        with open(fifo, "rb") as f:
            received.append(f.read())

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    small = ["-m", os.path.join(hundred, "dialects.phy"), "-t",
             os.path.join(hundred, "dialects.nwk"), "-p", "19"]
    r = run([o.stats] + small + ["--null", fifo])
    reader.join(timeout=60)
    check(r.returncode == 0 and stat.S_ISFIFO(os.lstat(fifo).st_mode),
          f"--null on a pipe: {r.returncode} {r.stderr!r}, {os.lstat(fifo)}")
    # Streamed as it is counted, the comment line still comes first.
    check(len(received) == 1 and received[0].count(b"\n") == 21 and
          received[0].startswith(b"# treeagree-stats ") and
          received[0].split(b"\n")[1] == b"tree\tpermutation\tGAMMA\tTAU",
          "--null on a pipe: its lines")
    if os.path.lexists(fifo):
        os.unlink(fifo)
    os.makedirs(os.path.join(d, "target"))
    link = os.path.join(d, "link.svg")
    os.symlink(os.path.join("target", "plot.svg"), link)
    r = run([o.stats] + small + ["--plot", link])
    check(r.returncode == 0 and os.path.islink(link) and
          os.path.getsize(os.path.join(d, "target", "plot.svg")) > 1000,
          f"--plot on a symbolic link: {r.stderr!r}")
    if os.path.lexists(link):
        os.unlink(link)
    shutil.rmtree(os.path.join(d, "target"))
    r = run([o.stats] + small + ["--null", d])
    check(r.returncode == 2 and r.stdout == b"" and b"Is a directory" in r.stderr,
          f"--null on a directory: {r.stderr!r}")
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
    # Started ignoring SIGHUP (nohup), a run lives through a hang-up.
    p = subprocess.Popen([o.stats, "-m", mpath, "-t", tpath, "-p", "100000", "--threads", "2",
                          "--null", os.path.join(out, "null.tsv")],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
    time.sleep(1)
    p.send_signal(signal.SIGHUP)
    time.sleep(0.5)
    check(p.poll() is None, f"a run under nohup ended on SIGHUP with {p.returncode}")
    p.send_signal(signal.SIGINT)
    p.wait(timeout=60)
    check(os.listdir(out) == [], f"an interrupted run left {os.listdir(out)}")
    # Standard output a pipe that its reader closes (| head): the run ends
    # of SIGPIPE and takes its temporary files with it.
    many = write(d, "many.nwk", "".join(random_tree(rng, names[:30]) for _ in range(3000)))
    few = write(d, "m30.phy", random_matrix(rng, names[:30]))
    p = subprocess.Popen([o.stats, "-m", few, "-t", many, "-p", "0", "--null",
                          os.path.join(out, "null.tsv"), "--plot", os.path.join(out, "plot.svg")],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdout.read(100)
    p.stdout.close()
    p.wait(timeout=60)
    check(p.returncode == -signal.SIGPIPE, f"closed pipe: status {p.returncode}")
    check(os.listdir(out) == [], f"a run on a closed pipe left {os.listdir(out)}")
    # On a terminal, a warning given while the progress bar is drawn starts
    # on a line of its own (the bar's line cleared first), and the bar is
    # gone at the end.
    with open(tpath) as f:
        tree = f.read()
    colon = tree.index(":", 5)
    end = colon + 1
    while tree[end] not in ",)":
        end += 1
    warned = write(d, "warned.nwk", tree[:colon] + tree[end:])  # one length missing
    p, shown = on_terminal([o.stats, "-m", mpath, "-t", warned, "-p", "2000", "--threads", "4"],
                           stdout_too=False)
    at = shown.find(warned.encode() + b":")
    check(p.returncode == 0 and at >= 0, f"warning on a terminal: {shown[-300:]!r}")
    line = shown[max(shown.rfind(b"\n", 0, at), shown.rfind(b"\r", 0, at)) + 1:at]
    check(line in (b"", b"\x1b[K"), f"the warning shares the bar's line: {line[-120:]!r}")
    check(shown.endswith(b"\n") or shown.endswith(b"\r\x1b[K"), f"bar left: {shown[-80:]!r}")
    # Standard output on the bar's terminal too: the result's first line
    # starts a line of its own, and the bar shows the time taken and left.
    p, shown = on_terminal([o.stats, "-m", mpath, "-t", tpath, "-p", "3000", "--threads", "2"],
                           stdout_too=True)
    at = shown.find(b"treeagree-stats " + o.version.encode())
    line = shown[max(shown.rfind(b"\n", 0, at), shown.rfind(b"\r", 0, at)) + 1:at]
    check(p.returncode == 0 and at >= 0 and line in (b"", b"\x1b[K"),
          f"the output shares the bar's line: {shown[:300]!r}")
    check(b"] " not in shown or re.search(rb"\] \d+% \d+/3000  0:\d\d", shown) is not None,
          f"the bar has no time: {shown[:300]!r}")
    # A file name that is not UTF-8 (Latin-1) still gives well-formed SVG.
    latin1 = os.path.join(os.fsencode(d), b"dialectes_\xe9t\xe9.phy")
    shutil.copy(os.path.join(hundred, "dialects.phy"), latin1)
    plot = os.path.join(d, "latin1.svg")
    r = run([o.stats, "-m", latin1, "-t", os.path.join(hundred, "dialects.nwk"), "-p", "9",
             "--plot", plot])
    check(r.returncode == 0, f"Latin-1 file name: {r.stderr!r}")
    try:
        ET.parse(plot)
    except ET.ParseError as e:
        check(False, f"the plot of a Latin-1 file name is not XML: {e}")


def test_help_and_man_page_name_the_same_options(o):
    r = run([o.stats, "--help"])
    check(r.returncode == 0, "--help fails")
    helped = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", r.stdout.decode()))
    with open(os.path.join(os.path.dirname(o.examples), "man", "treeagree-stats.1")) as f:
        man = re.sub(r"\\f[BIRP]", "", f.read()).replace("\\-", "-")
    documented = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", man))
    check(helped == documented, f"only in --help: {sorted(helped - documented)}, "
                                f"only in the man page: {sorted(documented - helped)}")


def test_usage_errors(o, work):
    """Both tools read the options they share one way: the same checks and
    messages; a misspelt option is answered with the nearest one, a file
    given without its option with the option it needs, an empty value with
    the option's name."""
    write(work, "m.phy", "2\na 0 1\nb 1 0\n")
    write(work, "t.nwk", "(a:1,b:1);\n")
    files = ["-m", "m.phy", "-t", "t.nwk"]
    both = [
        (files + ["--scale-tree", "1e40"],
         "option '--scale-tree' takes a power of ten from 1e-30 to 1e30 (such as 1000 or "
         "0.01), not '1e40'"),
        (files + ["--scale-matrix", "2"],
         "option '--scale-matrix' takes a power of ten from 1e-30 to 1e30 (such as 1000 or "
         "0.01), not '2'"),
        (files + ["--matrix-format", "newick"],
         "option '--matrix-format' takes phylip, csv, nexus, mega or long, not 'newick'"),
        (files + ["--negative-lengths", "abs"],
         "option '--negative-lengths' takes refuse or zero, not 'abs'"),
        (files + ["--tree-index", "0"],
         "option '--tree-index' takes tree numbers from 1 and ranges of them, such as 5 or "
         "1,5,10-20, not '0'"),
        (files + ["--tree-index", ""], "option '--tree-index' has an empty value; it takes "),
        (files + ["--tree-name="], "option '--tree-name' has an empty value; it takes NAME"),
        (files + ["--matrx", "m.phy"], "unknown option '--matrx'; did you mean '--matrix'?"),
        (files + ["--prune", "--prune"], "option '--prune' is given twice"),
        (files + ["--unit-lengths=1"], "option '--unit-lengths' takes no value"),
        (["m.phy", "t.nwk"], "unexpected argument 'm.phy'; give the matrix as '-m m.phy'"),
        (["-m", "m.phy", "t.nwk"],
         "unexpected argument 't.nwk'; give the tree file as '-t t.nwk'"),
        (["-t", "t.nwk"], "no matrix file given (--matrix FILE)"),
        (["-m", "-", "-t", "-"], "the matrix and the tree cannot both be standard input"),
        (files + ["-m"], "option '-m' needs a value (FILE)"),
    ]
    stats_only = [
        (files + ["--permutation", "99"],
         "unknown option '--permutation'; did you mean '--permutations'?"),
        (files + ["--null", ""], "option '--null' has an empty value; it takes FILE"),
        (files + ["--plot", ""], "option '--plot' has an empty value; it takes FILE.svg"),
        (files + ["--burnin", ""], "option '--burnin' has an empty value; it takes N|N%"),
        (files + ["--thin", ""], "option '--thin' has an empty value; it takes K"),
        (files + ["--seed", ""], "option '--seed' has an empty value; it takes S"),
        (files + ["-j", "0"], "option '--threads' takes a whole number from 1 to "
                              f"{4 * max(1, os.cpu_count() or 1)} (4 times the processors), "
                              "not '0'"),
        (files + ["-j", "100000"], "option '--threads' takes a whole number from 1 to "
                                   f"{4 * max(1, os.cpu_count() or 1)} (4 times the processors), "
                                   "not '100000'"),
        (files + ["-f", "xml"], "option '--format' takes table, tsv or json, not 'xml'"),
        (files + ["--alternative", "two"],
         "option '--alternative' takes greater, less, two-sided or two.sided (two.sided as in "
         "R), not 'two'"),
    ]
    prep_only = [
        (files + ["-f", "csv"], "option '-f' ('--format') is now '--matrix-format FORMAT', as "
                                "in treeagree-stats, whose --format is its output format"),
        (files + ["--legend", ""], "option '--legend' has an empty value; it takes FILE"),
    ]
    for tool, program, table in ((o.stats, "treeagree-stats", both + stats_only),
                                 (o.prep, "treeagree-prep", both + prep_only)):
        for args, message in table:
            if message.endswith("it takes "):
                message += "LIST" if tool == o.stats else "N"
            r = run([tool] + args, cwd=work)
            want = (f"{program}: {message}\nTry '{program} --help' for more information.\n")
            check((r.returncode, r.stdout, r.stderr.decode()) == (2, b"", want),
                  f"{program} {' '.join(args)}: {r.returncode} {r.stderr.decode()!r}")


def test_thread_that_cannot_start(o, work):
    """A thread the system will not start (here: the address space too small
    for its stack) is a message with status 2, and the --null file is not
    left behind, neither whole nor as a temporary."""
    with open(o.stats, "rb") as f:
        if b"__asan_init" in f.read():
            return  # the sanitizers reserve more address space than any limit leaves
    import resource
    write(work, "m.phy", "5\na 0 1 2 3 4\nb 1 0 2 3 4\nc 2 2 0 3 4\nd 3 3 3 0 4\ne 4 4 4 4 0\n")
    write(work, "t.nwk", "((((a:1,b:1):1,c:2):1,d:3):1,e:4);\n")

    def small():
        resource.setrlimit(resource.RLIMIT_AS, (200 << 20, 200 << 20))

    r = subprocess.run([o.stats, "-m", "m.phy", "-t", "t.nwk", "-j", "60", "-p", "99999",
                        "--null", "null.tsv"], cwd=work, preexec_fn=small, capture_output=True,
                       timeout=300)
    check(r.returncode == 2 and r.stdout == b"" and
          re.fullmatch(rb"treeagree-stats: cannot start a thread: .+; fewer threads \(-j N\) "
                       rb"may do\n", r.stderr),
          f"thread that cannot start: {r.returncode} {r.stderr!r}")
    check(sorted(os.listdir(work)) == ["m.phy", "t.nwk"],
          f"files left by a thread that cannot start: {sorted(os.listdir(work))}")


def run_case(o, case):
    name = os.path.basename(os.path.normpath(case))

    def expected(file, default=b""):
        path = os.path.join(case, file)
        if not os.path.exists(path):
            return default
        with open(path, "rb") as f:
            # The most threads a run takes depends on the machine's
            # processors, as treeagree-stats counts them.
            return (f.read().replace(b"@VERSION@", o.version.encode())
                    .replace(b"@MAX_THREADS@", str(4 * max(1, os.cpu_count() or 1)).encode()))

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


# The scripted tests by the names ctest gives them (stats.e2e.script.NAME).
TESTS = {
    "observed-equals-treeagree": test_observed_equals_treeagree,
    "real-files-of-prep": test_real_files_of_prep,
    "permutations-follow-the-documented-generator":
        test_permutations_follow_the_documented_generator,
    "tie-band-advice-holds-on-rerun": test_tie_band_advice_holds_on_rerun,
    "beyond-treeagrees-limits": test_beyond_treeagrees_limits,
    "monotone-matrix": test_monotone_matrix,
    "p-values-uniform": test_p_values_uniform,
    "threads-give-identical-bytes": test_threads_give_identical_bytes,
    "many-trees-nexus": test_many_trees_nexus,
    "prune-per-tree": test_prune_per_tree,
    "sample-read-on-many-threads": test_sample_read_on_many_threads,
    "plots": test_plots,
    "files": test_files,
    "usage-errors": test_usage_errors,
    "thread-that-cannot-start": test_thread_that_cannot_start,
    "help-and-man-page-name-the-same-options":
        lambda o, work: test_help_and_man_page_name_the_same_options(o),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true", help="print the scripted tests' names")
    parser.add_argument("--test", choices=sorted(TESTS), help="run this scripted test")
    parser.add_argument("--case", help="run the case in this directory")
    for name in ("stats", "prep", "treeagree", "examples", "cases", "version"):
        parser.add_argument("--" + name)
    o = parser.parse_args()
    if o.list:
        print("\n".join(TESTS))
        return 0
    for name in ("stats", "prep", "treeagree", "examples", "cases", "version"):
        if getattr(o, name) is None:
            parser.error(f"--{name} is needed")
    o.stats, o.prep, o.treeagree = map(os.path.abspath, (o.stats, o.prep, o.treeagree))
    o.prep_cases = os.path.abspath(os.path.join(os.path.dirname(os.path.dirname(o.cases)), "..",
                                                "prep", "tests", "cases"))
    if o.case:
        run_case(o, o.case)
    else:
        # One scripted test, or all of them and every case.
        for name, test in TESTS.items():
            if o.test in (None, name):
                with tempfile.TemporaryDirectory() as work:
                    test(o, work)
        if o.test is None:
            for name in sorted(os.listdir(o.cases)):
                if os.path.isdir(os.path.join(o.cases, name)):
                    run_case(o, os.path.join(o.cases, name))
    print(f"{len(FAILURES)} failures")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
