#!/usr/bin/env python3
"""Every option a tool's --help shows is in its man page's OPTIONS section,
with the same short letter, and every option there is in the help.

Usage: help_and_man_page.py TOOL MANPAGE
"""

import re
import subprocess
import sys


def helped(tool):
    r = subprocess.run([tool, "--help"], capture_output=True, text=True, check=True)
    options = {}
    for line in r.stdout.splitlines():
        m = re.match(r"^  (?:-(\w), )?\s*--([a-z][a-z-]*)", line)
        if m:
            options[m.group(2)] = m.group(1)
    return options


def documented(manpage):
    with open(manpage, encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^\.SH OPTIONS\n(.*?)^\.SH ", text, re.S | re.M)
    if not section:
        sys.exit(f"{manpage}: no OPTIONS section")
    options = {}
    lines = section.group(1).splitlines()
    for k, line in enumerate(lines):
        # The tag of each item: the line after .TP.
        if k == 0 or lines[k - 1] != ".TP":
            continue
        tag = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-")
        # An item may name several options; a short letter is its first word.
        names = re.findall(r"--([a-z][a-z-]*)", tag)
        letter = re.match(r"^\.B[IR]?\s+-(\w)\b", tag)
        for k, name in enumerate(names):
            options[name] = letter.group(1) if letter and k == 0 else None
    return options


def main():
    tool, manpage = sys.argv[1:3]
    h, d = helped(tool), documented(manpage)
    failures = []
    for name in sorted(set(h) | set(d)):
        if name not in d:
            failures.append(f"--{name} is in --help but not in the man page's OPTIONS")
        elif name not in h:
            failures.append(f"--{name} is in the man page's OPTIONS but not in --help")
        elif h[name] != d[name]:
            failures.append(f"--{name}: short letter {h[name]!r} in --help, {d[name]!r} in the man page")
    for f in failures:
        print("FAIL:", f)
    if not h:
        failures.append("no options read from --help")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
