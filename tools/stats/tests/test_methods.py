#!/usr/bin/env python3
"""End-to-end tests of treeagree-stats --method: the real executable on real
files.

- on the committed real files (tools/prep/tests/real), the values equal what
  R's cor() and vegan::mantel() and scikit-bio's mantel() printed
  (peers/r_values.tsv, peers/skbio_values.tsv, from the commands in
  peers/); where the peers' own tree sums break ties, the values equal the
  peers' on the ties restored, and are shown to differ from the raw ones;
- every permutation's tau-b, spearman and pearson (--null) and the p-values
  equal the literal definitions computed here on exact fractions, with the
  documented permutations;
- the methods' output is the same for any number of threads, and bad lists
  are refused;
- --versus matches a second matrix by name (--prune for the languages one
  lacks), gives the correlation of the two files' values, names both on the
  plot's axes, and refuses what only applies to trees;
- --control gives vegan's partial Mantel statistic; --strata permutes within
  groups exactly as documented, and refuses groups that cannot move.
"""

import argparse
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_stats import documented_permutation  # noqa: E402

FAILURES = []
HERE = os.path.dirname(os.path.abspath(__file__))
REAL = os.path.join(HERE, "..", "..", "prep", "tests", "real")
PEERS = os.path.join(HERE, "peers")
METHODS = "tau-b,spearman,pearson"


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


def run(args, stdin=b""):
    return subprocess.run(args, input=stdin, capture_output=True, timeout=300)


def near(a, b, relative):
    return abs(a - b) <= relative * max(abs(a), abs(b))


def tsv(path):
    with open(path) as f:
        lines = f.read().splitlines()
    head = lines[0].split("\t")
    return [dict(zip(head, line.split("\t"))) for line in lines[1:]]


def null_rows(path, alternative="greater", seed=20261222):
    """The rows of a --null file, after its comment line (checked: the seed and alternative)."""
    with open(path) as f:
        comment, rest = f.read().split("\n", 1)
    check(comment.startswith("# treeagree-stats ") and
          comment.endswith(f" seed={seed} alternative={alternative}"), f"null file: {comment!r}")
    lines = rest.splitlines()
    head = lines[0].split("\t")
    return [dict(zip(head, line.split("\t"))) for line in lines[1:]]


# The peers' cases (peers/peer_values.R) and the options that read them alike.
def real(name):
    return os.path.join(REAL, name)


def peer(name):
    return os.path.join(PEERS, name)


CASES = {
    "woodmouse-upgma": ["-m", real("woodmouse.csv"), "-t", real("woodmouse_upgma.nwk")],
    "woodmouse-nj-zero": ["-m", real("woodmouse.csv"), "-t", real("woodmouse_nj.nwk"),
                          "--negative-lengths", "zero"],
    "random-100": ["-m", real("random_100.dist"), "-t", real("random_105.nwk"), "--prune"],
    # Two matrices: another model's distances, and vegan's own cophenetic()
    # of the tree above, with which --versus gives vegan's numbers.
    "versus-raw": ["-m", real("woodmouse.csv"), "--versus", peer("woodmouse_raw.csv")],
    "versus-cophenetic": ["-m", real("random_100.dist"), "--versus",
                          peer("random_105_cophenetic.csv")],
    # Partial Mantel: a geography held constant (vegan::mantel.partial).
    "partial-upgma": ["-m", real("woodmouse.csv"), "-t", real("woodmouse_upgma.nwk"),
                      "--control", peer("woodmouse_geography.csv")],
    # --missing pairwise: vegan's mantel(na.rm = TRUE).
    "missing-raw": ["-m", real("woodmouse.csv"), "--versus", peer("woodmouse_raw_na.csv"),
                    "--missing", "pairwise"],
    "partial-raw": ["-m", real("woodmouse.csv"), "--versus", peer("woodmouse_raw.csv"),
                    "--control", peer("woodmouse_geography.csv")],
}
COLUMN = {"kendall": "TAU_B", "tau-b": "TAU_B", "spearman": "SPEARMAN", "pearson": "PEARSON"}


