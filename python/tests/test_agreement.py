"""treeagree.agreement against the treeagree-stats executable on the same data.

TREEAGREE_STATS names the executable and TREEAGREE_EXAMPLES the repository
(ctest sets both); the comparisons are exact (==), value by value.
"""

import csv
import json
import math
import os
import signal
import subprocess
import threading
import warnings
from pathlib import Path

import numpy as np
import pytest

import treeagree

ROOT = Path(os.environ.get("TREEAGREE_EXAMPLES", Path(__file__).resolve().parents[2]))
REAL = ROOT / "tools" / "prep" / "tests" / "real"
STATS = os.environ.get("TREEAGREE_STATS")
MATRIX = REAL / "woodmouse.csv"
UPGMA = REAL / "woodmouse_upgma.nwk"
BOOT = REAL / "woodmouse_boot.nwk"
POSTERIOR = ROOT / "tools" / "stats" / "tests" / "cases" / "nexus-many-trees-json"

needs_stats = pytest.mark.skipif(not STATS, reason="TREEAGREE_STATS names no executable")


def run_stats(*args, tmp_path):
    """The executable's JSON document and --null table, read as a script reads them."""
    null = tmp_path / "null.tsv"
    done = subprocess.run(
        [STATS, *map(str, args), "--format", "json", "--null", str(null)],
        capture_output=True, text=True, check=True,
    )
    document = json.loads(done.stdout)
    with null.open() as f:
        # The comment line first, with the document's seed and alternative.
        comment = f.readline()
        rows = list(csv.DictReader(f, delimiter="\t"))
    told = {k: "NA" if document[k] is None else document[k] for k in ("seed", "alternative")}
    assert comment == (f"# treeagree-stats {document['version']} seed={told['seed']} "
                       f"alternative={told['alternative']}\n")
    return document, rows


def same(a, b):
    return (isinstance(a, float) and math.isnan(a) and (b is None or math.isnan(b))) or a == b


def assert_matches(result, document, null_rows):
    assert result.languages == document["languages"]
    assert result.pairs_of_pairs == document["pairs_of_pairs"]
    assert result.permutations == document["permutations"]
    assert result.seed == document["seed"]
    assert len(result.rows) == len(document["trees"])
    for row, tree in zip(result.rows, document["trees"]):
        assert row["tree"] == tree["index"] and row["name"] == tree["name"]
        assert set(row) == set(tree) - {"index"} | {"tree"}
        for key in tree.keys() - {"index", "name"}:
            assert same(row[key], tree[key]), (key, row[key], tree[key])
    # The null table's texts: GAMMA's and TAU's are the shortest that read
    # back as each float, the other statistics' as each double.
    for key in result.statistics:
        width = np.float32 if key in ("GAMMA", "TAU") else np.float64
        assert result.null[key].tolist() == [float(width(r[key])) for r in null_rows], key
    assert result.null_tree.tolist() == [int(r["tree"]) for r in null_rows]


def read_csv_matrix(path):
    with open(path, newline="") as f:
        table = list(csv.reader(f))
    names = table[0][1:]
    values = np.array([[float(v) for v in row[1:]] for row in table[1:]])
    return names, values


@needs_stats
@pytest.mark.parametrize(
    "tree, options, flags",
    [
        (UPGMA, {"permutations": 199, "seed": 5}, ["-p", "199", "--seed", "5"]),
        (BOOT, {"permutations": 49, "alternative": "two-sided", "scale_tree": 10000},
         ["-p", "49", "--alternative", "two-sided", "--scale-tree", "10000"]),
        (BOOT, {"permutations": 0, "tree_index": [2, 4]}, ["-p", "0", "--tree-index", "2,4"]),
        (UPGMA, {"permutations": 29, "method": ["gamma", "tau_b", "spearman", "pearson"]},
         ["-p", "29", "--method", "gamma,tau-b,spearman,pearson"]),
    ],
    ids=["one-tree", "many-trees-two-sided", "tree-index", "methods"],
)
def test_files_give_the_executables_numbers(tree, options, flags, tmp_path):
    document, null_rows = run_stats("-m", MATRIX, "-t", tree, *flags, tmp_path=tmp_path)
    assert_matches(treeagree.agreement(str(MATRIX), tree, **options), document, null_rows)


