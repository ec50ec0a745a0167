# agreement() against the treeagree-stats executable on the same files:
# TREEAGREE_STATS names it and TREEAGREE_EXAMPLES the repository (the
# repository's tests set both); the comparisons are identical(), bit for bit.

stats <- Sys.getenv("TREEAGREE_STATS")
root <- Sys.getenv("TREEAGREE_EXAMPLES")
real <- file.path(root, "tools", "prep", "tests", "real")

run_stats <- function(...) {
  null <- tempfile(fileext = ".tsv")
  out <- system2(stats, c(..., "--format", "tsv", "--null", null), stdout = TRUE)
  list(rows = utils::read.delim(text = out, colClasses = c(name = "character")),
       null = utils::read.delim(null, comment.char = "#"))
}

# The TSV and --null texts are the shortest that read back as each float;
# the binding gives the float's value exactly: the double R reads, rounded
# to single precision (writeBin's size = 4) and widened again.
as_float <- function(v) {
  f <- readBin(writeBin(as.double(v), raw(), size = 4), "double", size = 4, n = length(v))
  ifelse(is.na(v), NA_real_, f)
}

expect_same_numbers <- function(a, tool) {
  expect_identical(as.numeric(a$trees$NPR), as.numeric(tool$rows$NPR))
  expect_identical(as.numeric(a$trees$NER), as.numeric(tool$rows$NER))
  expect_identical(a$trees$GAMMA, as_float(tool$rows$GAMMA))
  expect_identical(a$trees$TAU, as_float(tool$rows$TAU))
  expect_identical(a$trees$p_GAMMA, as.numeric(tool$rows$p_GAMMA))
  expect_identical(a$null$GAMMA, as_float(tool$null$GAMMA))
  expect_identical(a$null$TAU, as_float(tool$null$TAU))
  for (k in setdiff(a$statistics, c("GAMMA", "TAU"))) {
    expect_identical(a$trees[[k]], as.numeric(tool$rows[[k]]))
    expect_identical(a$null[[k]], as.numeric(tool$null[[k]]))
  }
}

test_that("files and R objects give the executable's numbers", {
  skip_if(stats == "" || root == "", "TREEAGREE_STATS and TREEAGREE_EXAMPLES not set")
  skip_if_not_installed("ape")
  m <- file.path(real, "woodmouse.csv")
  t <- file.path(real, "woodmouse_upgma.nwk")
  tool <- run_stats("-m", m, "-t", t, "-p", "99", "--seed", "3")
  expect_same_numbers(agreement(m, t, permutations = 99, seed = 3), tool)

  d <- as.dist(as.matrix(utils::read.csv(m, row.names = 1, check.names = FALSE)))
  phy <- ape::read.tree(t)
  expect_same_numbers(agreement(d, phy, permutations = 99, seed = 3), tool)
  expect_same_numbers(agreement(as.matrix(d), phy, permutations = 99, seed = 3), tool)

  # A tree computed in R, written by write.tree: its lengths rounded to the
  # ten digits write.tree keeps, so the phylo and its file hold one decimal.
  nj <- ape::nj(d)
  nj$edge.length <- signif(pmax(nj$edge.length, 0), 10)
  file <- tempfile(fileext = ".nwk")
  ape::write.tree(nj, file)
  tool <- run_stats("-m", m, "-t", file, "-p", "49")
  expect_same_numbers(agreement(d, nj, permutations = 49), tool)

  tool <- run_stats("-m", m, "-t", t, "-p", "19", "--method", "gamma,tau-a,tau-b,pearson")
  a <- agreement(d, phy, permutations = 19, method = c("gamma", "tau.a", "tau.b", "pearson"))
  expect_identical(a$statistics, c("GAMMA", "TAU", "TAU_B", "PEARSON"))
  expect_same_numbers(a, tool)

  # A second matrix in place of the tree.
  second <- file.path(real, "woodmouse_csv2.csv")
  tool <- run_stats("-m", m, "--versus", second, "-p", "19")
  d2 <- as.dist(as.matrix(utils::read.csv2(second, row.names = 1, check.names = FALSE)))
  expect_same_numbers(agreement(d, d2, permutations = 19), tool)

  boot <- file.path(real, "woodmouse_boot.nwk")
  tool <- run_stats("-m", m, "-t", boot, "-p", "19", "--alternative", "two-sided")
  a <- agreement(d, ape::read.tree(boot), permutations = 19, alternative = "two.sided")
  expect_same_numbers(a, tool)
  expect_equal(nrow(as.data.frame(a)), 4)
})

