library(testthat)
library(treeagree)
test_check("treeagree")
