# agreement(): treeagree-stats in process. R's objects reach its readers as
# text (a matrix as CSV, a tree as Newick), each number the shortest decimal
# that reads back as the same double, so a value is taken exactly as it is
# taken from a file holding those digits; the results come back from the
# tool's JSON document and --null table.

agreement <- function(x, y, permutations = 999,
                      alternative = c("greater", "less", "two.sided"),
                      seed = NULL, burnin = NULL, thin = NULL,
                      tree.index = NULL, tree.name = NULL, prune = FALSE,
                      threads = NULL, matrix.format = NULL,
                      negative.lengths = c("refuse", "zero"),
                      unit.lengths = FALSE, scale.matrix = NULL,
                      scale.tree = NULL, method = NULL, control = NULL,
                      match.names = c("exact", "ignore.case"),
                      missing = c("refuse", "pairwise"), strata = NULL,
                      languages = FALSE, correlogram = NULL, keep.null = TRUE) {
  call <- match.call()
  alternative <- match.arg(alternative)
  negative.lengths <- match.arg(negative.lengths)
  match.names <- match.arg(match.names)
  missing <- match.arg(missing)
  files <- list()

  matrix <- matrix_text(x, object_name(substitute(x), "x"))
  if (is.null(matrix)) {
    matrix_name <- path.expand(x)
  } else {
    matrix_name <- matrix$name
    files[[matrix_name]] <- matrix$text
  }
  # A second matrix in place of the tree (treeagree-stats --versus); a file
  # is one when it does not begin as a Newick or NEXUS tree file does, as
  # the tool's readers tell them.
  versus <- inherits(y, "dist") || is.matrix(y) || is.data.frame(y) ||
    (is_path(y) && holds_matrix(path.expand(y)))
  trees <- if (versus) matrix_text(y, object_name(substitute(y), "y"))
           else tree_text(y, object_name(substitute(y), "y"))
  if (is.null(trees)) {
    tree_name <- path.expand(y)
  } else {
    tree_name <- trees$name
    if (identical(tree_name, matrix_name)) tree_name <- paste0(tree_name, " (y)")
    files[[tree_name]] <- trees$text
  }

  args <- c("--matrix", matrix_name, if (versus) "--versus" else "--tree", tree_name,
            "--permutations", whole(permutations, "permutations"),
            "--alternative", sub(".", "-", alternative, fixed = TRUE))
  if (!is.null(matrix) && is.null(matrix.format)) matrix.format <- "csv"
  if (!is.null(seed)) args <- c(args, "--seed", whole(seed, "seed"))
  if (!is.null(burnin)) {
    args <- c(args, "--burnin",
              if (is.character(burnin)) burnin else whole(burnin, "burnin"))
  }
  if (!is.null(thin)) args <- c(args, "--thin", whole(thin, "thin"))
  if (!is.null(tree.index)) {
    if (!is.character(tree.index)) {
      tree.index <- paste(vapply(tree.index, whole, "", "tree.index"), collapse = ",")
    }
    args <- c(args, "--tree-index", tree.index)
  }
  if (!is.null(tree.name)) args <- c(args, "--tree-name", as.character(tree.name))
  if (isTRUE(prune)) args <- c(args, "--prune")
  if (!is.null(threads)) args <- c(args, "--threads", whole(threads, "threads"))
  if (!is.null(matrix.format)) args <- c(args, "--matrix-format", matrix.format)
  if (negative.lengths != "refuse") args <- c(args, "--negative-lengths", negative.lengths)
  if (isTRUE(unit.lengths)) args <- c(args, "--unit-lengths")
  if (!is.null(scale.matrix)) {
    args <- c(args, "--scale-matrix", shortest_decimal(as.double(scale.matrix)))
  }
  if (!is.null(scale.tree)) {
    args <- c(args, "--scale-tree", shortest_decimal(as.double(scale.tree)))
  }

  if (!is.null(control)) {
    third <- matrix_text(control, object_name(substitute(control), "control"))
    if (is.null(third)) {
      args <- c(args, "--control", path.expand(control))
    } else {
      name <- if (third$name %in% names(files)) paste0(third$name, " (control)") else third$name
      files[[name]] <- third$text
      args <- c(args, "--control", name)
    }
  }
  if (!is.null(method)) {
    args <- c(args, "--method", paste(gsub(".", "-", method, fixed = TRUE), collapse = ","))
  }
  if (match.names != "exact") args <- c(args, "--match-names", "ignore-case")
  if (missing != "refuse") args <- c(args, "--missing", missing)
  if (!is.null(strata)) {
    # A file's name is one unnamed string; a named one is a language's group.
    if (is_path(strata) && is.null(names(strata))) {
      args <- c(args, "--strata", path.expand(strata))
    } else {
      files[["<strata>"]] <- strata_file(strata)
      args <- c(args, "--strata", "<strata>")
    }
  }
  if (!is.null(correlogram)) args <- c(args, "--correlogram", whole(correlogram, "correlogram"))

  out <- run_stats(args, unlist(files), names(files), isTRUE(keep.null), isTRUE(languages))
  if (out$status != 0L) {
    cond <- structure(
      class = c(if (out$status == 1L) "treeagree_data_error" else "treeagree_usage_error",
                "treeagree_error", "error", "condition"),
      list(message = paste(out$messages, collapse = "\n"), call = call,
           status = out$status))
    stop(cond)
  }
  for (message in out$messages) warning(message, call. = FALSE)
  result_of(out$result, call, alternative, x, y, !is.null(matrix) && !is.null(trees))
}

