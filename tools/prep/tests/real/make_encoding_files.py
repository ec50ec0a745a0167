#!/usr/bin/python3
"""Writes the files of the cases on encodings and MEGA's layout (run:
/usr/bin/python3 make_encoding_files.py; Debian python3-biopython 1.80).

Six Mayan languages with accented names, distances from a fixed table, and
their UPGMA tree by Biopython (Bio.Phylo, UTF-8 Newick). Excel and MEGA do
not run here, so their files are written by this script after those
programs' documented formats:
- Excel's "Unicode Text" (Save As > Unicode Text): UTF-16 little end first
  with its byte-order mark, cells separated by tabs, lines by CR LF; the
  corner cell empty;
- the same table as UTF-16 big end first, with its mark, commas between
  cells (what iconv -t UTF-16BE and a BOM give);
- the same CSV in Windows-1252 (Excel's "CSV" on a Western Windows);
- MEGA's distance format (MEGA's manual, "Distance Data Formats"): '#mega',
  '!Title', '!Format DataType=Distance DataFormat=LowerLeft NTaxa=6;',
  '!Description', the names after '#' with MEGA's [n] numbers, and the
  lower-left triangle, rows numbered in comments as MEGA writes them.
"""
import io

from Bio import Phylo
from Bio.Phylo.TreeConstruction import DistanceMatrix, DistanceTreeConstructor

names = ["Tacaná", "Tzotzil", "Tzeltal", "Yucatán", "Chortí", "Chuj"]
lower = [
    [],
    [0.61],
    [0.64, 0.12],
    [0.83, 0.71, 0.73],
    [0.58, 0.49, 0.52, 0.77],
    [0.47, 0.55, 0.57, 0.81, 0.44],
]
full = [[0.0] * 6 for _ in range(6)]
for i, row in enumerate(lower):
    for j, d in enumerate(row):
        full[i][j] = full[j][i] = d


def table(delimiter, newline):
    lines = [delimiter.join([""] + names)]
    for i, n in enumerate(names):
        lines.append(delimiter.join([n] + [f"{d:.2f}" for d in full[i]]))
    return newline.join(lines) + newline


with open("mayan_excel_unicode.txt", "wb") as f:
    f.write(table("\t", "\r\n").encode("utf-16"))  # Python's utf-16: LE with its mark here
with open("mayan_utf16be.csv", "wb") as f:
    f.write(b"\xfe\xff" + table(",", "\n").encode("utf-16-be"))
with open("mayan_cp1252.csv", "wb") as f:
    f.write(table(",", "\r\n").encode("cp1252"))
with open("mayan_utf8.csv", "wb") as f:
    f.write(table(",", "\n").encode("utf-8"))

mega = ["#mega", "!Title: Mayan languages;",
        "!Format DataType=Distance DataFormat=LowerLeft NTaxa=6;",
        "!Description", "    lexical distances;", ""]
mega += [f"[{k + 1}] #{n.replace(' ', '_')}" for k, n in enumerate(names)]
mega += ["", "[" + "".join(f"{k + 1:>8}" for k in range(6)) + " ]"]
for i, row in enumerate(lower):
    mega.append(f"[{i + 1}]" + "".join(f"{d:>8.2f}" for d in row))
with open("mayan.meg", "w", encoding="utf-8", newline="\r\n") as f:
    f.write("\n".join(mega) + "\n")

dm = DistanceMatrix(names, [row + [0.0] for row in lower])
tree = DistanceTreeConstructor().upgma(dm)
for clade in tree.get_nonterminals():
    clade.name = None  # Biopython names inner nodes Inner1, ...
out = io.StringIO()
Phylo.write(tree, out, "newick")
with open("mayan_upgma.nwk", "w", encoding="utf-8") as f:
    f.write(out.getvalue())