def test_peers(o):
    ours = {}
    for case, args in CASES.items():
        r = run([o.stats] + args + ["--method", METHODS, "-p", "0", "-f", "json"])
        check(r.returncode == 0, f"{case}: {r.stderr!r}")
        if r.returncode == 0:
            ours[case] = json.loads(r.stdout)["trees"][0]
    # The correlogram, class by class.
    r = run([o.stats, "-m", real("woodmouse.csv"), "--versus", peer("woodmouse_geography.csv"),
             "--method", METHODS, "--correlogram", "6", "-p", "99", "-f", "json"])
    check(r.returncode == 0, f"correlogram: {r.stderr!r}")
    if r.returncode == 0:
        classes = json.loads(r.stdout)["trees"][0]["correlogram"]
        for k, c in enumerate(classes):
            ours[f"correlogram-{k + 1}"] = c
        for column in ("TAU_B", "SPEARMAN", "PEARSON"):
            # Holm's correction, progressive, from the p-values given.
            ps = [c["p_" + column] for c in classes]
            for j in range(len(ps)):
                given = sorted((p, i) for i, p in enumerate(ps[:j + 1]) if p is not None)
                want, running = None, 0
                for rank, (p, i) in enumerate(given):
                    running = max(running, (len(given) - rank) * p)
                    if i == j:
                        want = min(1, running)
                got = classes[j]["p_holm_" + column]
                check(got == want or (want is not None and got is not None and near(got, want, 1e-15)),
                      f"class {j + 1} holm {column}: {got} != {want}")
    for row in tsv(os.path.join(PEERS, "r_values.tsv")):
        if row["case"] not in ours:
            continue
        if row["case"].startswith("correlogram"):
            value = ours[row["case"]][COLUMN[row["method"]]]
            vegan = None if row["vegan"] == "NA" else float(row["vegan"])
            check((value is None and vegan is None) or
                  (value is not None and vegan is not None and near(value, vegan, 1e-12)),
                  f"{row['case']} {row['method']}: ours {value}, vegan {vegan}")
            continue
        value = ours[row["case"]][COLUMN[row["method"]]]
        vegan, tied = float(row["vegan"]), float(row["tied"])
        what = f"{row['case']} {row['method']}: ours {value!r}, vegan {vegan!r}, tied {tied!r}"
        # The same values as R's cor() on the tree's ties restored.
        check(near(value, tied, 1e-12), what)
        # No tree, no noise: two matrices give vegan's own number.
        if row["method"] == "pearson" or row["case"].startswith(("versus", "partial", "missing")):
            check(near(value, vegan, 1e-12), what)
    # Partial GAMMA and TAU where nothing is tied: mantel.partial's Kendall
    # (tau-b, here tau-a and gamma too), rounded to single precision as
    # GAMMA and TAU are.
    r = run([o.stats, "-m", peer("distinct_x.csv"), "--versus", peer("distinct_y.csv"),
             "--control", peer("distinct_z.csv"), "--method", "gamma,tau-a,tau-b", "-p", "0",
             "-f", "json"])
    check(r.returncode == 0, f"partial-distinct: {r.stderr!r}")
    if r.returncode == 0:
        got = json.loads(r.stdout)["trees"][0]
        for row in tsv(os.path.join(PEERS, "r_values.tsv")):
            if row["case"] != "partial-distinct":
                continue
            vegan, formula = float(row["vegan"]), float(row["tied"])
            check(f32(got["GAMMA"]) == f32(vegan) and f32(got["TAU"]) == f32(formula) and
                  near(got["TAU_B"], vegan, 1e-12),
                  f"partial-distinct: ours {got}, vegan {vegan}, formula on tau-a {formula}")
    # vegan's own Kendall on cophenetic() noise: the 100 languages of a
    # matrix made from the tree itself give 1 here and below 1 there.
    r_rows = {(r["case"], r["method"]): r for r in tsv(os.path.join(PEERS, "r_values.tsv"))}
    noisy = r_rows[("random-100", "kendall")]
    check(float(noisy["tied"]) == 1 and float(noisy["vegan"]) < 1,
          f"the committed vegan values show no broken ties: {noisy}")
    for row in tsv(os.path.join(PEERS, "skbio_values.tsv")):
        if row["case"] not in ours or row["method"] != "pearson":
            continue
        value = ours[row["case"]]["PEARSON"]
        check(near(value, float(row["skbio"]), 1e-12),
              f"{row['case']} pearson: ours {value!r}, scikit-bio {row['skbio']}")


# ----------------------------------------- the literal definitions, exactly

def pearson(x, y):
    mx, my = sum(x) / len(x), sum(y) / len(y)
    sxy = sum((a - mx) * (b - my) for a, b in zip(x, y))
    sxx = sum((a - mx) ** 2 for a in x)
    syy = sum((b - my) ** 2 for b in y)
    if sxx == 0 or syy == 0:
        return math.nan
    return float(sxy) / math.sqrt(float(sxx * syy))


def ranks(x):
    return [Fraction(2 * sum(v < a for v in x) + sum(v == a for v in x) + 1, 2) for a in x]


def tau_b(x, y):
    s = nx = ny = 0
    for a in range(len(x)):
        for b in range(a):
            sx = (x[a] > x[b]) - (x[a] < x[b])
            sy = (y[a] > y[b]) - (y[a] < y[b])
            s += sx * sy
            nx += sx != 0
            ny += sy != 0
    return s / math.sqrt(nx * ny) if nx and ny else math.nan


