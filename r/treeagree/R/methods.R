four <- function(v) ifelse(is.na(v), "-", formatC(v, format = "f", digits = 4))

print.treeagree <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nAgreement of a tree with a distance matrix (treeagree-stats ", x$version, ")\n\n",
      sep = "")
  cat("Call:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
  many <- nrow(x$trees) > 1L
  if (many) cat("First of", nrow(x$trees), "trees (tree", x$trees$tree[1L], "of the file):\n")
  labels <- c(GAMMA = "Goodman and Kruskal's gamma", TAU = "Kendall's tau-a",
              TAU_B = "Kendall's tau-b", SPEARMAN = "Spearman's rho", PEARSON = "Pearson's r")
  for (k in x$statistics) {
    label <- if (k %in% names(labels)) labels[[k]] else k
    cat(formatC(paste0(label, ":"), width = -29), four(x$trees[[k]][1L]), "\n", sep = "")
    if (x$permutations > 0) {
      cat("               Significance: ", format(x$trees[[paste0("p_", k)]][1L]), "\n", sep = "")
    }
  }
  if (!is.na(x$NPR)) {
    cat("\n", x$NPR, " pairs of pairs not tied, ", x$NER, " of them discordant, of ",
        x$pairs.of.pairs, " (", x$languages, " languages)\n", sep = "")
  }
  if (x$permutations > 0 && length(x$perm)) {
    cat("\nUpper quantiles of permutations (null model), ", x$statistic, ":\n", sep = "")
    print(quantile(x$perm, c(0.9, 0.95, 0.975, 0.99), na.rm = TRUE), digits = digits)
    cat("Permutation: ",
        if (is.null(x$strata) || !nzchar(x$strata)) "free" else paste("within the groups of", x$strata),
        " (seed ", format(x$seed, scientific = FALSE), ", alternative ",
        x$alternative, ")\n", sep = "")
  }
  cat("Number of permutations: ", x$permutations, "\n", sep = "")
  if (many) {
    cat("\nOver the trees:\n")
    print(summary_table(x), digits = digits)
  }
  cat("\n")
  invisible(x)
}

summary_table <- function(x) {
  s <- x$summary
  t(vapply(intersect(x$statistics, names(s)), function(k) {
    unlist(s[[k]][c("mean", "median", "q2.5", "q97.5")])
  }, numeric(4)))
}

summary.treeagree <- function(object, ...) {
  structure(list(call = object$call, trees = object$trees,
                 over.trees = if (nrow(object$trees) > 1L) summary_table(object),
                 permutations = object$permutations, seed = object$seed,
                 alternative = object$alternative, languages = object$languages),
            class = "summary.treeagree")
}

print.summary.treeagree <- function(x, ...) {
  cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(x$languages, " languages; ", x$permutations, " permutations", sep = "")
  if (x$permutations > 0) {
    cat(" (seed ", format(x$seed, scientific = FALSE), ", alternative ", x$alternative, ")",
        sep = "")
  }
  cat("\n\n")
  print(x$trees, row.names = FALSE)
  if (!is.null(x$over.trees)) {
    cat("\nOver the trees:\n")
    print(x$over.trees)
  }
  cat("\n")
  invisible(x)
}

as.data.frame.treeagree <- function(x, row.names = NULL, optional = FALSE, ...) {
  out <- x$trees
  if (!is.null(row.names)) rownames(out) <- row.names
  out
}

# The pictures of treeagree-stats --plot in base graphics: matrix distance
# against tree distance for every pair (when both were given as R objects),
# and the histogram of the permutation GAMMAs with the observed value marked
# (its negative too for a two-sided test) or, with many trees, of GAMMA over
# the trees with the mean, the median and the 2.5-97.5 % interval.
plot.treeagree <- function(x, ...) {
  many <- nrow(x$trees) > 1L
  panels <- (!is.null(x$distances)) + (many || length(x$perm) > 0)
  if (panels == 0) stop("nothing to draw: no permutations, one tree and no pairs in R")
  old <- par(mfrow = c(1L, panels))
  on.exit(par(old))
  if (!is.null(x$distances)) {
    plot(x$distances$tree, x$distances$matrix, xlab = "tree distance",
         ylab = "matrix distance", pch = 20, cex = 0.6, ...)
    title(sprintf("GAMMA %s  TAU %s", four(x$gamma), four(x$tau)))
  }
  if (many) {
    k <- x$statistic
    g <- x$trees[[k]]
    hist(g, main = sprintf("%s over %d trees", k, length(g)), xlab = k, col = "grey85")
    s <- x$summary[[k]]
    abline(v = c(s$mean, s$median), lty = c(1, 2), lwd = 2)
    abline(v = c(s$q2.5, s$q97.5), lty = 3)
  } else if (length(x$perm)) {
    k <- x$statistic
    observed <- x$trees[[k]][1L]
    hist(x$perm, main = sprintf("%s of %d permutations", k, length(x$perm)), xlab = k,
         col = "grey85", xlim = range(c(x$perm, observed, -observed), na.rm = TRUE))
    abline(v = observed, lwd = 2, col = "red")
    if (x$alternative == "two.sided") abline(v = -observed, lwd = 2, lty = 2, col = "red")
  }
  invisible(x)
}
