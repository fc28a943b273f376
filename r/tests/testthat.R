library(testthat)
library(turvek)

test_check("turvek")
