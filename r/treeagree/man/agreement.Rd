\name{agreement}
\alias{agreement}
\title{Agreement of a Tree with a Distance Matrix}
\description{
Goodman and Kruskal's gamma and Kendall's tau-a between the distances of a
matrix and the path lengths of a tree over all pairs of language pairs, with
a permutation test, for one tree or every tree of a sample. The run is
\command{treeagree-stats}' own, in process: the numbers are that program's
bit for bit.
}
\usage{
agreement(x, y, permutations = 999,
          alternative = c("greater", "less", "two.sided"),
          seed = NULL, burnin = NULL, thin = NULL,
          tree.index = NULL, tree.name = NULL, prune = FALSE,
          threads = NULL, matrix.format = NULL,
          negative.lengths = c("refuse", "zero"),
          unit.lengths = FALSE, scale.matrix = NULL,
          scale.tree = NULL, method = NULL, control = NULL,
          match.names = c("exact", "ignore.case"),
          missing = c("refuse", "pairwise"), strata = NULL,
          languages = FALSE, correlogram = NULL, keep.null = TRUE)
}
\arguments{
  \item{x}{a \code{dist} with labels, a square matrix with dimnames, or the
    name of a PHYLIP, CSV or NEXUS matrix file.}
  \item{y}{an ape \code{phylo} or \code{multiPhylo}, Newick text (ending in
    \code{;}), or the name of a Newick or NEXUS tree file; or a second
    \code{dist} or matrix, or the name of a matrix file, compared with
    \code{x} in place of a tree. A file is a matrix when it does not begin
    as a Newick tree (\code{(}) or a NEXUS file of trees (a TREES block and
    no DISTANCES block) does, as the tool's readers tell the two.}
  \item{permutations}{the number of permutations (0 for none).}
  \item{alternative}{the direction of the test.}
  \item{seed}{the seed of the permutations (a whole number; the tool's
    default when \code{NULL}).}
  \item{burnin}{trees to pass over: a count, or a percentage as text
    (\code{"25\%"}).}
  \item{thin}{after the burn-in, take every \code{thin}-th tree.}
  \item{tree.index}{tree numbers to take (a vector, or text such as
    \code{"1,5,10-20"}).}
  \item{tree.name}{the name of the NEXUS trees to take.}
  \item{prune}{leave out the languages the tree lacks.}
  \item{threads}{threads counting (all cores when \code{NULL}); the results
    do not depend on it.}
  \item{matrix.format}{\code{"phylip"}, \code{"csv"} or \code{"nexus"} for a
    matrix file; detected when \code{NULL}.}
  \item{negative.lengths}{refuse negative branch lengths, or read them as 0.}
  \item{unit.lengths}{every branch of length 1 (a classification).}
  \item{scale.matrix, scale.tree}{factors applied to the distances or the
    branch lengths.}
  \item{method}{the statistics: any of \code{"gamma"}, \code{"tau.a"} (the
    default pair, treeagree's GAMMA and TAU), \code{"tau.b"},
    \code{"spearman"}, \code{"pearson"}.}
  \item{control}{a third matrix (object or file) held constant: a partial
    test.}
  \item{match.names}{match the languages' names exactly, or ignoring case
    and blanks.}
  \item{missing}{refuse a pair without a distance (\code{NA} on both sides),
    or leave such pairs out of every statistic.}
  \item{strata}{each language's group (a family, a region), within which
    alone the permutations move languages: a named vector or factor
    (\code{c(English = "Germanic", French = "Romance")}), a data frame with
    columns \code{language} and \code{group} (else its first two columns),
    or the name of a strata file (lines \samp{language<TAB>group}).}
  \item{languages}{\code{TRUE}: each language's share of the discordant and
    of the tied pairs of pairs of each tree, as \code{by.language}.}
  \item{correlogram}{\code{K}: the Mantel correlogram of each tree over
    \code{K} classes of its distances, as \code{correlogram}; it needs a
    \code{method} of \code{"tau.b"}, \code{"spearman"} or \code{"pearson"}.}
  \item{keep.null}{keep every permutation's statistics.}
}
\details{
Objects in memory reach the readers as text: a matrix as CSV, a tree as
Newick, each number the shortest decimal that reads back as the same double,
so a value is taken exactly as it is taken from a file holding those
digits (for a tree read by \code{read.tree}, the digits of its file).

Esc or Ctrl-C stops a run within a fraction of a second. Failures are
conditions of class \code{treeagree_data_error} (data that cannot be
compared as it is) or \code{treeagree_usage_error} (an option out of range,
a file that cannot be read), both \code{treeagree_error}, with the tool's
\code{file:line:column:} messages; the tool's warnings are R warnings.
}
\value{
An object of class \code{treeagree}: \code{gamma}, \code{tau},
\code{p.gamma}, \code{p.tau}, \code{NPR} and \code{NER} of the first tree
taken; \code{statistics}, the columns computed; \code{trees}, a data
frame with one row per tree (a column for each statistic and its p-value); \code{summary} over
many trees; \code{perm}, the permutation GAMMAs of the first tree;
\code{null}, every permutation's statistics with the tree's number; and
the run's \code{languages}, \code{pairs.of.pairs}, \code{permutations},
\code{seed}, \code{alternative} and \code{strata} (the name of the strata
file, \code{"<strata>"} for an object in memory, or \code{""}). With
\code{languages = TRUE}, \code{by.language}: a data frame, one row a tree
and language, tree by tree and each tree's languages worst first:
\code{tree} (its number in the file), \code{language}, \code{pairs_of_pairs},
\code{concordant}, \code{discordant}, \code{tied}, \code{share} and
\code{tied_share} (\code{NA} when the tree has no discordant or no tied
pair of pairs). With \code{correlogram}, \code{correlogram}: a data frame,
one row a tree and distance class, tree by tree: \code{tree} (its number
in the file), \code{from}, \code{to}, \code{class_index}, \code{pairs},
\code{tested}, and each statistic with its \code{p_} and \code{p_holm_}
(Holm's correction) columns. See \code{\link{print.treeagree}}.
}
\examples{
d <- as.dist(matrix(c(0, .3, .5, .55, .3, 0, .6, .7, .5, .6, 0, .6, .55, .7, .6, 0),
                    4, dimnames = list(LETTERS[1:4], LETTERS[1:4])))
a <- agreement(d, "((A:1,B:2):0.5,(C:1,D:3):1);", permutations = 99, threads = 1)
a
a$gamma
b <- agreement(d, "((A:1,B:2):0.5,(C:1,D:3):1);", permutations = 99, threads = 1,
               strata = c(A = "x", B = "x", C = "y", D = "y"), languages = TRUE)
b$by.language
}
