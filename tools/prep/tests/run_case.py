#!/usr/bin/env python3
"""Runs one end-to-end case of treeagree-prep, and treeagree on its stream.

A case is a directory holding the user's files and:
  args     the arguments of treeagree-prep, one per line (run in the case
           directory, so paths are relative to it)
  stdin    optional: standard input of treeagree-prep
  stdout   the exact standard output of treeagree-prep
  stderr   optional: its exact standard error (empty when absent)
  status   optional: its exit status (0 when absent)
  report   optional: the exact standard output of treeagree reading that
           stream, which must then end with status 0 and nothing on
           standard error
  oracle   optional (empty): the values of that report must also be what
           real/oracle.py computes from the source files with the same
           arguments, without treeagree-prep's code
  out.NAME optional: the exact content of the file that the arguments name
           @OUT@/NAME (written into a fresh directory)
In the expected texts @VERSION@ stands for the project's version.
"""

import argparse
import difflib
import os
import subprocess
import sys
import tempfile


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, "rb") as f:
        return f.read()


def compare(what, expected, actual):
    if expected == actual:
        return True
    print(f"--- {what} differs")
    diff = difflib.unified_diff(
        expected.decode("utf-8", "backslashreplace").splitlines(keepends=True),
        actual.decode("utf-8", "backslashreplace").splitlines(keepends=True),
        "expected", "actual")
    sys.stdout.writelines(line.replace("\r", "\\r") for line in diff)
    print()
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prep", required=True)
    parser.add_argument("--treeagree", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("case")
    options = parser.parse_args()
    case = options.case

    def expected(name, default=None):
        text = read(os.path.join(case, name), default)
        return None if text is None else text.replace(b"@VERSION@", options.version.encode())

    with tempfile.TemporaryDirectory() as out_dir:
        return run_case(options, case, expected, out_dir)


def run_case(options, case, expected, out_dir):
    args = [a.replace("@OUT@", out_dir) for a in expected("args", b"").decode().splitlines()]
    prep = subprocess.run([os.path.abspath(options.prep)] + args, cwd=case,
                          input=read(os.path.join(case, "stdin"), b""),
                          capture_output=True, timeout=60)
    for name in sorted(os.listdir(case)):
        if name.startswith("out."):
            ok_file = compare("file @OUT@/" + name[4:], expected(name),
                              read(os.path.join(out_dir, name[4:]), b"<absent>"))
            if not ok_file:
                return 1
    ok = compare("treeagree-prep exit status", expected("status", b"0").strip(),
                 str(prep.returncode).encode())
    ok &= compare("treeagree-prep standard output", expected("stdout", b""), prep.stdout)
    ok &= compare("treeagree-prep standard error", expected("stderr", b""), prep.stderr)

    report = expected("report")
    if report is not None:
        run = subprocess.run([os.path.abspath(options.treeagree)], input=prep.stdout,
                             capture_output=True, timeout=60)
        ok &= compare("treeagree exit status", b"0", str(run.returncode).encode())
        ok &= compare("treeagree report", report, run.stdout)
        ok &= compare("treeagree standard error", b"", run.stderr)
        if os.path.exists(os.path.join(case, "oracle")):
            here = os.path.dirname(os.path.abspath(__file__))
            model = subprocess.run([sys.executable, os.path.join(here, "real", "oracle.py")] + args,
                                   cwd=case, capture_output=True, timeout=120)
            values = run.stdout.split(b"\r\n")[3].split()
            ok &= compare("the values the oracle computes from the source files",
                          model.stdout.strip() + b"\n" + model.stderr, b" ".join(values) + b"\n")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