def test_permutations_against_definitions(o, work):
    rng = random.Random(19)
    n = 10
    names = [f"L{k}" for k in range(n)]
    # Distances on a grid (ties in the matrix) and lengths of three decimals
    # on a tree with equal sister branches (ties in the tree).
    m = [[Fraction(0)] * n for _ in range(n)]
    for i in range(n):
        for j in range(i):
            m[i][j] = m[j][i] = Fraction(rng.randint(0, 12), 4)
    up, text = {}, {("leaf", k): names[k] for k in range(n)}
    nodes = list(text)
    while len(nodes) > 1:
        a = nodes.pop(rng.randrange(len(nodes)))
        b = nodes.pop(rng.randrange(len(nodes)))
        node = ("node", len(up))
        la = Fraction(rng.randint(1, 999), 1000)
        lb = la if rng.random() < 0.5 else Fraction(rng.randint(1, 999), 1000)
        up[a], up[b] = (node, la), (node, lb)
        text[node] = f"({text[a]}:{float(la)},{text[b]}:{float(lb)})"
        nodes.append(node)

    def depths(x):
        out, d = {x: Fraction(0)}, Fraction(0)
        while x in up:
            x, length = up[x]
            d += length
            out[x] = d
        return out

    pairs = [(i, j) for i in range(1, n) for j in range(i)]
    tree = []
    for i, j in pairs:
        a, b = depths(("leaf", i)), depths(("leaf", j))
        tree.append(min(a[x] + b[x] for x in a if x in b))
    d = os.path.join(work, "definitions")
    os.makedirs(d)
    mpath = os.path.join(d, "m.phy")
    with open(mpath, "w") as f:
        f.write(f"{n}\n" + "".join(names[i] + " " + " ".join(str(float(m[i][j])) for j in range(n))
                                   + "\n" for i in range(n)))
    tpath = os.path.join(d, "t.nwk")
    with open(tpath, "w") as f:
        f.write(text[nodes[0]] + ";\n")

    def values(perm):
        matrix = [m[perm[i]][perm[j]] for i, j in pairs]
        return {"TAU_B": tau_b(tree, matrix), "SPEARMAN": pearson(ranks(tree), ranks(matrix)),
                "PEARSON": pearson(tree, matrix)}

    P = 40
    null = os.path.join(d, "null.tsv")
    for alternative in ("greater", "two-sided"):
        r = run([o.stats, "-m", mpath, "-t", tpath, "--method", METHODS, "-p", str(P),
                 "--alternative", alternative, "-f", "json", "--null", null])
        check(r.returncode == 0, f"definitions run: {r.stderr!r}")
        if r.returncode != 0:
            return
        row = json.loads(r.stdout)["trees"][0]
        observed = values(list(range(n)))
        beyond = {k: 0 for k in observed}
        rows = null_rows(null, alternative)
        check(len(rows) == P and list(rows[0]) == ["tree", "permutation", "TAU_B", "SPEARMAN",
                                                    "PEARSON"], f"null file: {rows[:1]}")
        for k in range(1, P + 1):
            want = values(documented_permutation(20261222, k, n))
            for column, value in want.items():
                got = float(rows[k - 1][column])
                check(near(got, value, 1e-12), f"permutation {k} {column}: {got!r} != {value!r}")
                if alternative == "greater":
                    beyond[column] += got >= row[column]
                else:
                    beyond[column] += abs(got) >= abs(row[column])
        for column, value in observed.items():
            check(near(row[column], value, 1e-12), f"observed {column}: {row[column]} != {value}")
            check(row["p_" + column] == (beyond[column] + 1) / (P + 1),
                  f"{alternative} p_{column}: {row['p_' + column]} != {beyond[column] + 1}/{P + 1}")

    # Partial Mantel: a third matrix z, in another order of its languages;
    # permutations move the first matrix's languages, as vegan's do.
    z = [[Fraction(0)] * n for _ in range(n)]
    for i in range(n):
        for j in range(i):
            z[i][j] = z[j][i] = Fraction(rng.randint(0, 50), 8)
    zpath = os.path.join(d, "z.csv")
    shown = list(reversed(range(n)))
    with open(zpath, "w") as f:
        f.write("," + ",".join(names[k] for k in shown) + "\n")
        for i in shown:
            f.write(names[i] + "," + ",".join(str(float(z[i][j])) for j in shown) + "\n")
    zs = [z[i][j] for i, j in pairs]

    def partial(perm):
        matrix = [m[perm[i]][perm[j]] for i, j in pairs]
        out = {}
        for column, f in (("TAU_B", tau_b), ("PEARSON", pearson),
                          ("SPEARMAN", lambda a, b: pearson(ranks(a), ranks(b)))):
            rxy, rxz, ryz = f(matrix, tree), f(matrix, zs), f(tree, zs)
            out[column] = (rxy - rxz * ryz) / math.sqrt(1 - rxz * rxz) / math.sqrt(1 - ryz * ryz)
        return out

    r = run([o.stats, "-m", mpath, "-t", tpath, "--control", zpath, "--method", METHODS,
             "-p", str(P), "-f", "json", "--null", null])
    check(r.returncode == 0, f"partial run: {r.stderr!r}")
    if r.returncode == 0:
        row = json.loads(r.stdout)["trees"][0]
        rows = null_rows(null)
        for column, value in partial(list(range(n))).items():
            check(near(row[column], value, 1e-12), f"partial {column}: {row[column]} != {value}")
        beyond = {k: 0 for k in ("TAU_B", "SPEARMAN", "PEARSON")}
        for k in range(1, P + 1):
            for column, value in partial(documented_permutation(20261222, k, n)).items():
                got = float(rows[k - 1][column])
                check(near(got, value, 1e-12), f"partial permutation {k} {column}: {got} != {value}")
                beyond[column] += got >= row[column]
        for column, count in beyond.items():
            check(row["p_" + column] == (count + 1) / (P + 1), f"partial p_{column}")
    # gamma and tau-a with a control: the partial statistic (test_partial_counts).
    r = run([o.stats, "-m", mpath, "-t", tpath, "--control", zpath, "-p", "9"])
    check(r.returncode == 0 and b"GAMMA" in r.stdout, f"--control with gamma, tau-a: {r.stderr!r}")
    with open(zpath) as f:
        short = f.read().splitlines()
    with open(zpath, "w") as f:  # the last language's row and column gone
        f.write("\n".join(line.rsplit(",", 1)[0] for line in short[:-1]) + "\n")
    r = run([o.stats, "-m", mpath, "-t", tpath, "--control", zpath, "--method", "pearson"])
    check(r.returncode == 1 and f"error: the language '{names[shown[-1]]}' is not in {zpath}"
          .encode() in r.stderr, f"--control lacking a language: {r.stderr!r}")
    r = run([o.stats, "-m", mpath, "-t", tpath, "--control", zpath, "--method", "pearson",
             "--prune", "-p", "0"])
    check(r.returncode == 0 and b"--prune leaves out 1 language" in r.stderr,
          f"--control --prune: {r.stderr!r}")


