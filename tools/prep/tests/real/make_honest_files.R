# Writes the R-made files of the cases on layouts and leaf sets (run:
# Rscript make_honest_files.R). Debian package r-cran-ape (5.7 here); the
# data set is ape's woodmouse, as in make_r_files.R.
suppressMessages(library(ape))
data(woodmouse)
m <- as.matrix(dist.dna(woodmouse))
write.table(m, "woodmouse_write_table.txt")  # R's default: blank-separated, quoted names
long <- as.data.frame(as.table(m))            # Var1 Var2 Freq, every ordered pair
write.csv(long, "woodmouse_long.csv")         # with R's row numbers, quoted names
write.table(long, "woodmouse_long.txt", quote = FALSE, row.names = FALSE)
# Names that differ from the tree's only in case.
upper <- m
dimnames(upper) <- list(toupper(rownames(m)), toupper(colnames(m)))
write.csv(upper, "woodmouse_upper_case.csv")
# More languages than treeagree holds: 150, and 101 against a tree of 100.
set.seed(21)
t150 <- rtree(150)
t150$edge.length <- round(t150$edge.length, 3)
write.tree(t150, "random_150.nwk")
c150 <- round(cophenetic(t150), 3)
write.csv(c150, "random_150.csv")
t100 <- drop.tip(t150, paste0("t", 101:150))
write.tree(t100, "random_150_first_100.nwk")
keep <- paste0("t", 1:101)
write.csv(c150[keep, keep], "random_101.csv")
# A posterior-like sample whose trees lack different languages.
set.seed(5)
trees <- lapply(1:4, function(k) {
  t <- rtree(15, tip.label = rownames(m))
  t$edge.length <- round(t$edge.length, 4)
  if (k == 2) t <- drop.tip(t, "No0906S")
  if (k == 3) t <- drop.tip(t, c("No305", "No1208S"))
  t
})
class(trees) <- "multiPhylo"
write.tree(trees, "woodmouse_mixed.nwk")
# A classification as Glottolog gives one (family / branch / group /
# subgroup / language), by ape's as.phylo.formula with collapse = FALSE:
# groups of one member stay nodes with one child (103 internal nodes, 45 of
# them with one child); no lengths (--unit-lengths).
set.seed(4)
n <- 95
branch <- sample(paste0("B", 1:10), n, replace = TRUE)
group <- paste0(branch, "_G", sample(1:4, n, replace = TRUE))
sub <- paste0(group, "_S", sample(1:2, n, replace = TRUE))
classes <- data.frame(family = factor(rep("F", n)), branch = factor(branch),
                      group = factor(group), subgroup = factor(sub),
                      language = factor(paste0("L", 1:n)))
cls <- as.phylo.formula(~family/branch/group/subgroup/language, data = classes,
                        collapse = FALSE)
write.tree(cls, "classification_95.nwk")
flat <- compute.brlen(collapse.singles(cls), 1)
dl <- cophenetic(flat)[paste0("L", 1:n), paste0("L", 1:n)]
noise <- matrix(round(runif(n * n, 0, 0.5), 2), n); noise <- noise + t(noise); diag(noise) <- 0
write.csv(dl + noise, "classification_95.csv")
