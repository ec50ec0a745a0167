#!/usr/bin/python3
"""Writes the DendroPy- and Biopython-made test files of this directory
(Debian packages python3-dendropy 4.5.2, python3-biopython 1.80), from
woodmouse_upgma.nwk (written by make_r_files.R):

    cd tools/prep/tests/real && /usr/bin/python3 make_python_files.py
"""
import io

import dendropy
from Bio import Phylo

tree = dendropy.Tree.get(path="woodmouse_upgma.nwk", schema="newick")
# NEXUS with a TAXA block and a TRANSLATE table, as DendroPy writes it.
tree.write(path="woodmouse_dendropy.nex", schema="nexus", translate_tree_taxa=True)
# Long names with blanks, which DendroPy writes in quotes: too long for
# treeagree's 10 bytes and all alike in their first 10.
for taxon in tree.taxon_namespace:
    taxon.label = "Apodemus sylvaticus " + taxon.label
tree.write(path="woodmouse_long_names.nex", schema="nexus")
pdm = tree.phylogenetic_distance_matrix()
with open("woodmouse_long_names.csv", "w") as f:
    pdm.write_csv(f)

bio = Phylo.read("woodmouse_upgma.nwk", "newick")
Phylo.write(bio, "woodmouse_biopython.nex", "nexus")
Phylo.write(bio, "woodmouse_biopython.nwk", "newick")

# A DISTANCES block in the layout SplitsTree writes (no SplitsTree here: the
# same layout written out from phangorn's woodmouse.dist).
rows = [line.split() for line in open("woodmouse.dist").read().split("\n")[1:] if line.strip()]
with open("woodmouse_distances.nex", "w") as f:
    f.write("#nexus\n\nBEGIN Taxa;\nDIMENSIONS ntax=%d;\nTAXLABELS\n" % len(rows))
    for k, row in enumerate(rows, 1):
        f.write("[%d] '%s'\n" % (k, row[0]))
    f.write(";\nEND; [Taxa]\n\nBEGIN Distances;\nDIMENSIONS ntax=%d;\n" % len(rows))
    f.write("FORMAT labels=left diagonal triangle=both;\nMATRIX\n")
    for k, row in enumerate(rows, 1):
        f.write("[%d] '%s' %s\n" % (k, row[0], " ".join(row[1:])))
    f.write(";\nEND; [Distances]\n")