def test_strata(o, work):
    # woodmouse's languages in three groups by their names, the groups in
    # the order of their first language; each permutation's Pearson against
    # the definition on that language order.
    first = real("woodmouse.csv")
    with open(first) as f:
        rows = [line.split(",") for line in f.read().splitlines()]
    names = [x.strip('"') for x in rows[0][1:]]
    values = [[float(x) for x in r[1:]] for r in rows[1:]]
    group = {name: ("old" if not name.endswith("S") else "s" + name[2]) for name in names}
    d = os.path.join(work, "strata")
    os.makedirs(d)
    strata = os.path.join(d, "groups.tsv")
    with open(strata, "w") as f:
        f.write("language\tgroup\n" + "".join(f"{name}\t{group[name]}\n" for name in names))
    order = []
    for name in names:
        if group[name] not in order:
            order.append(group[name])
    groups = [[k for k, name in enumerate(names) if group[name] == g] for g in order]
    other = peer("woodmouse_raw.csv")
    with open(other) as f:
        raw = [[float(x) for x in line.split(",")[1:]] for line in f.read().splitlines()[1:]]
    null = os.path.join(d, "null.tsv")
    P = 30
    r = run([o.stats, "-m", first, "--versus", other, "--strata", strata, "--method", "pearson",
             "-p", str(P), "-f", "json", "--null", null])
    check(r.returncode == 0, f"strata run: {r.stderr!r}")
    if r.returncode != 0:
        return
    doc = json.loads(r.stdout)
    check(doc["strata"] == strata, f"strata header: {doc}")
    n = len(names)
    pairs = [(i, j) for i in range(1, n) for j in range(i)]
    y = [raw[i][j] for i, j in pairs]
    got = [float(row["PEARSON"]) for row in null_rows(null)]
    for k in range(1, P + 1):
        perm = documented_permutation(20261222, k, n, groups)
        check(all(group[names[perm[i]]] == group[names[i]] for i in range(n)),
              f"permutation {k} leaves a group")
        x = [values[perm[i]][perm[j]] for i, j in pairs]
        check(near(got[k - 1], pearson(x, y), 1e-12),
              f"strata permutation {k}: {got[k - 1]} != {pearson(x, y)}")
    with open(strata, "w") as f:
        f.write("".join(f"{name}\t{name}\n" for name in names))
    r = run([o.stats, "-m", first, "--versus", other, "--strata", strata])
    check(r.returncode == 1 and b"every group holds one language" in r.stderr,
          f"degenerate strata: {r.stderr!r}")


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def test_languages(o, work):
    # Two matrices in single precision, as the engine counts them: each
    # language's pairs of pairs by the literal definition, here.
    first, second = real("woodmouse.csv"), peer("woodmouse_geography.csv")

    def read(path):
        with open(path) as f:
            rows = [line.split(",") for line in f.read().splitlines()]
        names = [x.strip('"') for x in rows[0][1:]]
        return names, {(r[0].strip('"'), names[c]): f32(float(v))
                       for r in rows[1:] for c, v in enumerate(r[1:])}
    names, x = read(first)
    _, y = read(second)
    n = len(names)
    pairs = [(i, j) for i in range(1, n) for j in range(i)]
    xs = [x[(names[i], names[j])] for i, j in pairs]
    ys = [y[(names[i], names[j])] for i, j in pairs]
    t = struct.unpack("f", struct.pack("I", 0x38D1B717))[0]
    u = struct.unpack("f", struct.pack("I", 0x38D1B718))[0]
    edge = (t + u) / 2
    want = {name: [0, 0, 0] for name in names}
    total_discordant = 0
    for p in range(len(pairs)):
        for q in range(p):
            P = (ys[p] - ys[q]) * (xs[p] - xs[q])
            c, d = P >= edge, P < -t
            total_discordant += d
            for L in set(pairs[p]) | set(pairs[q]):
                want[names[L]][0] += 1
                want[names[L]][1] += c
                want[names[L]][2] += d
    out = os.path.join(work, "languages.tsv")
    plot = os.path.join(work, "languages.svg")
    r = run([o.stats, "-m", first, "--versus", second, "-p", "0", "--languages", out,
             "--plot", plot])
    check(r.returncode == 0, f"--languages: {r.stderr!r}")
    if r.returncode != 0:
        return
    rows = tsv(out)
    check(all(row["tree"] == "1" for row in rows), "--languages: the tree column")
    check([row["language"] for row in rows] ==
          sorted(names, key=lambda L: (-want[L][2], want[L][1], names.index(L))),
          "--languages: not worst first")
    for row in rows:
        pp, c, d = want[row["language"]]
        check([int(row["pairs_of_pairs"]), int(row["concordant"]), int(row["discordant"]),
               int(row["tied"])] == [pp, c, d, pp - c - d] and
              near(float(row["share"]), d / total_discordant, 1e-15),
              f"--languages {row} != {want[row['language']]}")
    # In JSON the same rows are the tree's "by_language", beside the count
    # "languages": no key is given twice, which a JSON reader would silently
    # merge.
    def unique_keys(pairs):
        keys = [k for k, _ in pairs]
        check(len(keys) == len(set(keys)), f"--languages JSON repeats a key: {keys}")
        return dict(pairs)
    r = run([o.stats, "-m", first, "--versus", second, "-p", "0", "--languages",
             os.path.join(work, "languages2.tsv"), "-f", "json"])
    doc = json.loads(r.stdout, object_pairs_hook=unique_keys)
    check(doc["languages"] == n and "by_language" not in doc and
          [row["language"] for row in doc["trees"][0]["by_language"]] ==
          [row["language"] for row in rows], "--languages JSON: count or rows differ")
    # The picture marks the pairs of the three worst languages.
    worst = [row["language"] for row in rows[:3]]
    with open(plot) as f:
        svg = f.read()
    check(svg.count('r="2.5"') == 3 * (n - 1) - 3 and
          ("most discordant pairs of pairs: " + ", ".join(f"'{w}'" for w in worst)) in svg,
          "the plot does not mark the worst languages' pairs")
    # Every tree of a sample: a block of rows a tree, in the trees' order,
    # each worst first, the same as the tree's JSON rows; the trees differ.
    sample = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases",
                          "nexus-many-trees-json")
    out = os.path.join(work, "sample_languages.tsv")
    r = run([o.stats, "-m", os.path.join(sample, "m.csv"), "-t",
             os.path.join(sample, "posterior.nex"), "-p", "0", "--languages", out, "-f", "json"])
    check(r.returncode == 0, f"--languages over a sample: {r.stderr!r}")
    if r.returncode != 0:
        return
    doc = json.loads(r.stdout)
    with open(out) as f:
        check(f.readline() == "tree\tlanguage\tpairs_of_pairs\tconcordant\tdiscordant\t"
              "tied\tshare\ttied_share\n", "--languages: the header")
    rows = tsv(out)
    want = [(str(t["index"]), x) for t in doc["trees"] for x in t["by_language"]]
    check(len(doc["trees"]) > 1 and len(rows) == len(want) == doc["languages"] * len(doc["trees"]),
          "--languages over a sample: not a block a tree")
    for row, (index, x) in zip(rows, want):
        check(row["tree"] == index and row["language"] == x["language"] and
              [int(row[k]) for k in ("pairs_of_pairs", "concordant", "discordant", "tied")] ==
              [x[k] for k in ("pairs_of_pairs", "concordant", "discordant", "tied")],
              f"--languages over a sample: {row} != tree {index} {x}")
    blocks = [[x for x in t["by_language"]] for t in doc["trees"]]
    check(all([x["discordant"] for x in b] == sorted((x["discordant"] for x in b), reverse=True)
              for b in blocks) and any(b != blocks[0] for b in blocks),
          "--languages over a sample: a block not worst first, or every tree the first's")


