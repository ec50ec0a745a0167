\name{print.treeagree}
\alias{print.treeagree}
\alias{summary.treeagree}
\alias{print.summary.treeagree}
\alias{as.data.frame.treeagree}
\alias{plot.treeagree}
\title{Methods for the Result of agreement()}
\description{
\code{print} shows the statistics, their significance and the upper
quantiles of the permutations, as \code{vegan::mantel} does, and whether
they were free or within the groups of \code{strata};
\code{summary} and \code{as.data.frame} give one row per tree;
\code{plot} draws matrix distance against tree distance for every pair
(when both were R objects and ape is installed) and the histogram of the
permutation GAMMAs, or of GAMMA over many trees.
}
\usage{
\method{print}{treeagree}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{summary}{treeagree}(object, \dots)
\method{print}{summary.treeagree}(x, \dots)
\method{as.data.frame}{treeagree}(x, row.names = NULL, optional = FALSE, \dots)
\method{plot}{treeagree}(x, \dots)
}
\arguments{
  \item{x, object}{the result of \code{\link{agreement}}.}
  \item{digits}{digits of the quantiles.}
  \item{row.names, optional}{as for \code{as.data.frame}.}
  \item{\dots}{passed on to \code{plot} for the scatter.}
}
\value{\code{as.data.frame}: tree, name, languages, NPR, NER, GAMMA, TAU,
p_GAMMA, p_TAU, one row per tree.}
\examples{
d <- as.dist(matrix(c(0, .3, .5, .55, .3, 0, .6, .7, .5, .6, 0, .6, .55, .7, .6, 0),
                    4, dimnames = list(LETTERS[1:4], LETTERS[1:4])))
a <- agreement(d, "((A:1,B:2):0.5,(C:1,D:3):1);", permutations = 99, threads = 1)
summary(a)
as.data.frame(a)
plot(a)
}
