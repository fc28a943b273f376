# The kernels of every instruction set this machine runs give the reference
# measures' doubles, bit for bit, and the same order; on every thread count.

test_that("every measure's kernels give the reference measures' distances bit for bit", {
  data <- with_gaps()
  sets <- .Call(turvek:::C_turvek_instruction_sets)
  expect_true("baseline" %in% sets)
  k <- nrow(data$modern)
  for (measure in turvek_measures()$name) {
    reference <- quiet(turvek:::search_analogs(data$modern, data$fossil, measure, k, 1, "reference", "m", "f"))
    expect_equal(nrow(reference), k * nrow(data$fossil))
    for (set in sets) {
      fast <- quiet(turvek:::search_analogs(data$modern, data$fossil, measure, k, 2, set, "m", "f"))
      expect_identical(fast, reference, label = paste(measure, set))
    }
  }
})

test_that("the analogs are the same on every thread count", {
  data <- with_gaps()
  one <- quiet(analogs(data$modern, data$fossil, measure = "canberra", k = 7, threads = 1))
  for (threads in c(2, 3, 0)) {
    expect_identical(quiet(analogs(data$modern, data$fossil, measure = "canberra", k = 7, threads = threads)), one)
  }
  modern <- scaled_modern()
  first <- reconstruct(modern, atlantic_env, atlantic_core, k = 4, threads = 1)
  expect_identical(reconstruct(modern, atlantic_env, atlantic_core, k = 4, threads = 3), first)
  expect_identical(evaluate(modern, atlantic_env, kmax = 4, threads = 3),
                   evaluate(modern, atlantic_env, kmax = 4, threads = 1))
})
