"""How well a tree of languages agrees with a matrix of their distances.

treeagree.agreement(x, y) runs treeagree-stats in process, on the same
readers, permutations and counting engine, so its numbers are those of

    treeagree-stats --matrix X --tree Y --format json

bit for bit. Objects in memory reach the readers as text: a matrix as CSV and
a tree as Newick, every number as the shortest decimal that reads back as the
same double (Python's repr), so a value is taken exactly as it is taken from a
file holding those digits.
"""

from __future__ import annotations

import math
import os
import warnings
from dataclasses import dataclass, field
from typing import Any, Optional

import numpy as np

from . import _treeagree

__all__ = ["agreement", "Agreement", "TreeagreeError", "DataError", "UsageError"]
__version__ = _treeagree.version()


class TreeagreeError(Exception):
    """treeagree-stats refused the run; `messages` are its lines, `status` its exit status."""

    def __init__(self, messages, status):
        super().__init__("\n".join(messages) if messages else f"treeagree-stats failed ({status})")
        self.messages = list(messages)
        self.status = status


class DataError(TreeagreeError, ValueError):
    """The data cannot be compared as it is (status 1): the message names the place and the fix."""


class UsageError(TreeagreeError, ValueError):
    """An option out of range, or a file that cannot be read or written (status 2)."""


class TreeagreeWarning(UserWarning):
    """A warning treeagree-stats gave on a run that succeeded."""


@dataclass(frozen=True, repr=False)
class Agreement:
    """The result of agreement(): the header, one row per tree, the null distribution.

    rows            one dict per tree: tree (its number in the file), name, languages,
                    NPR, NER, GAMMA, TAU, p_GAMMA, p_TAU (NaN without permutations)
    gamma, tau      the first tree's GAMMA and TAU; p_gamma, p_tau its p-values
    null_gamma, null_tau   every permutation's GAMMA and TAU (numpy arrays, tree by tree)
    null_tree       the tree number of each entry of the two above
    summary         over many trees: {"GAMMA": {"mean", "median", "q2_5", "q97_5"}, "TAU": ...}
    languages_table with languages=True, one dict per tree and language, tree by tree
                    and each tree's languages worst first: tree (its number in the
                    file), language, pairs_of_pairs, concordant, discordant, tied,
                    share, tied_share (NaN where the tree has no discordant or no tied
                    pair of pairs)
    correlogram     with correlogram=K, one dict per tree and distance class, tree by
                    tree: tree (its number in the file), from, to, class_index, pairs,
                    tested, and each statistic with p_ and p_holm_ (NaN where a class
                    is not tested)
    languages_frame(), correlogram_frame()   the two as pandas DataFrames
    """

    matrix: str
    tree: str
    languages: int
    pairs: int
    pairs_of_pairs: int
    permutations: int
    seed: Optional[int]
    alternative: Optional[str]
    rows: list
    summary: Optional[dict]
    statistics: tuple = ("GAMMA", "TAU")
    versus: Optional[str] = None
    null: dict = field(default_factory=dict)
    null_tree: np.ndarray = field(default_factory=lambda: np.empty(0, dtype=np.int64))
    null_permutation: np.ndarray = field(default_factory=lambda: np.empty(0, dtype=np.int64))
    messages: list = field(default_factory=list)
    strata: Optional[str] = None
    languages_table: list = field(default_factory=list)
    correlogram: list = field(default_factory=list)
    correlogram_statistics: tuple = ()

    def _first(self, key) -> float:
        return self.rows[0].get(key, math.nan) if self.rows else math.nan

    @property
    def gamma(self) -> float:
        return self._first("GAMMA")

    @property
    def tau(self) -> float:
        return self._first("TAU")

    @property
    def p_gamma(self) -> float:
        return self._first("p_GAMMA")

    @property
    def p_tau(self) -> float:
        return self._first("p_TAU")

    @property
    def null_gamma(self) -> np.ndarray:
        return self.null.get("GAMMA", np.empty(0))

    @property
    def null_tau(self) -> np.ndarray:
        return self.null.get("TAU", np.empty(0))

    def to_frame(self):
        """The rows as a pandas DataFrame (pandas must be installed)."""
        import pandas as pd

        return pd.DataFrame(self.rows, columns=self._columns())

    def languages_frame(self):
        """languages_table as a pandas DataFrame (pandas must be installed)."""
        import pandas as pd

        return pd.DataFrame(self.languages_table, columns=[
            "tree", "language", "pairs_of_pairs", "concordant", "discordant", "tied", "share",
            "tied_share"])

    def correlogram_frame(self):
        """correlogram as a pandas DataFrame (pandas must be installed)."""
        import pandas as pd

        columns = ["tree", "from", "to", "class_index", "pairs", "tested"]
        for k in self.correlogram_statistics:
            columns += [k, "p_" + k, "p_holm_" + k]
        return pd.DataFrame(self.correlogram, columns=columns)

    def _columns(self):
        return ["tree", "name", "languages", "NPR", "NER", *self.statistics,
                *("p_" + k for k in self.statistics)]

    def __repr__(self) -> str:
        lines = [
            "treeagree agreement",
            f"matrix        {self.matrix}",
            f"tree          {self.tree}" if self.versus is None else f"versus        {self.versus}",
            f"languages     {self.languages} ({self.pairs} pairs, {self.pairs_of_pairs} pairs of pairs)",
        ]
        if self.permutations:
            lines.append(
                f"permutations  {self.permutations} (seed {self.seed}, alternative {self.alternative}"
                + (f", within the groups of {self.strata})" if self.strata else ")")
            )
        header = f"{'tree':>6}  {'name':<16}{'NPR':>14}{'NER':>14}"
        header += "".join(f"{k:>10}" for k in self.statistics)
        if self.permutations:
            header += "".join(f"{'p(' + k + ')':>12}" for k in self.statistics)
        lines += ["", header]
        shown = self.rows if len(self.rows) <= 10 else self.rows[:5] + [None] + self.rows[-5:]
        for row in shown:
            if row is None:
                lines.append(f"{'...':>6}  ({len(self.rows) - 10} more)")
                continue
            line = (
                f"{row['tree']:>6}  {row['name'][:16]:<16}{_count(row['NPR']):>14}"
                f"{_count(row['NER']):>14}"
            )
            line += "".join(f"{_four(row[k]):>10}" for k in self.statistics)
            if self.permutations:
                line += "".join(f"{_p(row['p_' + k]):>12}" for k in self.statistics)
            lines.append(line)
        if self.summary and len(self.rows) > 1:
            lines += ["", f"{'':>6}  {'':<16}{'mean':>10}{'median':>10}{'2.5%':>10}{'97.5%':>10}"]
            for key in self.statistics:
                if key not in self.summary:
                    continue
                s = self.summary[key]
                lines.append(
                    f"{'':>6}  {key:<16}"
                    + "".join(f"{_four(s[k]):>10}" for k in ("mean", "median", "q2_5", "q97_5"))
                )
        return "\n".join(lines)

    def _repr_pretty_(self, printer, cycle):
        printer.text(repr(self))


