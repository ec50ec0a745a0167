#!/usr/bin/env python3
"""Runs treeagree on one case directory and compares the exact bytes.

A case directory holds `input` (standard input), `stdout` and `stderr` (the
exact expected bytes) and `status` (the expected exit status). An optional
`args` file holds command-line arguments, one per line.
"""
import pathlib
import subprocess
import sys


def show(data: bytes) -> str:
    return repr(data) if len(data) <= 400 else repr(data[:400]) + f"... ({len(data)} bytes)"


def main() -> int:
    exe, case = sys.argv[1], pathlib.Path(sys.argv[2])
    args = []
    if (case / "args").exists():
        args = (case / "args").read_text().splitlines()
    result = subprocess.run([exe, *args], input=(case / "input").read_bytes(),
                            capture_output=True, timeout=60)
    failed = False
    for name, got in (("stdout", result.stdout), ("stderr", result.stderr)):
        want = (case / name).read_bytes()
        if got != want:
            failed = True
            print(f"{case.name}: {name} differs\n  want {show(want)}\n  got  {show(got)}")
    want_status = int((case / "status").read_text())
    if result.returncode != want_status:
        failed = True
        print(f"{case.name}: exit status {result.returncode}, want {want_status}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