test_that("a matrix file in the tree's place is compared as a second matrix", {
  skip_if(stats == "" || root == "", "TREEAGREE_STATS and TREEAGREE_EXAMPLES not set")
  m <- file.path(real, "woodmouse.csv")
  second <- file.path(real, "woodmouse_csv2.csv")
  tool <- run_stats("-m", m, "--versus", second, "-p", "19")
  a <- agreement(m, second, permutations = 19)
  expect_same_numbers(a, tool)
  expect_identical(a$versus, second)
  # A tree file stays one, Newick or NEXUS.
  expect_identical(agreement(m, file.path(real, "woodmouse_upgma.nwk"), permutations = 0)$versus, "")
  nexus <- file.path(root, "tools", "stats", "tests", "cases", "nexus-many-trees-json")
  expect_identical(agreement(file.path(nexus, "m.csv"), file.path(nexus, "posterior.nex"),
                             permutations = 0)$versus, "")
})

test_that("strata as a named vector, a factor, a data.frame or a file are the tool's", {
  skip_if(stats == "" || root == "", "TREEAGREE_STATS and TREEAGREE_EXAMPLES not set")
  m <- file.path(real, "woodmouse.csv")
  t <- file.path(real, "woodmouse_upgma.nwk")
  languages <- colnames(utils::read.csv(m, row.names = 1, check.names = FALSE))
  groups <- ifelse(seq_along(languages) %% 3 == 1, "south", "north")
  file <- tempfile(fileext = ".tsv")
  writeLines(paste(languages, groups, sep = "\t"), file)
  tool <- run_stats("-m", m, "-t", t, "-p", "49", "--seed", "7", "--strata", file)
  given <- list(stats::setNames(groups, languages),
                stats::setNames(factor(groups), languages),
                data.frame(group = groups, language = languages),
                file)
  for (strata in given) {
    a <- suppressWarnings(agreement(m, t, permutations = 49, seed = 7, strata = strata))
    expect_same_numbers(a, tool)
  }
  expect_output(print(a), "Permutation: within the groups of")
  free <- suppressWarnings(agreement(m, t, permutations = 49, seed = 7))
  expect_false(identical(free$null$GAMMA, a$null$GAMMA))
  expect_error(agreement(m, t, strata = c(No305 = "a")), class = "treeagree_data_error")
  expect_error(agreement(m, t, strata = groups), "named vector")
})

test_that("the per-language table and the correlogram are the tool's JSON", {
  skip_if(stats == "" || root == "", "TREEAGREE_STATS and TREEAGREE_EXAMPLES not set")
  skip_if_not_installed("jsonlite")
  m <- file.path(real, "woodmouse.csv")
  t <- file.path(real, "woodmouse_upgma.nwk")
  out <- system2(stats, c("-m", m, "-t", t, "-p", "19", "--seed", "2", "--method",
                          "gamma,spearman", "--correlogram", "4", "--languages",
                          tempfile(fileext = ".tsv"), "--format", "json"),
                 stdout = TRUE, stderr = FALSE)
  doc <- jsonlite::fromJSON(paste(out, collapse = "\n"))
  a <- suppressWarnings(agreement(m, t, permutations = 19, seed = 2,
                                  method = c("gamma", "spearman"), correlogram = 4,
                                  languages = TRUE))
  tool <- doc$trees$by_language[[1]]
  expect_identical(names(a$by.language), c("tree", names(tool)))
  expect_identical(a$by.language$tree, rep(as.numeric(doc$trees$index), nrow(tool)))
  expect_identical(a$by.language$language, tool$language)
  for (k in setdiff(names(tool), "language")) {
    expect_identical(a$by.language[[k]], as.numeric(tool[[k]]), label = k)
  }
  classes <- doc$trees$correlogram[[1]]
  expect_identical(names(a$correlogram), c("tree", names(classes)))
  expect_identical(a$correlogram$tested, classes$tested)
  for (k in setdiff(names(classes), "tested")) {
    expect_identical(a$correlogram[[k]], as.numeric(classes[[k]]), label = k)
  }
  # Every tree of a sample, against the tool's TSV: a row a tree and class.
  sample <- file.path(root, "tools", "stats", "tests", "cases", "nexus-many-trees-json")
  args <- c("-m", file.path(sample, "m.csv"), "-t", file.path(sample, "posterior.nex"))
  tsv <- utils::read.delim(text = system2(stats, c(args, "-p", "19", "--method", "spearman",
                                                   "--correlogram", "3", "--format", "tsv"),
                                          stdout = TRUE))
  b <- suppressWarnings(agreement(file.path(sample, "m.csv"), file.path(sample, "posterior.nex"),
                                  permutations = 19, method = "spearman", correlogram = 3))
  expect_gt(length(unique(tsv$tree)), 1)
  for (k in c("tree", "from", "to", "class_index", "pairs", "tested")) {
    expect_identical(b$correlogram[[k]], if (k == "tested") tsv[[k]] else as.numeric(tsv[[k]]),
                     label = k)
  }
  for (k in c("", "p_", "p_holm_")) {
    expect_identical(b$correlogram[[paste0(k, "SPEARMAN")]],
                     as.numeric(tsv[[paste0(k, "class_SPEARMAN")]]), label = k)
  }
  plain <- suppressWarnings(agreement(m, t, permutations = 0))
  expect_null(plain$by.language)
  expect_null(plain$correlogram)
})

