# Writes the R-made test files of this directory (run: Rscript make_r_files.R).
# Debian packages r-cran-ape 5.7-1 and r-cran-phangorn 2.11.1; the data set is
# ape's woodmouse (15 cytochrome b sequences of Apodemus sylvaticus).
suppressMessages({ library(ape); library(phangorn) })
data(woodmouse)
d <- dist.dna(woodmouse)                      # K80 distances, about 0.002 to 0.022
writeDist(d, "woodmouse.dist")                # phangorn: PHYLIP square matrix
m <- as.matrix(d)
write.csv(m, "woodmouse.csv")                 # R's default CSV
write.csv2(m, "woodmouse_csv2.csv")           # ';' and decimal commas
upper <- m; upper[lower.tri(upper, diag = TRUE)] <- NA
write.csv(upper, "woodmouse_upper_na.csv")    # upper triangle, NA below
nj_tree <- nj(d)                              # neighbor joining: a negative length
write.tree(nj_tree, "woodmouse_nj.nwk")
write.nexus(nj_tree, file = "woodmouse_nj.nex")  # TRANSLATE with numbers
up <- upgma(d)
write.tree(up, "woodmouse_upgma.nwk")
set.seed(42)
boot <- bootstrap.phyDat(as.phyDat(woodmouse), function(x) upgma(dist.dna(as.DNAbin(x))), bs = 4)
write.tree(boot, "woodmouse_boot.nwk")        # a multiPhylo: 4 trees
write.nexus(boot, file = "woodmouse_boot.nex")
topo <- up; topo$edge.length <- NULL
write.tree(topo, "woodmouse_topology.nwk")    # a classification: no lengths
write.tree(drop.tip(up, "No1208S"), "woodmouse_upgma_14.nwk")  # one language fewer
# A 105-leaf tree and a 100-row matrix of its first 100 leaves, rounded to
# 3 decimals: --prune is the way down to treeagree's 100 languages.
set.seed(7)
big <- rtree(105)
big$edge.length <- round(big$edge.length, 3)
write.tree(big, "random_105.nwk")
cd <- cophenetic(big)[paste0("t", 1:100), paste0("t", 1:100)]
writeDist(as.dist(round(cd, 3)), "random_100.dist")
