#!/usr/bin/env python3
"""treeagree-prep and treeagree-stats under hostile and huge input.

Each case runs the real executable in a directory of its own and checks the
exit status, the messages (exactly where they matter, otherwise the lines
that must be there and their number), the peak resident memory of the
process (getrusage of the child: at most a small budget above what a tiny
run takes) and that no temporary file ('.NAME.XXXXXX') is left. Large inputs
are generated here at run time.

    test_hostile.py --prep treeagree-prep --stats treeagree-stats
"""

import argparse
import os
import pathlib
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

PREP = STATS = None
MB = 1 << 20
# A tiny run's peak memory, per tool: the budgets below are on top of it
# (a sanitizer build starts much larger than a release one).
BASE = {}

SMALL_MATRIX = "4\nA 0 1 2 3\nB 1 0 4 5\nC 2 4 0 6\nD 3 5 6 0\n"
SMALL_TREE = "((A:1,B:2):1,(C:3,D:1):2);\n"


class Result:
    def __init__(self, status, stdout, stderr, rss, signal_number=None):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.rss = rss  # bytes
        self.signal = signal_number


# Runs a command as the child of a fresh interpreter and writes its wait
# status and peak resident memory (getrusage, in KiB) to a file: the child's
# memory before its exec is then that small interpreter's, the same for
# every run, whatever this script holds.
MEASURE = """
import os, sys
pid = os.fork()
if pid == 0:
    try:
        os.execvp(sys.argv[2], sys.argv[2:])
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as f:
    f.write(f"{status} {usage.ru_maxrss}")
"""


def run(args, cwd, shell_prefix=None, limit_as=None):
    """Runs the command, returning its status, output and peak memory."""
    command = list(args)
    if limit_as is not None:
        shell_prefix = (shell_prefix + "; " if shell_prefix else "") + \
            f"ulimit -v {limit_as // 1024}"
    if shell_prefix is not None:
        # exec keeps the process, so its resources are the tool's own.
        command = ["bash", "-c", shell_prefix + '; exec "$@"', "_"] + command
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile("r") as report:
        subprocess.run([sys.executable, "-c", MEASURE, report.name] + command, cwd=cwd,
                       stdin=subprocess.DEVNULL, stdout=out, stderr=err, check=True)
        with open(report.name) as f:
            wait_status, rss = (int(x) for x in f.read().split())
        out.seek(0)
        err.seek(0)
        signal_number = os.WTERMSIG(wait_status) if os.WIFSIGNALED(wait_status) else None
        status = os.WEXITSTATUS(wait_status) if os.WIFEXITED(wait_status) else -signal_number
        return Result(status, out.read(), err.read(), rss * 1024, signal_number)


SANITIZED = {}


def sanitized(executable):
    if executable not in SANITIZED:
        with open(executable, "rb") as f:
            SANITIZED[executable] = b"__asan_init" in f.read()
    return SANITIZED[executable]


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="treeagree-hostile."))

    def tearDown(self):
        for root, dirs, files in os.walk(self.dir, topdown=False):
            for name in files:
                os.unlink(os.path.join(root, name))
            for name in dirs:
                path = os.path.join(root, name)
                (os.unlink if os.path.islink(path) else os.rmdir)(path)
        os.rmdir(self.dir)

    def write(self, name, data):
        path = self.dir / name
        path.write_bytes(data if isinstance(data, bytes) else data.encode())
        return path

    def tool(self, exe, args, budget_mb, **options):
        """Runs `exe`; its memory beyond a tiny run's must stay within
        budget_mb, and no temporary file may be left in the directory."""
        result = run([exe] + args, self.dir, **options)
        # A sanitizer's redzones and quarantine take about twice what the
        # allocations do.
        if sanitized(exe):
            budget_mb *= 3
        extra = result.rss - BASE[exe]
        self.assertLessEqual(extra, budget_mb * MB,
                             f"{os.path.basename(exe)} {' '.join(args)[:80]} took "
                             f"{extra / MB:.0f} MB more than a tiny run")
        left = [p.name for p in self.dir.iterdir() if p.name.startswith(".")]
        self.assertEqual(left, [], "temporary files left")
        return result

    def lines(self, result):
        return result.stderr.decode(errors="replace").splitlines()