# The strata file's text of a named vector or factor (names the languages,
# values their groups) or of a data.frame (columns language and group, else
# its first two).
strata_file <- function(strata) {
  if (is.data.frame(strata)) {
    columns <- if (all(c("language", "group") %in% names(strata))) c("language", "group")
               else if (ncol(strata) >= 2L) 1:2
               else stop("a strata data.frame needs a language and a group column", call. = FALSE)
    languages <- as.character(strata[[columns[1L]]])
    groups <- as.character(strata[[columns[2L]]])
  } else if (is.atomic(strata) && !is.null(names(strata))) {
    languages <- names(strata)
    groups <- as.character(strata)
  } else {
    stop("'strata' must be a named vector or factor (language = group), a data.frame ",
         "(language, group) or a file name", call. = FALSE)
  }
  if (anyNA(languages) || anyNA(groups)) {
    stop("'strata' gives a language or a group as NA", call. = FALSE)
  }
  strata_text(languages, groups)
}

# The name messages give an object in memory: the variable's, else the
# argument's.
object_name <- function(expr, argument) if (is.name(expr)) as.character(expr) else argument

# A whole number as the tool's option reads it.
whole <- function(value, name) {
  if (length(value) != 1L || !is.numeric(value) || is.na(value) || value != round(value)) {
    stop(sprintf("'%s' must be a whole number", name), call. = FALSE)
  }
  format(value, scientific = FALSE, trim = TRUE)
}

is_path <- function(v) {
  is.character(v) && length(v) == 1L && !grepl(";\\s*$", v)
}

matrix_text <- function(x, label) {
  if (is_path(x)) return(NULL)
  if (inherits(x, "dist")) {
    names <- attr(x, "Labels")
    if (is.null(names)) stop("the dist 'x' has no labels: name its languages", call. = FALSE)
    return(list(name = label, text = dist_csv(as.character(names), as.double(x))))
  }
  if (is.data.frame(x)) x <- as.matrix(x)
  if (is.matrix(x)) {
    names <- colnames(x)
    if (is.null(names)) names <- rownames(x)
    if (is.null(names)) stop("the matrix 'x' has no dimnames: name its languages", call. = FALSE)
    if (!is.null(rownames(x)) && !is.null(colnames(x)) && !identical(rownames(x), colnames(x))) {
      stop("the rows and columns of 'x' name different languages", call. = FALSE)
    }
    if (nrow(x) != ncol(x)) stop("the matrix 'x' is not square", call. = FALSE)
    storage.mode(x) <- "double"
    return(list(name = label, text = square_csv(as.character(names), x)))
  }
  stop("'x' must be a dist, a square matrix with dimnames, or a file name", call. = FALSE)
}

