# The peers' values for treeagree-stats' --method on the real files of
# tools/prep/tests/real: R's cor() and vegan::mantel() on the matrix as R
# reads it and the tree's cophenetic() distances (ape), in the matrix's
# order. Run from this directory:
#   Rscript peer_values.R > r_values.tsv
# (Debian: r-base-core, r-cran-ape, r-cran-vegan.) It writes the two
# matrices of the --versus cases first, when they are not here.
#
# Columns: the case; the method; vegan's statistic on cophenetic() as it
# comes (floating-point noise in the sums breaks the tree's ties); cor() on
# the same values with the ties restored (signif(cophenetic, 12), equal
# paths equal again), which is what treeagree-stats computes; and vegan's
# own p-value from its own 999 permutations (a different random scheme, so
# only roughly comparable; NA where it was not run).
suppressPackageStartupMessages({ library(ape); library(vegan) })
set.seed(20261222)
real <- "../../../prep/tests/real"
matrixOf <- function(file) {
  if (grepl("\\.csv$", file)) return(as.matrix(read.csv(file.path(real, file), row.names = 1,
                                                        check.names = FALSE)))
  lines <- readLines(file.path(real, file))[-1]
  fields <- strsplit(trimws(lines), "[[:space:]]+")
  m <- t(sapply(fields, function(f) as.numeric(f[-1])))
  dimnames(m) <- list(sapply(fields, `[`, 1), sapply(fields, `[`, 1))
  m
}
# Two matrices of their own for --versus, written here once: the woodmouse
# distances of another model (raw p-distances, K80 being the default), and
# vegan's own view of random_105.nwk, its cophenetic() at 17 digits (so that
# --versus sees the same doubles vegan does).
writeMatrix <- function(m, file) {
  text <- matrix(sprintf("%.17g", m), nrow(m))
  write.table(cbind(rownames(m), text), file, quote = FALSE, row.names = FALSE,
              col.names = c("", rownames(m)), sep = ",")
}
if (!file.exists("woodmouse_raw.csv")) {
  data(woodmouse)
  writeMatrix(as.matrix(dist.dna(woodmouse, model = "raw")), "woodmouse_raw.csv")
}
if (!file.exists("random_105_cophenetic.csv")) {
  tree <- read.tree(file.path(real, "random_105.nwk"))
  keep <- rownames(matrixOf("random_100.dist"))
  writeMatrix(cophenetic(keep.tip(tree, keep))[keep, keep], "random_105_cophenetic.csv")
}
# A "geography" for the partial Mantel cases: the Euclidean distances of 15
# random places.
if (!file.exists("woodmouse_geography.csv")) {
  data(woodmouse)
  set.seed(1)
  places <- cbind(runif(nrow(woodmouse)), runif(nrow(woodmouse)))
  writeMatrix(as.matrix(dist(places)) |> `dimnames<-`(list(rownames(woodmouse), rownames(woodmouse))),
              "woodmouse_geography.csv")
}
versus <- list(
  list(name = "versus-raw", matrix = "woodmouse.csv", versus = "woodmouse_raw.csv"),
  list(name = "versus-cophenetic", matrix = "random_100.dist",
       versus = "random_105_cophenetic.csv"))
cases <- list(
  list(name = "woodmouse-upgma", matrix = "woodmouse.csv", tree = "woodmouse_upgma.nwk"),
  list(name = "woodmouse-nj-zero", matrix = "woodmouse.csv", tree = "woodmouse_nj.nwk"),
  list(name = "random-100", matrix = "random_100.dist", tree = "random_105.nwk"))
cat("case\tmethod\tvegan\ttied\tvegan_p\n")
for (case in cases) {
  m <- matrixOf(case$matrix)
  tree <- read.tree(file.path(real, case$tree))
  tree$edge.length[tree$edge.length < 0] <- 0  # --negative-lengths zero
  tree <- keep.tip(tree, intersect(tree$tip.label, rownames(m)))  # --prune
  m <- m[tree$tip.label, tree$tip.label][order(match(tree$tip.label, rownames(m))),
                                         order(match(tree$tip.label, rownames(m)))]
  coph <- cophenetic(tree)[rownames(m), rownames(m)]
  for (method in c("kendall", "spearman", "pearson")) {
    # vegan's Kendall on 4950 pairs takes minutes a permutation run: its
    # statistic alone there.
    p <- if (method == "kendall" && nrow(m) > 50) 0 else 999
    v <- mantel(as.dist(m), as.dist(coph), method = method, permutations = p)
    tied <- cor(as.vector(as.dist(m)), as.vector(as.dist(signif(coph, 12))), method = method)
    cat(case$name, "\t", method, "\t", sprintf("%.17g", v$statistic), "\t", sprintf("%.17g", tied),
        "\t", if (p > 0) v$signif else NA, "\n", sep = "")
  }
}
# Two matrices: no tree, so nothing to restore; "tied" is cor() on the same
# values.
for (case in versus) {
  m <- matrixOf(case$matrix)
  v2 <- as.matrix(read.csv(case$versus, row.names = 1, check.names = FALSE))[rownames(m),
                                                                            rownames(m)]
  for (method in c("kendall", "spearman", "pearson")) {
    p <- if (method == "kendall" && nrow(m) > 50) 0 else 999
    v <- mantel(as.dist(m), as.dist(v2), method = method, permutations = p)
    same <- cor(as.vector(as.dist(m)), as.vector(as.dist(v2)), method = method)
    cat(case$name, "\t", method, "\t", sprintf("%.17g", v$statistic), "\t", sprintf("%.17g", same),
        "\t", if (p > 0) v$signif else NA, "\n", sep = "")
  }
}
# Partial Mantel: the first matrix against the tree (ties restored) or a
# second matrix, the geography held constant (vegan::mantel.partial).
partial <- list(
  list(name = "partial-upgma", matrix = "woodmouse.csv", tree = "woodmouse_upgma.nwk"),
  list(name = "partial-raw", matrix = "woodmouse.csv", versus = "woodmouse_raw.csv"))