class SizeClaims(Case):
    """#1, #2, #5, #20: counts and sizes that the bytes do not bear out."""

    def test_phylip_claiming_many_languages_costs_nothing(self):
        self.write("t.nwk", SMALL_TREE)
        # Within treeagree-stats' limit: the rows' cells are made as they are
        # read, not from the count.
        self.write("m.phy", "65535\nA 0\n")
        r = self.tool(STATS, ["-m", "m.phy", "-t", "t.nwk"], 16)
        self.assertEqual((r.status, r.stderr.decode()),
                         (1, "m.phy:3:1: error: the matrix ends inside the row of 'A', after 1 "
                             "of its 65535 values\n"))
        for count in ("100000000", "999999999"):
            self.write("m.phy", count + "\nA 0\n")
            r = self.tool(STATS, ["-m", "m.phy", "-t", "t.nwk"], 16)
            self.assertEqual((r.status, r.stderr.decode()),
                             (1, f"m.phy:1:1: error: the matrix has {count} languages; "
                                 "treeagree-stats holds at most 65535\n"))
            r = self.tool(PREP, ["-m", "m.phy", "-t", "t.nwk"], 16)
            self.assertEqual(r.status, 1)
            self.assertIn(f"m.phy:1:1: error: the matrix has {count} languages; treeagree holds "
                          "at most 100 (--prune keeps only the tree's languages, and "
                          "treeagree-stats reads up to 65535)\n", r.stderr.decode())

    def test_csv_header_of_many_names_and_no_values(self):
        self.write("t.nwk", SMALL_TREE)
        for n in (2000, 10000):
            names = [f"L{i}" for i in range(n)]
            self.write("m.csv", ",".join([""] + names) + "\n" + "\n".join(names) + "\n")
            r = self.tool(STATS, ["-m", "m.csv", "-t", "t.nwk"], 48)
            self.assertEqual(r.status, 1)
            lines = self.lines(r)
            self.assertEqual(len(lines), 21, lines[:3])
            self.assertEqual(lines[0], "m.csv:1:5: error: the matrix gives no distance between "
                                       "'L1' and 'L0'")
            self.assertEqual(lines[-1], f"m.csv: error: and {n * (n - 1) // 2 - 20} more errors "
                                        "of this kind")

    def test_a_csv_file_of_one_huge_field_costs_its_text(self):
        # A field is a view into the file's text, quoted or not: a name of
        # 100 MB costs no copy of it (three times the file before); one
        # whose doubled quotes are undone, one copy at its size.
        self.write("t.nwk", SMALL_TREE)
        for exe, length in ((STATS, 100_000_000), (PREP, 60_000_000)):  # prep reads up to 64 MiB
            for text, column, copies in (("a" * length, length + 1, 1),
                                         ('"' + "a" * length + '"', length + 3, 1),
                                         ('"a""' + "a" * length + '"', length + 6, 2)):
                self.write("m.csv", text)
                # Detected, the file's fields are read twice (a list of
                # pairs is looked for first): once is enough when quoted.
                for fmt in ([], ["--matrix-format", "csv"])[text[0] == '"':]:
                    r = self.tool(exe, ["-m", "m.csv", "-t", "t.nwk"] + fmt,
                                  copies * length / MB + 8)
                    self.assertEqual(r.status, 1)
                    self.assertTrue(self.lines(r)[0].startswith(
                        f"m.csv:1:{column}: error: the matrix has a header but no rows"),
                        self.lines(r)[:1])

    def test_dev_zero_is_refused_once_its_first_mebibyte_is_read(self):
        # No text holds a NUL byte: /dev/zero is refused at its first MiB,
        # not read on to the input's limit (64 MiB, 1 GiB).
        self.write("t.nwk", SMALL_TREE)
        refused = ("cannot read /dev/zero: the file holds NUL bytes in its first MiB, as no text "
                   "does: binary data, or UTF-16 text without its byte-order mark (save it as "
                   "UTF-8, or convert it: iconv -f UTF-16LE -t UTF-8)\n")
        r = self.tool(STATS, ["--stream", "/dev/zero"], 8)
        self.assertEqual((r.status, r.stderr.decode()), (2, "treeagree-stats: " + refused))
        r = self.tool(PREP, ["-m", "/dev/zero", "-t", "t.nwk"], 8)
        self.assertEqual(r.status, 2)
        self.assertIn(refused, r.stderr.decode())
        r = self.tool(STATS, ["-m", "/dev/zero", "-t", "t.nwk"], 8)
        self.assertEqual((r.status, r.stderr.decode()), (2, "treeagree-stats: " + refused))
        # Text without end is read to the limit.
        r = self.tool(STATS, ["--stream", "-"], 160, shell_prefix="exec < <(yes 2>/dev/null)")
        self.assertEqual((r.status, r.stderr.decode()),
                         (2, "treeagree-stats: cannot read <stdin>: the file is larger than "
                             "64 MiB, the most this input may hold\n"))

    def test_counts_said_right(self):
        self.write("t.nwk", SMALL_TREE)
        nexus = "#NEXUS\nbegin distances;\ndimensions ntax={};\nmatrix\n;\nend;\n"
        self.write("big.nex", nexus.format("2000000000"))
        self.write("zero.nex", nexus.format("0"))
        r = self.tool(STATS, ["-m", "big.nex", "-t", "t.nwk"], 16)
        self.assertEqual((r.status, r.stderr.decode()),
                         (1, "big.nex:3:17: error: the matrix has 2000000000 languages; "
                             "treeagree-stats holds at most 65535\n"))
        r = self.tool(PREP, ["-m", "zero.nex", "-t", "t.nwk"], 16)
        self.assertEqual(r.status, 1)
        self.assertIn("zero.nex:3:17: error: NTAX=0: the matrix has no languages\n",
                      r.stderr.decode())
        names = [f"L{i}" for i in range(1200)]
        self.write("wide.csv", ",".join([""] + names) + "\n" + "\n".join(names) + "\n")
        r = self.tool(PREP, ["-m", "wide.csv", "-t", "t.nwk", "--prune"], 16)
        self.assertEqual(r.status, 1)
        self.assertIn("error: the matrix has 1200 languages; treeagree-prep --prune reads at "
                      "most 1000 (treeagree-stats reads up to 65535 languages)\n",
                      r.stderr.decode())
        self.write("m.phy", SMALL_MATRIX)
        r = self.tool(PREP, ["-m", "m.phy", "-t", "t.nwk", "--scale-tree", "1e31"], 16)
        self.assertEqual(r.status, 2)
        self.assertIn("option '--scale-tree' takes a power of ten from 1e-30 to 1e30 (such as "
                      "1000 or 0.01), not '1e31'", r.stderr.decode())

    @unittest.skipIf(not os.path.exists("/dev/full"), "no /dev/full")
    def test_prep_on_a_full_disk_never_says_the_stream_is_written(self):
        self.write("m.phy", SMALL_MATRIX)
        self.write("t.nwk", "((A,B:2):1,(C:3,D:1):2);\n")  # a warning: a length missing
        r = self.tool(PREP, ["-m", "m.phy", "-t", "t.nwk"], 16, shell_prefix="exec >/dev/full")
        text = r.stderr.decode()
        self.assertEqual(r.status, 2)
        self.assertNotIn("the stream is written", text)
        self.assertTrue(text.endswith("; no stream is written\ntreeagree-prep: cannot write "
                                      "standard output: No space left on device\n"), text)

    def test_out_of_memory_is_a_message(self):
        if sanitized(STATS):
            self.skipTest("a sanitizer's runtime cannot start under an address-space limit")
        self.write("t.nwk", SMALL_TREE)
        # Text without end (read to the 1 GiB limit) from a pipe.
        r = self.tool(STATS, ["-m", "-", "-t", "t.nwk"], 2200, limit_as=400 * MB,
                      shell_prefix="exec < <(yes 2>/dev/null)")
        self.assertEqual((r.status, r.stderr.decode()),
                         (2, "treeagree-stats: out of memory; the inputs are too large for "
                             "this machine\n"))