def _count(value) -> str:
    return "-" if value is None else str(value)


def _four(value: float) -> str:
    return "-" if math.isnan(value) else f"{value:.4f}"


def _p(value: float) -> str:
    return "-" if math.isnan(value) else f"{value:.6g}"


def _is_path(value) -> bool:
    return isinstance(value, os.PathLike) or (
        isinstance(value, str) and not value.rstrip().endswith(";")
    )


def _matrix_text(x, names):
    """(CSV text, how to name it) of a matrix object, or None for a path."""
    if _is_path(x):
        return None
    try:
        from skbio import DistanceMatrix
    except ImportError:
        DistanceMatrix = None
    if DistanceMatrix is not None and isinstance(x, DistanceMatrix):
        return _treeagree.square_csv(list(x.ids), x.data)
    try:
        import pandas as pd
    except ImportError:
        pd = None
    if pd is not None and isinstance(x, pd.DataFrame):
        # The frame's own names, whatever names= says (it names a numpy array).
        columns = [str(c) for c in x.columns]
        if list(map(str, x.index)) not in (columns, [str(i) for i in range(len(x))]):
            raise ValueError("the DataFrame's index and columns name different languages")
        return _treeagree.square_csv(columns, x.to_numpy(dtype=float))
    array = np.asarray(x, dtype=float)
    if names is None:
        raise ValueError("a numpy matrix needs names=[...], one a row")
    return _treeagree.square_csv([str(n) for n in names], array)


def _tree_text(y):
    """Newick text of a tree object (one line a tree), or None for a path."""
    if isinstance(y, str):
        return None if _is_path(y) else y
    if isinstance(y, os.PathLike):
        return None
    try:
        import dendropy
    except ImportError:
        dendropy = None
    if dendropy is not None:
        if isinstance(y, dendropy.TreeList):
            return "".join(_dendropy_newick(t) for t in y)
        if isinstance(y, dendropy.Tree):
            return _dendropy_newick(y)
    try:
        from Bio.Phylo import BaseTree
    except ImportError:
        BaseTree = None
    if BaseTree is not None:
        if isinstance(y, BaseTree.Tree):
            return _biopython_newick(y)
        if isinstance(y, (list, tuple)) and y and all(isinstance(t, BaseTree.Tree) for t in y):
            return "".join(_biopython_newick(t) for t in y)
    if isinstance(y, (list, tuple)) and y and all(isinstance(t, str) for t in y):
        return "".join(t.strip() + "\n" for t in y)
    raise TypeError(f"y: cannot read a tree from {type(y).__name__}")