@needs_stats
def test_objects_in_memory_give_the_files_numbers(tmp_path):
    document, null_rows = run_stats("-m", MATRIX, "-t", UPGMA, "-p", "99", tmp_path=tmp_path)
    names, values = read_csv_matrix(MATRIX)
    newick = UPGMA.read_text()
    results = {
        "numpy": treeagree.agreement(values, newick, names=names, permutations=99),
    }
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame(values, index=names, columns=names)
    results["pandas"] = treeagree.agreement(frame, newick, permutations=99)
    skbio = pytest.importorskip("skbio")
    dm = skbio.DistanceMatrix(values, ids=names)
    results["skbio"] = treeagree.agreement(dm, newick, permutations=99)
    dendropy = pytest.importorskip("dendropy")
    tree = dendropy.Tree.get(path=str(UPGMA), schema="newick", preserve_underscores=True)
    results["dendropy"] = treeagree.agreement(dm, tree, permutations=99)
    Phylo = pytest.importorskip("Bio.Phylo")
    results["biopython"] = treeagree.agreement(dm, Phylo.read(str(UPGMA), "newick"), permutations=99)
    for kind, result in results.items():
        assert_matches(result, document, null_rows)


@needs_stats
def test_a_second_matrix_in_place_of_the_tree(tmp_path):
    second = REAL / "woodmouse_csv2.csv"
    document, null_rows = run_stats("-m", MATRIX, "--versus", second, "-p", "19", tmp_path=tmp_path)
    names, values = read_csv_matrix(MATRIX)
    result = treeagree.agreement(values, read_csv_matrix_semicolon(second), names=names,
                                 permutations=19)
    assert_matches(result, document, null_rows)
    assert result.versus == "<y>"


def read_csv_matrix_semicolon(path):
    """A second matrix as a DataFrame, read with pandas' own reader."""
    pd = pytest.importorskip("pandas")
    text = Path(path).read_text()
    frame = pd.read_csv(path, sep=";" if text.count(";") > text.count(",") else ",",
                        index_col=0, decimal="," if ";" in text else ".")
    return frame


@needs_stats
def test_tree_lists_and_nexus_samples(tmp_path):
    document, null_rows = run_stats("-m", MATRIX, "-t", BOOT, "-p", "19", tmp_path=tmp_path)
    dendropy = pytest.importorskip("dendropy")
    trees = dendropy.TreeList.get(path=str(BOOT), schema="newick", preserve_underscores=True)
    result = treeagree.agreement(str(MATRIX), trees, permutations=19)
    assert_matches(result, document, null_rows)
    assert result.summary["GAMMA"]["mean"] == document["summary"]["GAMMA"]["mean"]

    m, t = POSTERIOR / "m.csv", POSTERIOR / "posterior.nex"
    document, null_rows = run_stats("-m", m, "-t", t, "-p", "19", "--burnin", "1", tmp_path=tmp_path)
    result = treeagree.agreement(m, t, permutations=19, burnin=1)
    assert_matches(result, document, null_rows)
    assert [r["name"] for r in result.rows] == ["gen.5000", "gen.10000", "gen.15000", "gen.20000"]


def test_result_reads_as_rows_frame_and_repr():
    d = np.array([[0, .3, .5, .55], [.3, 0, .6, .7], [.5, .6, 0, .6], [.55, .7, .6, 0]])
    result = treeagree.agreement(d, "((A:1.0,B:2.0e0):0.5,(C:1.0,D:3.0):1.0);", names="ABCD",
                                 permutations=99, seed=1)
    assert (result.rows[0]["NPR"], result.rows[0]["NER"]) == (14, 2)
    assert result.gamma == float(np.float32(10 / 14))
    assert result.null_gamma.shape == (99,) and result.null_gamma.dtype == np.float64
    text = repr(result)
    assert "0.7143" in text and "permutations  99 (seed 1, alternative greater)" in text
    pd = pytest.importorskip("pandas")
    frame = result.to_frame()
    assert list(frame.columns[:7]) == ["tree", "name", "languages", "NPR", "NER", "GAMMA", "TAU"]
    assert frame["GAMMA"][0] == result.gamma