class Trees(Case):
    """#6, #7, #8, #13, #14: trees in bulk, TRANSLATE, apostrophes."""

    def test_nested_parentheses_commas_and_nexus_words(self):
        self.write("m.phy", SMALL_MATRIX)
        self.write("nested.nwk", "(" * (20 * MB) + "A" + ")" * (20 * MB) + ";\n")
        self.write("commas.nwk", "(" + "," * (60 * MB) + ");\n")
        self.write("words.nex", "#NEXUS\nbegin trees;\ntranslate " + "a " * (30 * MB) +
                   ";\nend;\n")
        nodes = ("the tree has more than 1048576 nodes, more than a tree may have here (each "
                 "language is one leaf)")
        for exe in (STATS, PREP):
            for name, message in (
                    ("nested.nwk", "nested.nwk:1:1048577: error: " + nodes),
                    ("commas.nwk", "commas.nwk:1:1048577: error: " + nodes),
                    ("words.nex", "words.nex:3:2097161: error: 'translate' holds more than "
                                  "1048576 words, more than a table of languages may have here")):
                # The text of the tree (or command), held once, and some 16
                # bytes for each of the limit's 2^20 nodes or words, each
                # from a byte or two of text (some 200 bytes each before),
                # with 8 MB to spare.
                size_mb = (self.dir / name).stat().st_size / MB
                r = self.tool(exe, ["-m", "m.phy", "-t", name], size_mb + 16 + 8)
                self.assertEqual(r.status, 1)
                self.assertEqual(self.lines(r)[0], message)

    def test_commas_and_nexus_words_through_a_pipe(self):
        # Where the size is not known beforehand the text is held at about
        # its size too (a string that doubled as it grew took 125 MB for
        # these, 80 MB from the file): the bound of the file's case.
        self.write("m.phy", SMALL_MATRIX)
        self.write("commas.nwk", "(" + "," * (60 * MB) + ");\n")
        self.write("words.nex", "#NEXUS\nbegin trees;\ntranslate " + "a " * (30 * MB) +
                   ";\nend;\n")
        nodes = ("the tree has more than 1048576 nodes, more than a tree may have here (each "
                 "language is one leaf)")
        for exe in (STATS, PREP):
            for name, message in (
                    ("commas.nwk", "<stdin>:1:1048577: error: " + nodes),
                    ("words.nex", "<stdin>:3:2097161: error: 'translate' holds more than "
                                  "1048576 words, more than a table of languages may have here")):
                size_mb = (self.dir / name).stat().st_size / MB
                r = self.tool(exe, ["-m", "m.phy", "-t", "-"], size_mb + 16 + 8,
                              shell_prefix=f"exec < <(cat {name})")
                self.assertEqual(r.status, 1)
                self.assertEqual(self.lines(r)[0], message)

    def test_leaves_that_each_match_two_languages(self):
        self.write("m.csv", ",a_b c,a b_c,d\na_b c,0,1,2\na b_c,1,0,3\nd,2,3,0\n")
        n = 400000
        self.write("t.nwk", "(" + ",".join(["'a b c':1"] * n) + ",d:1);\n")
        started = time.monotonic()
        r = self.tool(STATS, ["-m", "m.csv", "-t", "t.nwk", "-p", "0"], 400)
        self.assertLess(time.monotonic() - started, 60)  # a scan per leaf took minutes
        self.assertEqual(r.status, 1)
        lines = self.lines(r)
        self.assertEqual(len(lines), 21)
        self.assertEqual(lines[0], "t.nwk:1:2: error: the leaf 'a b c' could be 'a_b c' or "
                                   "'a b_c', which differ only in underscores and blanks")
        self.assertEqual(lines[-1], f"t.nwk: error: and {n - 20} more errors of this kind")

    def test_a_huge_label_and_many_bad_leaves(self):
        self.write("m.phy", SMALL_MATRIX)
        label = "x" * (8 * MB)
        self.write("t.nwk", f"(A:1,B:1,C:1,D:1,{label}:1);\n")
        r = self.tool(STATS, ["-m", "m.phy", "-t", "t.nwk", "-p", "0"], 200)
        self.assertEqual(r.status, 1)
        self.assertEqual(r.stderr.decode(),
                         "t.nwk:1:18: error: the leaf '" + "x" * 60 + "..." + "x" * 16 +
                         "' has no row in the matrix; --prune leaves such leaves out\n")
        n = 200000
        self.write("t.nwk", "(A:1,B:1,C:1,D:1," + ",".join(f"x{k}:1" for k in range(n)) + ");\n")
        r = self.tool(STATS, ["-m", "m.phy", "-t", "t.nwk", "-p", "0"], 300)
        self.assertEqual(r.status, 1)
        lines = self.lines(r)
        self.assertEqual(len(lines), 21)
        self.assertEqual(lines[-1], f"t.nwk: error: and {n - 20} more errors of this kind")

    def test_translate_giving_a_key_twice(self):
        self.write("m.phy", SMALL_MATRIX)
        self.write("t.nex", "#NEXUS\nbegin trees;\ntranslate\n 1 A,\n 2 B,\n 3 C,\n 1 D;\n"
                            "tree t = ((1:1,2:2):1,(3:3,4:1):2);\nend;\n")
        for exe in (STATS, PREP):
            r = self.tool(exe, ["-m", "m.phy", "-t", "t.nex"], 16)
            self.assertEqual(r.status, 1)
            self.assertIn("t.nex:7:2: error: TRANSLATE gives the label '1' twice (first on line "
                          "4, then on line 7)\n", r.stderr.decode())

    def test_an_apostrophe_in_an_unquoted_label_reads_the_same_in_every_tree(self):
        self.write("m.csv", ",O'Brien,B,C\nO'Brien,0,1,2\nB,1,0,3\nC,2,3,0\n")
        tree = "((O'Brien:1,B:2):1,C:3);\n"
        self.write("one.nwk", tree)
        self.write("two.nwk", tree + tree)
        one = self.tool(STATS, ["-m", "m.csv", "-t", "one.nwk", "-p", "0", "-f", "tsv"], 16)
        two = self.tool(STATS, ["-m", "m.csv", "-t", "two.nwk", "-p", "0", "-f", "tsv"], 16)
        self.assertEqual((one.status, two.status), (0, 0), two.stderr)
        rows = [line.split(b"\t")[1:] for line in two.stdout.splitlines()[1:]]
        self.assertEqual(len(rows), 2)
        self.assertEqual(rows[0], rows[1])
        self.assertEqual(rows[0], one.stdout.splitlines()[1].split(b"\t")[1:])


