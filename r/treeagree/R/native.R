# The native routines (src/bind.cpp).
shortest_decimal <- function(value) .Call(treeagree_shortest_decimal, value)
dist_csv <- function(names, lower) .Call(treeagree_dist_csv, names, lower)
square_csv <- function(names, matrix) .Call(treeagree_square_csv, names, matrix)
newick_text <- function(parent, label, length) .Call(treeagree_newick, parent, label, length)
strata_text <- function(languages, groups) .Call(treeagree_strata_text, languages, groups)
holds_matrix <- function(path) .Call(treeagree_holds_matrix, path)
run_stats <- function(args, texts, names, keep_null, keep_languages) {
  .Call(treeagree_run, args, texts, names, keep_null, keep_languages)
}