tree_text <- function(y, label) {
  if (is_path(y)) return(NULL)
  if (is.character(y)) return(list(name = label, text = paste0(trimws(y), "\n", collapse = "")))
  if (inherits(y, "phylo")) return(list(name = label, text = phylo_newick(y)))
  if (inherits(y, "multiPhylo")) {
    tips <- attr(y, "TipLabel")
    text <- vapply(unclass(y), function(t) {
      if (is.null(t$tip.label)) t$tip.label <- tips
      phylo_newick(t)
    }, "")
    return(list(name = label, text = paste(text, collapse = "")))
  }
  stop("'y' must be a phylo, a multiPhylo, Newick text or a file name", call. = FALSE)
}

# A phylo's nodes in the order of its edge matrix, the root first: each
# node's parent (0-based, -1 for the root), label (tips only: internal labels
# are support values the readers drop) and the length of the branch above it.
phylo_newick <- function(phy) {
  ntip <- length(phy$tip.label)
  root <- setdiff(phy$edge[, 1], phy$edge[, 2])
  if (length(root) != 1L) stop("the phylo has no single root", call. = FALSE)
  nodes <- c(root, phy$edge[, 2])
  parent <- c(-1L, match(phy$edge[, 1], nodes) - 1L)
  label <- ifelse(nodes <= ntip, phy$tip.label[pmin(nodes, ntip)], "")
  lengths <- c(if (is.null(phy$root.edge)) NA_real_ else as.double(phy$root.edge),
               if (is.null(phy$edge.length)) rep(NA_real_, nrow(phy$edge))
               else as.double(phy$edge.length))
  newick_text(as.integer(parent), as.character(label), lengths)
}

result_of <- function(r, call, alternative, x, y, in_memory) {
  trees <- as.data.frame(r$trees, stringsAsFactors = FALSE, optional = TRUE)
  null <- as.data.frame(c(list(tree = r$null_tree, permutation = r$null_permutation), r$null),
                        optional = TRUE)
  statistics <- r$statistics
  first <- if (nrow(trees)) trees$tree[1L] else NA
  main <- if ("GAMMA" %in% statistics) "GAMMA" else statistics[1L]
  perm <- if (nrow(null)) null[[main]][null$tree == first] else numeric()
  column <- function(name) if (name %in% names(trees)) trees[[name]][1L] else NA_real_
  pairs <- NULL
  # The scatter of plot(): distances of pairs, when both objects are in R
  # and ape can give the tree's path lengths.
  if (in_memory && inherits(y, c("phylo", "multiPhylo")) && requireNamespace("ape", quietly = TRUE)) {
    pairs <- tryCatch(pair_distances(x, if (inherits(y, "multiPhylo")) y[[1L]] else y),
                      error = function(e) NULL)
  }
  summary <- r$summary
  structure(list(
    call = call,
    gamma = column("GAMMA"), tau = column("TAU"),
    p.gamma = column("p_GAMMA"), p.tau = column("p_TAU"),
    NPR = column("NPR"), NER = column("NER"),
    statistics = statistics, statistic = main,
    languages = r$languages, pairs = r$pairs, pairs.of.pairs = r$pairs_of_pairs,
    permutations = r$permutations, seed = r$seed, alternative = alternative,
    matrix = r$matrix, tree = r$tree, versus = r$versus, version = r$version,
    trees = trees, summary = summary, perm = perm, null = null,
    strata = r$strata,
    by.language = if (!is.null(r$languages_table))
      as.data.frame(r$languages_table, stringsAsFactors = FALSE, optional = TRUE),
    correlogram = if (!is.null(r$correlogram))
      as.data.frame(r$correlogram, stringsAsFactors = FALSE, optional = TRUE),
    distances = pairs), class = "treeagree")
}

pair_distances <- function(x, phy) {
  m <- as.matrix(x)
  t <- ape::cophenetic.phylo(phy)
  names <- intersect(colnames(m), rownames(t))
  m <- m[names, names]
  t <- t[names, names]
  keep <- lower.tri(m)
  data.frame(matrix = m[keep], tree = t[keep])
}