class Outputs(Case):
    """#4, #15, #16, #17: where the results go."""

    def setUp(self):
        super().setUp()
        self.write("m.phy", SMALL_MATRIX)
        self.write("t.nwk", SMALL_TREE)

    def test_closed_standard_output_does_not_go_into_the_null_file(self):
        r = self.tool(STATS, ["-m", "m.phy", "-t", "t.nwk", "-p", "9", "--null", "n.tsv"], 16,
                      shell_prefix="exec >&-")
        self.assertEqual(r.status, 0)
        text = (self.dir / "n.tsv").read_text()
        self.assertRegex(text, r"\A# treeagree-stats \S+ seed=20261222 alternative=greater\n"
                               r"tree\tpermutation\tGAMMA\tTAU\n1\t1\t")
        self.assertEqual(len(text.splitlines()), 11)
        r = self.tool(STATS, ["-m", "m.phy", "-t", "t.nwk", "--plot", "p.svg"], 16,
                      shell_prefix="exec >&-")
        self.assertEqual(r.status, 0)
        self.assertTrue((self.dir / "p.svg").read_text().rstrip().endswith("</svg>"))

    def test_an_output_naming_an_input_is_refused(self):
        before = (self.dir / "t.nwk").read_bytes()
        os.symlink("t.nwk", self.dir / "alias")
        for option, name, which in (("--null", "t.nwk", "t.nwk"), ("--null", "alias", "t.nwk"),
                                    ("--plot", "m.phy", "m.phy")):
            if option == "--plot":
                os.link(self.dir / "m.phy", self.dir / "m.svg")
                name = "m.svg"
            r = self.tool(STATS, ["-m", "m.phy", "-t", "t.nwk", option, name], 16)
            self.assertEqual((r.status, r.stderr.decode()),
                             (2, f"treeagree-stats: cannot write {name}: it is the input file "
                                 f"{which}, which writing it would destroy\n"))
        self.assertEqual((self.dir / "t.nwk").read_bytes(), before)
        self.assertEqual((self.dir / "m.phy").read_text(), SMALL_MATRIX)
        r = self.tool(PREP, ["-m", "m.phy", "-t", "t.nwk", "--legend", "m.phy"], 16)
        self.assertEqual(r.status, 2)
        self.assertIn("the legend file 'm.phy' is the matrix file; writing it would destroy "
                      "that input", r.stderr.decode())
        self.assertEqual((self.dir / "m.phy").read_text(), SMALL_MATRIX)

    def test_a_chain_of_links_and_a_file_with_its_own_mode_and_links(self):
        # treeagree-stats' --null and treeagree-prep's --legend alike.
        for k, (exe, option, begins) in enumerate((
                (STATS, ["-p", "9", "--null"], "# treeagree-stats "),
                (PREP, ["--legend"], "label\tname\n"))):
            with self.subTest(option=option[-1]):
                d = f"d{k}"
                os.mkdir(self.dir / d)
                self.write(f"{d}/real.tsv", "old\n")
                os.chmod(self.dir / f"{d}/real.tsv", 0o600)
                os.link(self.dir / f"{d}/real.tsv", self.dir / f"hard{k}.tsv")
                os.symlink(f"l2.{k}", self.dir / f"l1.{k}")
                os.symlink(f"{d}/l3", self.dir / f"l2.{k}")
                os.symlink("real.tsv", self.dir / f"{d}/l3")
                r = self.tool(exe, ["-m", "m.phy", "-t", "t.nwk"] + option + [f"l1.{k}"], 16)
                self.assertEqual(r.status, 0, r.stderr)
                for link in (f"l1.{k}", f"l2.{k}", f"{d}/l3"):
                    self.assertTrue(os.path.islink(self.dir / link), link)
                real = os.stat(self.dir / f"{d}/real.tsv")
                self.assertEqual(stat.S_IMODE(real.st_mode), 0o600)
                self.assertEqual(real.st_nlink, 2)
                text = (self.dir / f"hard{k}.tsv").read_text()
                self.assertTrue(text.startswith(begins), text)
                left = [p for p in os.listdir(self.dir / d) if p.startswith(".")]
                self.assertEqual(left, [])
                # A chain that ends in no file yet makes the file at its end.
                os.symlink(f"{d}/new.tsv", self.dir / f"fresh{k}")
                r = self.tool(exe, ["-m", "m.phy", "-t", "t.nwk"] + option + [f"fresh{k}"], 16)
                self.assertEqual(r.status, 0, r.stderr)
                self.assertTrue(os.path.islink(self.dir / f"fresh{k}"))
                self.assertTrue((self.dir / f"{d}/new.tsv").read_text().startswith(begins))

    def test_the_null_file_is_written_as_it_is_counted(self):
        # #10: memory that does not grow with the permutations; the same
        # bytes as when every value is held (for the picture of the tree).
        p = 1000000
        # Holding every value and the text took 48 bytes a permutation. A
        # sanitizer's quarantine of freed memory (256 MB) hides the bound.
        budget = 400 if sanitized(STATS) else 16
        r = self.tool(STATS, ["-m", "m.phy", "-t", "t.nwk", "-p", str(p), "--null", "a.tsv",
                              "-j", "2"], budget)
        self.assertEqual(r.status, 0, r.stderr)
        self.tool(STATS, ["-m", "m.phy", "-t", "t.nwk", "-p", str(p), "--null", "b.tsv",
                          "--plot", "b.svg", "-j", "2"], 200)
        a = (self.dir / "a.tsv").read_bytes()
        self.assertEqual(a, (self.dir / "b.tsv").read_bytes())
        self.assertEqual(a.count(b"\n"), p + 2)
        self.assertTrue(a.splitlines()[-1].startswith(f"1\t{p}\t".encode()))

    def test_a_signal_removes_the_temporary_files(self):
        # Enough languages and permutations that the run is still counting
        # when the signal comes.
        n = 300
        rows = [f"L{i}" + "".join(f" {abs(i - j) + (i * j) % 7}" for j in range(n))
                for i in range(n)]
        self.write("big.phy", f"{n}\n" + "\n".join(rows) + "\n")
        leaves = ",".join(f"L{i}:{1 + i % 5}" for i in range(n))
        self.write("big.nwk", f"({leaves});\n")
        for sig in (signal.SIGQUIT, signal.SIGTERM, signal.SIGABRT):
            process = subprocess.Popen([STATS, "-m", "big.phy", "-t", "big.nwk", "-p", "100000",
                                        "-j", "2", "--null", "n.tsv", "--plot", "p.svg"],
                                       cwd=self.dir, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                if len([p for p in os.listdir(self.dir) if p.startswith(".")]) == 2:
                    break
                time.sleep(0.01)
            time.sleep(0.1)
            process.send_signal(sig)
            self.assertEqual(process.wait(), -sig)
            self.assertEqual(sorted(os.listdir(self.dir)),
                             ["big.nwk", "big.phy", "m.phy", "t.nwk"], sig)


class LargeMatrices(Case):
    """Lists of pairs and MEGA files: the cells made as they are read."""

    def test_a_list_of_pairs_and_a_mega_file_cost_their_text_and_some_bytes_a_pair(self):
        n = 1000
        pairs = n * (n - 1) // 2
        names = [f"L{i}" for i in range(n)]
        cell = [[f"0.{(i * 7919 + j * 104729) % 10000:04d}" for j in range(i)] for i in range(n)]
        self.write("m.long", "".join(f"{names[j]} {names[i]} {cell[i][j]}\n"
                                     for j in range(n) for i in range(j + 1, n)))
        # Both directions and the diagonal, by columns, as R's as.table writes it.
        self.write("both.csv", "from,to,distance\n" + "".join(
            f"{names[i]},{names[j]},{cell[max(i, j)][min(i, j)] if i != j else 0}\n"
            for j in range(n) for i in range(n)))
        head = "#mega\n!Format DataType=Distance DataFormat={} NTaxa=%d;\n" % n + \
            "".join(f"#{x}\n" for x in names)
        self.write("lower.meg", head.format("LowerLeft") +
                   "".join(" ".join(cell[i]) + "\n" for i in range(1, n)))
        self.write("upper.meg", head.format("UpperRight") + "".join(
            " ".join(cell[j][i] for j in range(i + 1, n)) + "\n" for i in range(n - 1)))
        # The run stops once the matrix is read: a --versus file that cannot
        # be read. Held: the file's text, the 12 bytes a pair of the cells
        # and, for a list, 16 bytes a pair while its rows are made (some 180
        # bytes a pair before, MEGA's 160), with room to spare.
        for name, bytes_a_pair, pipe in (("m.long", 48, False), ("m.long", 48, True),
                                         ("both.csv", 48, False), ("lower.meg", 32, False),
                                         ("upper.meg", 32, False)):
            size = (self.dir / name).stat().st_size
            budget = (size + bytes_a_pair * pairs) / MB
            args = ["-m", "-" if pipe else name, "--versus", "none", "-p", "0", "-j", "1"]
            r = self.tool(STATS, args, budget,
                          shell_prefix=f"exec < <(cat {name})" if pipe else None)
            self.assertEqual((r.status, r.stderr.decode()),
                             (2, "treeagree-stats: cannot read none: No such file or directory\n"),
                             name)


def main():
    global PREP, STATS
    parser = argparse.ArgumentParser()
    parser.add_argument("--prep", required=True)
    parser.add_argument("--stats", required=True)
    args, rest = parser.parse_known_args()
    PREP, STATS = os.path.abspath(args.prep), os.path.abspath(args.stats)
    with tempfile.TemporaryDirectory() as d:
        pathlib.Path(d, "m.phy").write_text(SMALL_MATRIX)
        pathlib.Path(d, "t.nwk").write_text(SMALL_TREE)
        for exe in (PREP, STATS):
            BASE[exe] = run([exe, "-m", "m.phy", "-t", "t.nwk"], d).rss
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