def counts_of(a, b):
    """treeagree's concordant and discordant pairs of pairs of two float series."""
    t = struct.unpack("f", struct.pack("I", 0x38D1B717))[0]
    u = struct.unpack("f", struct.pack("I", 0x38D1B718))[0]
    c = d = 0
    for p in range(len(a)):
        for q in range(p):
            P = (f32(a[p]) - f32(a[q])) * (f32(b[p]) - f32(b[q]))
            c += P >= (t + u) / 2
            d += P < -t
    return c, d


def partial_formula(rxy, rxz, ryz):
    try:
        r = (rxy - rxz * ryz) / math.sqrt(1 - rxz * rxz) / math.sqrt(1 - ryz * ryz)
    except (ValueError, ZeroDivisionError):
        return None
    return None if math.isnan(r) or math.isinf(r) else r


def partial_counts(x, y, z, gaps=()):
    """The partial GAMMA and TAU of x and y given z (equal-length lists, None
    missing), each of the three statistics the quotient of its counts over
    the pairs all three have, rounded to single precision at the end."""
    kept = [k for k in range(len(x)) if None not in (x[k], y[k], z[k])]
    x, y, z = ([s[k] for k in kept] for s in (x, y, z))
    pairs_of_pairs = len(kept) * (len(kept) - 1) // 2
    stats = {"GAMMA": [], "TAU": []}
    for a, b in ((x, y), (x, z), (y, z)):
        c, d = counts_of(a, b)
        stats["GAMMA"].append((c - d) / (c + d) if c + d else math.nan)
        stats["TAU"].append((c - d) / pairs_of_pairs if pairs_of_pairs else math.nan)
    out = {}
    for column, (rxy, rxz, ryz) in stats.items():
        r = None if math.nan in (rxy, rxz, ryz) or any(map(math.isnan, (rxy, rxz, ryz))) \
            else partial_formula(rxy, rxz, ryz)
        out[column] = None if r is None else f32(r)
    return out


def test_partial_counts(o, work):
    # --control with gamma and tau-a: the partial correlation's formula
    # applied to GAMMA and TAU, here from the literal counts on the files'
    # floats (steps of 0.01, so that products fall in the band), under every
    # documented permutation of the first matrix's languages; the p-values
    # from them.
    rng = random.Random(23)
    n = 9
    names = [f"P{k}" for k in range(n)]
    pairs = [(i, j) for i in range(1, n) for j in range(i)]
    d = os.path.join(work, "partial_counts")
    os.makedirs(d)

    def matrix(path, levels, order):
        m = [[0.0] * n for _ in range(n)]
        for i, j in pairs:
            m[i][j] = m[j][i] = rng.randint(0, levels) / 100
        with open(path, "w") as f:
            f.write("," + ",".join(names[k] for k in order) + "\n")
            for i in order:
                f.write(names[i] + "," + ",".join(str(m[i][j]) for j in order) + "\n")
        return m
    paths = [os.path.join(d, f"{name}.csv") for name in ("x", "y", "z")]
    x = matrix(paths[0], 12, range(n))
    y = matrix(paths[1], 30, range(n))
    z = matrix(paths[2], 20, list(reversed(range(n))))

    def values(perm):
        return partial_counts([x[perm[i]][perm[j]] for i, j in pairs], [y[i][j] for i, j in pairs],
                              [z[i][j] for i, j in pairs])

    P = 30
    null = os.path.join(d, "null.tsv")
    r = run([o.stats, "-m", paths[0], "--versus", paths[1], "--control", paths[2], "-p", str(P),
             "--method", "gamma,tau-a", "-f", "json", "--null", null])
    check(r.returncode == 0, f"partial gamma: {r.stderr!r}")
    if r.returncode != 0:
        return
    row = json.loads(r.stdout)["trees"][0]
    observed = values(list(range(n)))
    beyond = {"GAMMA": 0, "TAU": 0}
    for k, line in enumerate(null_rows(null), start=1):
        for column, value in values(documented_permutation(20261222, k, n)).items():
            got = None if line[column] == "NA" else f32(float(line[column]))
            check(got == value, f"partial permutation {k} {column}: {got} != {value}")
            beyond[column] += value is None or value >= observed[column]
    for column, value in observed.items():
        check(row[column] is not None and f32(row[column]) == value,
              f"partial observed {column}: {row[column]} != {value}")
        check(row["p_" + column] == (beyond[column] + 1) / (P + 1),
              f"partial p_{column}: {row['p_' + column]} != {beyond[column] + 1}/{P + 1}")

    # --missing pairwise with --control: a pair missing in any of the three
    # matrices is left out, the first matrix's gaps moving with its
    # languages; the partial GAMMA, TAU and Pearson over the pairs all three
    # have under each permutation.
    def with_gaps(m, path, count, order):
        m = [row[:] for row in m]
        for i, j in rng.sample(pairs, count):
            m[i][j] = m[j][i] = None
        with open(path, "w") as f:
            f.write("," + ",".join(names[k] for k in order) + "\n")
            for i in order:
                f.write(names[i] + "," + ",".join(
                    "0" if i == j else "NA" if m[i][j] is None else str(m[i][j]) for j in order) + "\n")
        return m
    gapped = [os.path.join(d, f"{name}_na.csv") for name in ("x", "y", "z")]
    xg = with_gaps(x, gapped[0], 6, range(n))
    yg = with_gaps(y, gapped[1], 2, range(n))
    zg = with_gaps(z, gapped[2], 4, list(reversed(range(n))))

    def gapped_values(perm):
        xs = [xg[perm[i]][perm[j]] for i, j in pairs]
        ys, zs = [yg[i][j] for i, j in pairs], [zg[i][j] for i, j in pairs]
        out = partial_counts(xs, ys, zs)
        kept = [k for k in range(len(pairs)) if None not in (xs[k], ys[k], zs[k])]
        rxy, rxz, ryz = (pearson([a[k] for k in kept], [b[k] for k in kept])
                         for a, b in ((xs, ys), (xs, zs), (ys, zs)))
        out["PEARSON"] = partial_formula(rxy, rxz, ryz)
        return out

    r = run([o.stats, "-m", gapped[0], "--versus", gapped[1], "--control", gapped[2],
             "--missing", "pairwise", "-p", str(P), "--method", "gamma,tau-a,pearson", "-f", "json",
             "--null", null])
    check(r.returncode == 0, f"partial with --missing: {r.stderr!r}")
    if r.returncode != 0:
        return
    row = json.loads(r.stdout)["trees"][0]
    observed = gapped_values(list(range(n)))
    for k, line in enumerate(null_rows(null), start=1):
        for column, value in gapped_values(documented_permutation(20261222, k, n)).items():
            got = None if line[column] == "NA" else float(line[column])
            if column == "PEARSON":
                check((got is None and value is None) or near(got, value, 1e-12),
                      f"partial --missing permutation {k} {column}: {got} != {value}")
            else:
                check((got if got is None else f32(got)) == value,
                      f"partial --missing permutation {k} {column}: {got} != {value}")
    for column, value in observed.items():
        got = row[column]
        check(got is not None and (near(got, value, 1e-12) if column == "PEARSON"
                                   else f32(got) == value),
              f"partial --missing observed {column}: {got} != {value}")


