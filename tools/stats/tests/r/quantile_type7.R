# The 2.5 %, 50 % and 97.5 % quantiles R's default (type 7) gives for each
# line of quantile_vectors.txt (floats written as their shortest exact
# decimals), printed to the last bit; statistics_test.cc holds what this
# printed:
#   Rscript quantile_type7.R > quantile_type7.out
lines <- readLines("quantile_vectors.txt")
cat(sprintf("# %s\n", R.version.string))
for (line in lines) {
  x <- as.numeric(strsplit(line, " ")[[1]])
  q <- quantile(x, c(0.025, 0.5, 0.975), type = 7, names = FALSE)
  cat(sprintf("%d %s\n", length(x), paste(sprintf("%a", q), collapse = " ")))
}