def test_errors_and_warnings_carry_the_tools_messages():
    d = np.array([[0, .3, .5], [.3, 0, .6], [.5, .6, 0]])
    with pytest.raises(treeagree.DataError, match=r"<y>:1:\d+: error: the leaf 'E' has no row"):
        treeagree.agreement(d, "((A:1,B:2):1,E:1);", names="ABC", permutations=0)
    with pytest.raises(treeagree.UsageError, match="nonexistent"):
        treeagree.agreement(d, "/nonexistent/t.nwk", names="ABC")
    with pytest.raises(treeagree.UsageError):
        treeagree.agreement(d, "((A:1,B:2):1,C:1);", names="ABC", threads=0)
    # A pair missing on both sides: refused, or left out with a warning.
    gappy = d.copy()
    gappy[0, 2] = gappy[2, 0] = np.nan
    with pytest.raises(treeagree.DataError, match="'A'"):
        treeagree.agreement(gappy, "((A:1,B:2):1,C:1);", names="ABC", permutations=0)
    with pytest.warns(treeagree.TreeagreeWarning):
        left_out = treeagree.agreement(gappy, "((A:1,B:2):1,C:1);", names="ABC", permutations=0,
                                       missing="pairwise")
    assert left_out.rows[0]["NPR"] is not None
    with pytest.raises(ValueError, match="names"):
        treeagree.agreement(d, "((A:1,B:2):1,C:1);")
    asymmetric = d.copy()
    asymmetric[0, 1] = 0.4
    with pytest.warns(treeagree.TreeagreeWarning):
        result = treeagree.agreement(asymmetric, "((A:1,B:2):1,C:1);", names="ABC", permutations=0)
    assert math.isnan(result.p_gamma)


def test_ctrl_c_raises_keyboard_interrupt_promptly():
    rng = np.random.default_rng(3)
    n = 120
    points = rng.random((n, 2))
    d = np.sqrt(((points[:, None, :] - points[None, :, :]) ** 2).sum(-1))
    names = [f"L{i}" for i in range(n)]
    newick = "(" * (n - 1) + "L0:1" + "".join(f",L{i}:{i % 7 + 1}):1" for i in range(1, n)) + ";"
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    # Ten million permutations would take hours: only the interrupt ends it.
    with pytest.raises(KeyboardInterrupt):
        treeagree.agreement(d, newick, names=names, permutations=10**7, threads=2)
    timer.cancel()


def test_ctrl_c_stops_a_sample_of_many_trees_promptly(tmp_path):
    # The trees are cut from the file on the calling thread while the others
    # count: the interrupt is seen there as well as between the batches.
    rng = np.random.default_rng(5)
    n = 100
    names = [f"L{i}" for i in range(n)]
    d = rng.random((n, n))
    d = (d + d.T) / 2
    np.fill_diagonal(d, 0)
    newick = "(" * (n - 1) + "L0:1" + "".join(f",L{i}:{i % 7 + 1}):1" for i in range(1, n)) + ";\n"
    trees = tmp_path / "sample.nwk"
    # Some tens of seconds of counting on two threads: only the interrupt ends it.
    trees.write_text(newick * 100000)
    timer = threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        treeagree.agreement(d, str(trees), names=names, permutations=0, threads=2)
    timer.cancel()


@needs_stats
def test_a_matrix_file_in_place_of_the_tree_is_compared_as_a_second_matrix(tmp_path):
    second = REAL / "woodmouse_csv2.csv"
    document, null_rows = run_stats("-m", MATRIX, "--versus", second, "-p", "19", tmp_path=tmp_path)
    for y in (str(second), second):
        result = treeagree.agreement(str(MATRIX), y, permutations=19)
        assert_matches(result, document, null_rows)
        assert result.versus == str(second) and result.tree is None
    # A tree file stays a tree file, Newick or NEXUS.
    assert treeagree.agreement(str(MATRIX), UPGMA, permutations=0).versus is None
    assert treeagree.agreement(str(POSTERIOR / "m.csv"), POSTERIOR / "posterior.nex",
                               permutations=0).versus is None


WOODMOUSE_GROUPS = {name: "north" if k % 3 else "south"
                    for k, name in enumerate(read_csv_matrix(MATRIX)[0])}


