# The measures against base R on small matrices without missing values.

small <- function() {
  set.seed(7)
  modern <- matrix(round(runif(40, 0, 30), 1), nrow = 8,
                   dimnames = list(paste0("m", 1:8), c("a", "b", "c", "d", "e")))
  fossil <- matrix(round(runif(15, 0, 30), 1), nrow = 3, dimnames = list(paste0("f", 1:3), colnames(modern)))
  list(modern = modern, fossil = fossil)
}

# The distance of every fossil and modern pair from a ranking of them all.
pair_distances <- function(found, data) {
  d <- matrix(NA_real_, nrow(data$fossil), nrow(data$modern), dimnames = list(rownames(data$fossil),
                                                                              rownames(data$modern)))
  d[cbind(found$fossil, found$analog)] <- found$distance
  d
}

test_that("distances agree with dist, cor and the formulas", {
  data <- small()
  both <- rbind(data$fossil, data$modern)
  fossil_rows <- seq_len(nrow(data$fossil))
  from_dist <- function(method) as.matrix(dist(both, method = method))[fossil_rows, -fossil_rows]
  measure <- function(name) pair_distances(analogs(data$modern, data$fossil, name, k = 8, threads = 1), data)
  expect_equal(measure("euclidean"), from_dist("euclidean"), tolerance = 1e-13)
  expect_equal(measure("manhattan"), from_dist("manhattan"), tolerance = 1e-13)
  expect_equal(measure("squared_euclidean"), from_dist("euclidean")^2, tolerance = 1e-13)
  expect_equal(measure("correlation"), cor(t(data$fossil), t(data$modern)), tolerance = 1e-13)
  chord <- outer(fossil_rows, seq_len(nrow(data$modern)), Vectorize(function(f, m) {
    sum((sqrt(data$fossil[f, ]) - sqrt(data$modern[m, ]))^2)
  }))
  expect_equal(measure("squared_chord"), chord, tolerance = 1e-13, ignore_attr = TRUE)
})

test_that("the threshold is R's quantile of the modern pair distances", {
  data <- small()
  pairs <- as.vector(dist(data$modern))
  for (q in c(0, 0.05, 0.5, 1)) {
    expect_equal(as.vector(threshold(data$modern, "euclidean", quantile = q, threads = 1)),
                 unname(quantile(pairs, q)), tolerance = 1e-14)
  }
  expect_identical(attr(threshold(data$modern, "euclidean"), "pairs"), 28)
})