z <- as.matrix(read.csv("woodmouse_geography.csv", row.names = 1, check.names = FALSE))
for (case in partial) {
  m <- matrixOf(case$matrix)
  y <- if (is.null(case$tree)) {
    as.matrix(read.csv(case$versus, row.names = 1, check.names = FALSE))[rownames(m), rownames(m)]
  } else {
    signif(cophenetic(read.tree(file.path(real, case$tree))), 12)[rownames(m), rownames(m)]
  }
  for (method in c("kendall", "spearman", "pearson")) {
    v <- mantel.partial(as.dist(m), as.dist(y), as.dist(z[rownames(m), rownames(m)]),
                        method = method, permutations = 999)
    cat(case$name, "\t", method, "\t", sprintf("%.17g", v$statistic), "\t",
        sprintf("%.17g", v$statistic), "\t", v$signif, "\n", sep = "")
  }
}
# The Mantel correlogram (vegan::mantel.correlog) of woodmouse.csv over 6
# classes of the geography: each class's statistic (NA where vegan does not
# test it), in the columns of the cases above.
m <- matrixOf("woodmouse.csv")
for (method in c("kendall", "spearman", "pearson")) {
  r <- mantel.correlog(m, z[rownames(m), rownames(m)], n.class = 6, nperm = 0, r.type = method)
  for (k in seq_len(nrow(r$mantel.res))) {
    v <- r$mantel.res[k, "Mantel.cor"]
    cat("correlogram-", k, "\t", method, "\t", sprintf("%.17g", v), "\t", sprintf("%.17g", v),
        "\tNA\n", sep = "")
  }
}
# --missing pairwise: the raw distances with 12 pairs made NA in both
# triangles (written as NA), against woodmouse.csv; vegan's mantel(na.rm =
# TRUE), which is cor(use = "complete.obs").
if (!file.exists("woodmouse_raw_na.csv")) {
  raw <- as.matrix(read.csv("woodmouse_raw.csv", row.names = 1, check.names = FALSE))
  set.seed(2)
  lower <- which(lower.tri(raw))[sample(sum(lower.tri(raw)), 12)]
  raw[lower] <- NA
  raw[upper.tri(raw)] <- t(raw)[upper.tri(raw)]
  text <- matrix(ifelse(is.na(raw), "NA", sprintf("%.17g", raw)), nrow(raw))
  write.table(cbind(rownames(raw), text), "woodmouse_raw_na.csv", quote = FALSE,
              row.names = FALSE, col.names = c("", rownames(raw)), sep = ",")
}
m <- matrixOf("woodmouse.csv")
y <- as.matrix(read.csv("woodmouse_raw_na.csv", row.names = 1, check.names = FALSE))[rownames(m),
                                                                                    rownames(m)]
for (method in c("kendall", "spearman", "pearson")) {
  v <- mantel(as.dist(m), as.dist(y), method = method, permutations = 999, na.rm = TRUE)
  same <- cor(as.vector(as.dist(m)), as.vector(as.dist(y)), method = method, use = "complete.obs")
  cat("missing-raw\t", method, "\t", sprintf("%.17g", v$statistic), "\t", sprintf("%.17g", same),
      "\t", v$signif, "\n", sep = "")
}
# Partial GAMMA and TAU (tau-a), --control with gamma or tau-a: three
# matrices of 8 languages whose 28 distances are distinct integers (the
# control's languages in the reverse order), so that no pair of pairs is
# tied, by an equal value or by treeagree's 0.0001 band (every product of
# two changes is at least 1). There gamma, tau-a and tau-b are one
# statistic, and mantel.partial(method = "kendall") is the partial formula
# applied to tau-a; "tied" is that formula applied to tau-a counted here
# from the signs of the changes.
if (!file.exists("distinct_x.csv")) {
  set.seed(3)
  labels <- paste0("L", 0:7)
  for (name in c("x", "y", "z")) {
    d <- matrix(0, 8, 8, dimnames = list(labels, labels))
    d[lower.tri(d)] <- sample(28)
    d[upper.tri(d)] <- t(d)[upper.tri(d)]
    shown <- if (name == "z") rev(labels) else labels
    write.table(cbind(shown, d[shown, shown]), paste0("distinct_", name, ".csv"), quote = FALSE,
                row.names = FALSE, col.names = c("", shown), sep = ",")
  }
}
distinct <- lapply(c("x", "y", "z"), function(name) {
  d <- as.matrix(read.csv(paste0("distinct_", name, ".csv"), row.names = 1, check.names = FALSE))
  as.dist(d[paste0("L", 0:7), paste0("L", 0:7)])
})
v <- mantel.partial(distinct[[1]], distinct[[2]], distinct[[3]], method = "kendall",
                    permutations = 0)
tauA <- function(a, b) {
  a <- as.vector(a)
  b <- as.vector(b)
  sum(sign(outer(a, a, "-")) * sign(outer(b, b, "-"))) / 2 / choose(length(a), 2)
}
rxy <- tauA(distinct[[1]], distinct[[2]])
rxz <- tauA(distinct[[1]], distinct[[3]])
ryz <- tauA(distinct[[2]], distinct[[3]])
cat("partial-distinct\ttau-a\t", sprintf("%.17g", v$statistic), "\t",
    sprintf("%.17g", (rxy - rxz * ryz) / sqrt(1 - rxz * rxz) / sqrt(1 - ryz * ryz)), "\tNA\n",
    sep = "")