@needs_stats
def test_strata_from_a_dict_a_series_and_a_file_give_the_executables_numbers(tmp_path):
    strata = tmp_path / "strata.tsv"
    strata.write_text("".join(f"{k}\t{v}\n" for k, v in WOODMOUSE_GROUPS.items()))
    document, null_rows = run_stats("-m", MATRIX, "-t", UPGMA, "-p", "49", "--seed", "7",
                                    "--strata", strata, tmp_path=tmp_path)
    unrestricted = treeagree.agreement(str(MATRIX), UPGMA, permutations=49, seed=7)
    given = [WOODMOUSE_GROUPS, str(strata), strata]
    pd = None
    try:
        import pandas as pd
    except ImportError:
        pass
    if pd is not None:
        given.append(pd.Series(WOODMOUSE_GROUPS))
    for strata_given in given:
        result = treeagree.agreement(str(MATRIX), UPGMA, permutations=49, seed=7,
                                     strata=strata_given)
        assert_matches(result, document, null_rows)
        assert result.strata is not None
        assert "within the groups of" in repr(result)
    # The groups do restrict the permutations.
    assert unrestricted.null_gamma.tolist() != result.null_gamma.tolist()
    with pytest.raises(ValueError, match="tab or a line break"):
        treeagree.agreement(str(MATRIX), UPGMA, strata={"No305\tx": "a"})
    with pytest.raises(treeagree.DataError):
        treeagree.agreement(str(MATRIX), UPGMA, strata={"No305": "a"})


@needs_stats
def test_languages_and_correlogram_are_the_executables(tmp_path):
    flags = ["-p", "19", "--seed", "2", "--method", "gamma,spearman", "--correlogram", "4"]
    document, null_rows = run_stats("-m", MATRIX, "-t", UPGMA, *flags, "--languages",
                                    tmp_path / "languages.tsv", tmp_path=tmp_path)
    result = treeagree.agreement(str(MATRIX), UPGMA, permutations=19, seed=2,
                                 method=["gamma", "spearman"], correlogram=4, languages=True)
    languages = [{"tree": t["index"], **row} for t in document["trees"] for row in t["by_language"]]
    assert result.languages == document["languages"] == len(languages) == 15
    assert len(result.languages_table) == len(languages)
    for row, tool in zip(result.languages_table, languages):
        assert row.keys() == tool.keys()
        for key in tool:
            assert same(row[key], tool[key]), (key, row[key], tool[key])
    assert result.correlogram_statistics == ("SPEARMAN",)
    # Every tree of a sample has its classes, tree by tree.
    sample = POSTERIOR / "m.csv", POSTERIOR / "posterior.nex"
    sample_document, _ = run_stats("-m", sample[0], "-t", sample[1], *flags, "--languages",
                                   tmp_path / "sample_languages.tsv", tmp_path=tmp_path)
    sampled = treeagree.agreement(str(sample[0]), sample[1], permutations=19, seed=2,
                                  method=["gamma", "spearman"], correlogram=4, languages=True)
    trees = sample_document["trees"]
    classes = [{"tree": t["index"], **c} for t in trees for c in t["correlogram"]]
    assert len(trees) > 1 and len(sampled.correlogram) == len(classes) == 4 * len(trees)
    for row, tool in zip(sampled.correlogram, classes):
        assert row.keys() == tool.keys()
        for key in tool:
            assert same(row[key], tool[key]), (key, row[key], tool[key])
    assert all("correlogram" not in row for row in sampled.rows)
    # And every tree its languages, tree by tree.
    languages = [{"tree": t["index"], **row} for t in trees for row in t["by_language"]]
    assert len(sampled.languages_table) == len(languages) == sampled.languages * len(trees)
    for row, tool in zip(sampled.languages_table, languages):
        assert row.keys() == tool.keys()
        for key in tool:
            assert same(row[key], tool[key]), (key, row[key], tool[key])
    # Without them, neither is there.
    plain = treeagree.agreement(str(MATRIX), UPGMA, permutations=0)
    assert plain.languages_table == [] and plain.correlogram == []
    pd = pytest.importorskip("pandas")
    assert list(result.languages_frame()["language"]) == [r["language"] for r in document["trees"][0]["by_language"]]
    frame = sampled.correlogram_frame()
    assert frame["tree"].tolist() == [c["tree"] for c in classes]
    assert frame["p_holm_SPEARMAN"].tolist()[0] == classes[0]["p_holm_SPEARMAN"]