def test_missing(o, work):
    # A first matrix with pairs missing, whose gaps move with its languages
    # under the permutations: every permutation's statistics over the pairs
    # both matrices have, by the definitions, here.
    rng = random.Random(6)
    n = 9
    names = [f"M{k}" for k in range(n)]
    x = [[None] * n for _ in range(n)]
    y = [[0.0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i):
            x[i][j] = x[j][i] = None if rng.random() < 0.2 else rng.randint(0, 40) / 8
            y[i][j] = y[j][i] = rng.randint(0, 40) / 8
    d = os.path.join(work, "missing")
    os.makedirs(d)

    def write_csv(path, m):
        with open(path, "w") as f:
            f.write("," + ",".join(names) + "\n")
            for i in range(n):
                f.write(names[i] + "," + ",".join(
                    "0" if i == j else "NA" if m[i][j] is None else str(m[i][j])
                    for j in range(n)) + "\n")
    xpath, ypath = os.path.join(d, "x.csv"), os.path.join(d, "y.csv")
    write_csv(xpath, x)
    write_csv(ypath, y)
    pairs = [(i, j) for i in range(1, n) for j in range(i)]
    t = struct.unpack("f", struct.pack("I", 0x38D1B717))[0]
    u = struct.unpack("f", struct.pack("I", 0x38D1B718))[0]

    def values(perm):
        kept = [(y[i][j], x[perm[i]][perm[j]]) for i, j in pairs if x[perm[i]][perm[j]] is not None]
        a, b = [p for p, _ in kept], [q for _, q in kept]
        c = dd = 0
        for p in range(len(kept)):
            for q in range(p):
                P = (f32(a[p]) - f32(a[q])) * (f32(b[p]) - f32(b[q]))
                c += P >= (t + u) / 2
                dd += P < -t
        return {"GAMMA": f32((c - dd) / (c + dd)) if c + dd else None,
                "TAU_B": tau_b(a, b), "PEARSON": pearson(a, b)}

    null = os.path.join(d, "null.tsv")
    P = 25
    r = run([o.stats, "-m", xpath, "--versus", ypath, "--missing", "pairwise", "-p", str(P),
             "--method", "gamma,tau-b,pearson", "-f", "json", "--null", null])
    check(r.returncode == 0 and b"pairs have no distance; --missing pairwise" in r.stderr,
          f"--missing pairwise: {r.stderr!r}")
    if r.returncode != 0:
        return
    row = json.loads(r.stdout)["trees"][0]
    for column, value in values(list(range(n))).items():
        check(value is not None and near(row[column], value, 1e-12),
              f"missing observed {column}: {row[column]} != {value}")
    for k, line in enumerate(null_rows(null), start=1):
        for column, value in values(documented_permutation(20261222, k, n)).items():
            got = None if line[column] == "NA" else float(line[column])
            if got is not None and column == "GAMMA":
                got = f32(got)  # the float's shortest text
            check((got is None and value is None) or near(got, value, 1e-12),
                  f"missing permutation {k} {column}: {got} != {value}")
    r = run([o.stats, "-m", xpath, "--versus", ypath, "-p", "0"])
    check(r.returncode == 1 and b"gives no distance between" in r.stderr,
          f"missing without --missing: {r.stderr!r}")
    # --languages over the complete pairs: each language's pairs of pairs
    # (one of whose pairs holds it, both pairs complete), classed here one by
    # one.
    lpath = os.path.join(d, "l.tsv")
    r = run([o.stats, "-m", xpath, "--versus", ypath, "--missing", "pairwise", "--languages",
             lpath, "-p", "0", "-f", "json"])
    check(r.returncode == 0, f"--missing with --languages: {r.stderr!r}")
    if r.returncode == 0:
        ner = json.loads(r.stdout)["trees"][0]["NER"]
        complete = [(i, j) for i, j in pairs if x[i][j] is not None]
        got = {row["language"]: row for row in tsv(lpath)}
        for L in range(n):
            c = dd = total = 0
            for p in range(len(complete)):
                for q in range(p):
                    (i, j), (k, l) = complete[p], complete[q]
                    if L not in (i, j, k, l):
                        continue
                    product = (f32(y[i][j]) - f32(y[k][l])) * (f32(x[i][j]) - f32(x[k][l]))
                    total += 1
                    c += product >= (t + u) / 2
                    dd += product < -t
            row = got.get(names[L], {})
            check([row.get("pairs_of_pairs"), row.get("concordant"), row.get("discordant")] ==
                  [str(total), str(c), str(dd)] and float(row["share"]) == dd / ner,
                  f"--missing --languages {names[L]}: {row} != {total} {c} {dd}")
    r = run([o.stats, "--stream", xpath, "--missing", "pairwise"])
    check(r.returncode == 2 and b"has no missing value (a blank distance reads as 0)" in r.stderr,
          f"--missing with --stream: {r.stderr!r}")

    # The correlogram with gaps in both series: classes cut over the second
    # series' present values (vegan's breaks), each class's statistic minus
    # the correlation of its indicator with the first matrix over the pairs
    # both have, under every documented permutation.
    y2 = [row[:] for row in y]
    for i, j in rng.sample(pairs, 5):
        y2[i][j] = y2[j][i] = None
    y2path = os.path.join(d, "y2.csv")
    write_csv(y2path, y2)
    K = 3
    present = [y2[i][j] for i, j in pairs if y2[i][j] is not None]
    low, high = min(present), max(present)
    breaks = [low + (high - low) / K * c for c in range(K)] + [high]
    breaks[0] -= sys.float_info.epsilon

    def class_of(v):
        return min(c for c in range(K) if breaks[c + 1] >= v)

    def class_values(perm):
        out = []
        for c in range(K):
            kept = [(1.0 if class_of(y2[i][j]) == c else 0.0, x[perm[i]][perm[j]]) for i, j in pairs
                    if y2[i][j] is not None and x[perm[i]][perm[j]] is not None]
            out.append({"PEARSON": -pearson([a for a, _ in kept], [b for _, b in kept]),
                        "TAU_B": -tau_b([a for a, _ in kept], [b for _, b in kept])})
        return out

    r = run([o.stats, "-m", xpath, "--versus", y2path, "--missing", "pairwise", "-p", str(P),
             "--method", "tau-b,pearson", "--correlogram", str(K), "-f", "json"])
    check(r.returncode == 0, f"--missing with --correlogram: {r.stderr!r}")
    if r.returncode == 0:
        classes = json.loads(r.stdout)["trees"][0]["correlogram"]
        observed = class_values(list(range(n)))
        permuted = [class_values(documented_permutation(20261222, k, n)) for k in range(1, P + 1)]
        for c, got in enumerate(classes):
            check(got["pairs"] == sum(class_of(v) == c for v in present),
                  f"correlogram class {c + 1} pairs: {got['pairs']}")
            if not got["tested"]:
                continue
            for column, value in observed[c].items():
                check(near(got[column], value, 1e-12),
                      f"correlogram class {c + 1} {column}: {got[column]} != {value}")
                o_ = -value
                beyond = sum(1 for v in permuted
                             if math.isnan(v[c][column]) or
                             (-v[c][column] <= o_ if o_ < 0 else -v[c][column] >= o_))
                check(got["p_" + column] == (beyond + 1) / (P + 1),
                      f"correlogram class {c + 1} p_{column}: {got['p_' + column]} != "
                      f"{beyond + 1}/{P + 1}")


def test_output_and_usage(o, work):
    base = ["-m", os.path.join(REAL, "woodmouse.csv"), "-t", os.path.join(REAL, "woodmouse_boot.nwk"),
            "-p", "99", "--method", "pearson,gamma,tau-b"]
    outs = [run([o.stats] + base + ["--threads", t, "-f", f]) for t in ("1", "7")
            for f in ("table", "tsv", "json")]
    check(all(r.returncode == 0 for r in outs), f"methods runs: {[r.stderr for r in outs]}")
    check([r.stdout for r in outs[:3]] == [r.stdout for r in outs[3:]],
          "--threads 1 and --threads 7 differ with --method")
    # The other options' permutations too: the same bytes on any threads.
    d = os.path.join(work, "threads")
    os.makedirs(d)
    strata = os.path.join(d, "groups.tsv")
    with open(strata, "w") as f:
        f.write("No305\ta\nNo304\ta\nNo306\ta\n" + "".join(
            f"{name}\t{'b' if k % 2 else 'c'}\n" for k, name in enumerate(
                ["No0906S", "No0908S", "No0909S", "No0910S", "No0912S", "No0913S", "No1103S",
                 "No1007S", "No1114S", "No1202S", "No1206S", "No1208S"])))
    for extra in (["--versus", peer("woodmouse_raw.csv"), "--control",
                   peer("woodmouse_geography.csv"), "--strata", strata, "--method", "tau-b,pearson"],
                  ["--versus", peer("woodmouse_raw_na.csv"), "--missing", "pairwise", "--strata",
                   strata, "--method", "gamma,spearman"],
                  ["--versus", peer("woodmouse_geography.csv"), "--correlogram", "5", "--method",
                   "gamma,pearson", "--languages", os.path.join(d, "l.tsv")],
                  # A sample's correlograms: one tree at a time on one thread,
                  # side by side on six.
                  ["-t", os.path.join(REAL, "woodmouse_boot.nwk"), "--correlogram", "3",
                   "--method", "spearman,tau-b"]):
        runs = [run([o.stats, "-m", real("woodmouse.csv"), "-p", "199", "-f", "json",
                     "--threads", t] + extra) for t in ("1", "6")]
        check(runs[0].returncode == 0 and runs[0].stdout == runs[1].stdout,
              f"threads differ with {extra}: {runs[0].stderr!r}")
    head = outs[1].stdout.decode().splitlines()[0].split("\t")
    check(head == ["tree", "name", "NPR", "NER", "PEARSON", "GAMMA", "TAU_B", "p_PEARSON",
                   "p_GAMMA", "p_TAU_B", "languages", "seed", "alternative"], f"TSV header {head}")
    doc = json.loads(outs[2].stdout)
    check(doc["methods"] == ["pearson", "gamma", "tau-b"] and len(doc["trees"]) == 4 and
          set(doc["summary"]) == {"trees", "PEARSON", "GAMMA", "TAU_B"}, f"JSON: {doc['summary']}")
    table = outs[0].stdout.decode()
    check("PEARSON" in table and "p(TAU_B)" in table and "\nTAU_B " in table, f"table: {table}")
    only = run([o.stats] + base[:-2] + ["--method", "spearman", "-f", "tsv"])
    check(only.returncode == 0 and only.stdout.decode().split("\n")[0] ==
          "tree\tname\tSPEARMAN\tp_SPEARMAN\tlanguages\tseed\talternative",
          f"spearman alone: {only.stdout[:200]!r} {only.stderr!r}")
    for bad, says in (("kendall", b"unknown method 'kendall'"),
                      ("pearson,pearson", b"given twice"), ("", b"option '--method' has an empty value")):
        r = run([o.stats] + base[:-2] + ["--method", bad])
        check(r.returncode == 2 and says in r.stderr and r.stdout == b"",
              f"--method {bad!r}: {r.returncode} {r.stderr!r}")


def test_versus(o, work):
    d = os.path.join(work, "versus")
    os.makedirs(d)
    # A second matrix over the woodmouse languages in another order, one
    # language fewer and one of its own: matched by name, --prune for the rest.
    first = real("woodmouse.csv")
    with open(peer("woodmouse_raw.csv")) as f:
        rows = [line.split(",") for line in f.read().splitlines()]
    names = rows[0][1:]
    order = list(reversed(range(2, len(names) + 1)))  # drops names[0], reverses the rest
    lines = [",".join([""] + [names[k - 1] for k in order] + ["Extra"])]
    for k in order:
        lines.append(",".join([names[k - 1]] + [rows[k][c] for c in order] + ["0.5"]))
    lines.append(",".join(["Extra"] + ["0.5"] * len(order) + ["0"]))
    second = os.path.join(d, "second.csv")
    with open(second, "w") as f:
        f.write("\n".join(lines) + "\n")
    r = run([o.stats, "-m", first, "--versus", second, "-p", "0"])
    check(r.returncode == 1 and r.stdout == b"" and
          f"error: the language '{names[0]}' is not in {second}; --prune".encode() in r.stderr and
          f"error: the language 'Extra' is not in {first}".encode() in r.stderr,
          f"unmatched languages: {r.returncode} {r.stderr!r}")
    plot = os.path.join(d, "p.svg")
    r = run([o.stats, "-m", first, "--versus", second, "--prune", "-p", "9", "-f", "json",
             "--method", "gamma,pearson", "--plot", plot])
    check(r.returncode == 0 and b"--prune leaves out 1 language that " + second.encode() +
          b" lacks: 'No305'" in r.stderr, f"--versus --prune: {r.stderr!r}")
    if r.returncode == 0:
        doc = json.loads(r.stdout)
        check(doc["versus"] == second and doc["tree"] is None and doc["languages"] == 14,
              f"--versus header: {doc}")
        # The same pairs as the full matrices less No305, from the file itself.
        with open(first) as f:
            firsts = [line.split(",") for line in f.read().splitlines()]
        keep = list(range(2, len(firsts)))
        x = [float(firsts[i][j]) for a, i in enumerate(keep) for j in keep[:a]]
        y = [float(rows[i][j]) for a, i in enumerate(keep) for j in keep[:a]]
        check(near(doc["trees"][0]["PEARSON"], pearson(x, y), 1e-12),
              f"--versus pearson {doc['trees'][0]['PEARSON']} != {pearson(x, y)}")
        with open(plot) as f:
            svg = f.read()
        # The files' names, or their last components where the paths are long.
        # (Which of the two depends on the length of the paths, and so on
        # where the source and the scratch directory lie.)
        check(all(f"distance in {path}<" in svg or f"distance in {os.path.basename(path)}<" in svg
                  for path in (first, second)),
              "the plot's axes do not name the two matrices")
    with open(second, "rb") as f:
        r = run([o.stats, "-m", first, "--versus", "-", "--prune", "-p", "0", "-f", "tsv"],
                stdin=f.read())
    check(r.returncode == 0 and b"<stdin>" in r.stderr, f"--versus -: {r.stderr!r}")
    # Without gamma, the picture's histogram is the first method's.
    r = run([o.stats, "-m", first, "--versus", second, "--prune", "-p", "19", "--method",
             "tau-b,pearson", "--plot", plot])
    with open(plot) as f:
        svg = f.read()
    check(r.returncode == 0 and "TAU_B of 19 permutations" in svg and "p(TAU_B)" in svg and
          "PEARSON " in svg, f"--plot without gamma: {r.stderr!r}")
    for args, says in ((["--tree", real("woodmouse_nj.nwk")], b"give one of them"),
                       (["--burnin", "2"], b"apply to trees")):
        r = run([o.stats, "-m", first, "--versus", second] + args)
        check(r.returncode == 2 and says in r.stderr, f"--versus {args}: {r.stderr!r}")
    r = run([o.stats, "-m", first, "--versus", real("random_100.dist"), "--prune"])
    check(r.returncode == 1 and b"the two matrices share no language" in r.stderr,
          f"no shared language: {r.stderr!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stats", required=True)
    o = parser.parse_args()
    o.stats = os.path.abspath(o.stats)
    with tempfile.TemporaryDirectory() as work:
        test_peers(o)
        test_permutations_against_definitions(o, work)
        test_output_and_usage(o, work)
        test_versus(o, work)
        test_strata(o, work)
        test_languages(o, work)
        test_missing(o, work)
        test_partial_counts(o, work)
    print(f"{len(FAILURES)} failures")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