def _looks_like_matrix(y) -> bool:
    if _is_path(y):
        # A file is told as treeagree-stats' readers tell it: a matrix
        # unless it begins as a Newick or NEXUS tree file does.
        return _treeagree.holds_matrix(os.fspath(y))
    return hasattr(y, "shape") or type(y).__name__ in ("DistanceMatrix", "DataFrame")


def _strata_text(strata):
    """The strata file's text of a dict or pandas Series (language -> group), or None for a path."""
    if _is_path(strata):
        return None
    if hasattr(strata, "items"):
        pairs = list(strata.items())
    else:
        raise TypeError("strata: give a dict or a pandas Series (language -> group), or a file's path")
    return _treeagree.strata_text([str(k) for k, _ in pairs], [str(v) for _, v in pairs])


def _spelled(value: str) -> str:
    """An option's value in the tool's spelling: tau.a and tau_a as tau-a."""
    return str(value).replace("_", "-").replace(".", "-")


def _length(value) -> float:
    return math.nan if value is None else float(value)


def _dendropy_newick(tree) -> str:
    nodes = list(tree.preorder_node_iter())
    index = {id(n): i for i, n in enumerate(nodes)}
    parents = [index[id(n.parent_node)] if n.parent_node is not None else -1 for n in nodes]
    labels = [(n.taxon.label if n.taxon is not None else None) or (n.label or "") for n in nodes]
    # An internal label is a support value the readers drop: leave it out.
    labels = [label if n.is_leaf() else "" for label, n in zip(labels, nodes)]
    lengths = [_length(n.edge.length) for n in nodes]
    return _treeagree.newick(parents, labels, lengths)


def _biopython_newick(tree) -> str:
    nodes = []
    parents = []
    stack = [(tree.root, -1)]
    while stack:
        clade, parent = stack.pop()
        nodes.append(clade)
        parents.append(parent)
        me = len(nodes) - 1
        stack.extend((child, me) for child in reversed(clade.clades))
    labels = [(c.name or "") if not c.clades else "" for c in nodes]
    lengths = [_length(c.branch_length) for c in nodes]
    return _treeagree.newick(parents, labels, lengths)


def _whole(name, value):
    if isinstance(value, bool) or int(value) != value:
        raise ValueError(f"{name} must be a whole number")
    return str(int(value))