test_that("the result prints, summarises and plots", {
  d <- as.dist(matrix(c(0, .3, .5, .55, .3, 0, .6, .7, .5, .6, 0, .6, .55, .7, .6, 0), 4,
                      dimnames = list(LETTERS[1:4], LETTERS[1:4])))
  a <- agreement(d, "((A:1.0,B:2.0e0):0.5,(C:1.0,D:3.0):1.0);", permutations = 99)
  expect_s3_class(a, "treeagree")
  expect_identical(c(a$NPR, a$NER), c(14, 2))
  expect_length(a$perm, 99)
  expect_output(print(a), "Goodman and Kruskal's gamma: 0.7143")
  expect_output(print(summary(a)), "99 permutations")
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(a))
})

test_that("errors are conditions with the tool's messages, warnings are warnings", {
  d <- as.dist(matrix(c(0, .3, .5, .3, 0, .6, .5, .6, 0), 3,
                      dimnames = list(LETTERS[1:3], LETTERS[1:3])))
  e <- tryCatch(agreement(d, "((A:1,B:2):1,E:1);", permutations = 0), error = identity)
  expect_s3_class(e, "treeagree_data_error")
  expect_match(conditionMessage(e), "y:1:[0-9]+: error: the leaf 'E' has no row")
  expect_error(agreement(d, "/nonexistent/t.nwk"), class = "treeagree_usage_error")
  expect_error(agreement(d, "((A:1,B:2):1,C:1);", permutations = -1),
               class = "treeagree_usage_error")
  gappy <- d
  gappy[2] <- NA
  expect_error(agreement(gappy, "((A:1,B:2):1,C:1);", permutations = 0),
               class = "treeagree_data_error")
  expect_warning(agreement(gappy, "((A:1,B:2):1,C:1);", permutations = 0, missing = "pairwise"))
  m <- as.matrix(d)
  m[1, 2] <- 0.4
  expect_warning(agreement(m, "((A:1,B:2):1,C:1);", permutations = 0))
})

test_that("an interrupt stops a long run and returns to the prompt", {
  skip_on_cran()
  skip_if_not_installed("processx")
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "library(treeagree)",
    "set.seed(1); n <- 120",
    "p <- matrix(runif(2 * n), n); rownames(p) <- paste0('L', 1:n)",
    "tr <- paste0(strrep('(', n - 1), 'L1:1', paste0(',L', 2:n, ':', (2:n) %% 7 + 1, '):1', collapse = ''), ';')",
    "cat('counting\\n')",
    # Ten million permutations would take hours: only the interrupt ends it.
    "r <- tryCatch(agreement(dist(p), tr, permutations = 1e7, threads = 2),",
    "              interrupt = function(e) 'interrupted')",
    "cat(r, '\\n')"), script)
  p <- processx::process$new(file.path(R.home("bin"), "Rscript"), script, stdout = "|",
                             env = c("current", R_LIBS = paste(.libPaths(), collapse = ":")))
  on.exit(p$kill())
  # Waits (at most a minute, against a hang) until the run has begun.
  out <- character()
  deadline <- Sys.time() + 60
  while (!any(grepl("counting", out)) && p$is_alive() && Sys.time() < deadline) {
    p$poll_io(1000)
    out <- c(out, p$read_output_lines())
  }
  expect_true(any(grepl("counting", out)))
  Sys.sleep(1)
  p$interrupt()
  p$wait(60000)
  expect_match(paste(p$read_all_output_lines(), collapse = "\n"), "interrupted")
})
