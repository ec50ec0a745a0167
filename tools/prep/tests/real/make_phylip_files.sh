#!/usr/bin/env bash
# Writes the PHYLIP-made test files of this directory (Debian package phylip
# 3.697), from ape's woodmouse alignment (needs R with r-cran-ape).
#   tools/prep/tests/real/make_phylip_files.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# PHYLIP's strict sequence format: the name in 10 columns.
Rscript -e 'library(ape); data(woodmouse); s <- as.character(woodmouse);
  writeLines(c(paste(nrow(s), ncol(s)),
               sprintf("%-10s%s", rownames(s), apply(s, 1, paste, collapse = ""))), "seq")'
run() {  # run PROGRAM DIR INPUT ANSWERS
  mkdir -p "$2" && cp "$3" "$2/infile" && (cd "$2" && printf "$4" | phylip "$1" >/dev/null 2>&1)
}
run dnadist square seq 'I\nY\n'              # F84 distances, square, rows wrapped
run dnadist lower seq 'I\nL\nY\n'            # lower-triangular
run neighbor nj square/outfile 'Y\n'
run kitsch kitsch square/outfile 'Y\n'
run seqboot boot seq 'R\n3\nY\n13\n'         # 3 bootstrap samples, seed 13
run dnadist bootdist boot/outfile 'M\nD\n3\nY\n'
run neighbor bootnj bootdist/outfile 'M\n3\n5\nY\n'   # 3 trees, negative lengths
cp square/outfile "$here/phylip_dnadist.dist"
cp lower/outfile "$here/phylip_dnadist_lower.dist"
cp nj/outtree "$here/phylip_neighbor.nwk"
cp kitsch/outtree "$here/phylip_kitsch.nwk"
cp bootnj/outtree "$here/phylip_seqboot_neighbor.nwk"