def agreement(
    x,
    y,
    *,
    names=None,
    permutations: int = 999,
    alternative: str = "greater",
    seed: Optional[int] = None,
    burnin=None,
    thin: Optional[int] = None,
    tree_index=None,
    tree_name: Optional[str] = None,
    prune: bool = False,
    threads: Optional[int] = None,
    matrix_format: Optional[str] = None,
    negative_lengths: Optional[str] = None,
    unit_lengths: bool = False,
    scale_matrix=None,
    scale_tree=None,
    method=None,
    control=None,
    match_names: Optional[str] = None,
    missing: Optional[str] = None,
    strata=None,
    languages: bool = False,
    correlogram: Optional[int] = None,
    keep_null: bool = True,
) -> Agreement:
    """The agreement of the tree(s) y with the distance matrix x, as treeagree-stats computes it.

    x: a square numpy array with names=[...], a scikit-bio DistanceMatrix, a pandas
       DataFrame (languages as columns and index), or the path of a PHYLIP, CSV or
       NEXUS matrix file.
    y: a Newick string (text ending in ';', one tree a line), a DendroPy Tree or
       TreeList, a Bio.Phylo tree (or a list of them), or the path of a Newick or
       NEXUS tree file; or a second matrix object (numpy with the same names,
       DistanceMatrix, DataFrame), compared with x in place of a tree (--versus).

    The keyword arguments are treeagree-stats' options (see its manual):
    permutations (-p), alternative ("greater", "less", "two-sided"), seed, burnin
    (a count, or a string such as "25%"), thin, tree_index ("1,5,10-20" or a list
    of numbers), tree_name, prune, threads, matrix_format, negative_lengths
    ("refuse" or "zero"), unit_lengths, scale_matrix, scale_tree, method (a list
    of "gamma", "tau-a", "tau-b", "spearman", "pearson"), control (a third matrix,
    object or path, held constant), match_names ("exact" or "ignore-case"),
    missing ("refuse" or "pairwise": leave out the pairs without a distance;
    NaN in an array is a missing distance), strata (each language's group, within
    which alone the permutations move languages: a dict or pandas Series of
    language -> group, or the path of a strata file), languages (True: each
    language's share of the disagreement, as languages_table), correlogram (K:
    the Mantel correlogram of each tree over K distance classes, with a
    method of "tau-b", "spearman" or "pearson").
    A path given as y is a second matrix when its beginning is not that of a
    Newick or NEXUS tree file, as treeagree-stats' readers tell the two.
    keep_null=False leaves out the null distribution.

    The GIL is released while counting, on all cores unless threads says
    otherwise; Ctrl-C raises KeyboardInterrupt within a fraction of a second.
    Raises DataError or UsageError with treeagree-stats' messages; its warnings
    come as TreeagreeWarning.
    """
    files = {}
    matrix = _matrix_text(x, names)
    matrix_name = os.fspath(x) if matrix is None else "<x>"
    if matrix is not None:
        files[matrix_name] = matrix
    if _looks_like_matrix(y):
        second = _matrix_text(y, names)
        if second is None:
            args = ["--matrix", matrix_name, "--versus", os.fspath(y)]
        else:
            files["<y>"] = second
            args = ["--matrix", matrix_name, "--versus", "<y>"]
    else:
        trees = _tree_text(y)
        tree_name_arg = os.fspath(y) if trees is None else "<y>"
        if trees is not None:
            files[tree_name_arg] = trees
        args = ["--matrix", matrix_name, "--tree", tree_name_arg]
    if control is not None:
        text = _matrix_text(control, names)
        if text is None:
            args += ["--control", os.fspath(control)]
        else:
            files["<control>"] = text
            args += ["--control", "<control>"]
    args += ["--permutations", _whole("permutations", permutations)]
    alternatives = {"greater": "greater", "less": "less", "two-sided": "two-sided",
                    "two.sided": "two-sided", "two_sided": "two-sided"}
    if alternative not in alternatives:
        raise ValueError('alternative must be "greater", "less" or "two-sided"')
    args += ["--alternative", alternatives[alternative]]
    if seed is not None:
        args += ["--seed", _whole("seed", seed)]
    if burnin is not None:
        args += ["--burnin", burnin if isinstance(burnin, str) else _whole("burnin", burnin)]
    if thin is not None:
        args += ["--thin", _whole("thin", thin)]
    if tree_index is not None:
        if not isinstance(tree_index, str):
            tree_index = ",".join(_whole("tree_index", i) for i in tree_index)
        args += ["--tree-index", tree_index]
    if tree_name is not None:
        args += ["--tree-name", str(tree_name)]
    if prune:
        args += ["--prune"]
    if threads is not None:
        args += ["--threads", _whole("threads", threads)]
    if matrix_format is not None:
        args += ["--matrix-format", str(matrix_format)]
    elif matrix is not None:
        args += ["--matrix-format", "csv"]
    if negative_lengths is not None:
        args += ["--negative-lengths", str(negative_lengths)]
    if unit_lengths:
        args += ["--unit-lengths"]
    if scale_matrix is not None:
        args += ["--scale-matrix", _treeagree.shortest_decimal(float(scale_matrix))]
    if scale_tree is not None:
        args += ["--scale-tree", _treeagree.shortest_decimal(float(scale_tree))]

    if method is not None:
        methods = [method] if isinstance(method, str) else list(method)
        args += ["--method", ",".join(_spelled(m) for m in methods)]
    if match_names is not None:
        args += ["--match-names", _spelled(match_names)]
    if missing is not None:
        args += ["--missing", str(missing)]
    if strata is not None:
        text = _strata_text(strata)
        if text is None:
            args += ["--strata", os.fspath(strata)]
        else:
            files["<strata>"] = text
            args += ["--strata", "<strata>"]
    if correlogram is not None:
        args += ["--correlogram", _whole("correlogram", correlogram)]

    status, messages, result = _treeagree.run(args, files, keep_null, bool(languages))
    if status == 1:
        raise DataError(messages, status)
    if status != 0:
        raise UsageError(messages, status)
    for message in messages:
        warnings.warn(message, TreeagreeWarning, stacklevel=2)
    return Agreement(
        matrix=result["matrix"],
        tree=result["tree"],
        languages=result["languages"],
        pairs=result["pairs"],
        pairs_of_pairs=result["pairs_of_pairs"],
        permutations=result["permutations"],
        seed=result["seed"],
        alternative=result["alternative"],
        rows=list(result["rows"]),
        summary=result["summary"] or None,
        statistics=tuple(result["statistics"]),
        versus=result["versus"],
        null=dict(result["null"]),
        null_tree=result["null_tree"],
        null_permutation=result["null_permutation"],
        messages=list(messages),
        strata=result["strata"],
        languages_table=list(result["language_rows"]),
        correlogram=list(result["correlogram"]),
        correlogram_statistics=tuple(result["correlogram_statistics"]),
    )
