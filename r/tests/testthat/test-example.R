# The bundled example gives the figures of the program's report,
# reconstruction and evaluation tables (as printed there, to six decimals).

test_that("the analogs of the example are the report's", {
  best <- analogs(scaled_modern(), atlantic_core, k = 5, threads = 2)
  expect_equal(nrow(best), 125)
  first <- best[best$fossil == "K12-005", ]
  expect_identical(first$analog, c("M032", "M031", "M030", "M035", "M033"))
  expect_identical(first$rank, 1:5)
  expect_identical(sprintf("%.6f", first$distance), c("1.808909", "3.524600", "3.998023", "7.545514", "7.587017"))
})

test_that("run_description runs the example as the program does", {
  old <- setwd(system.file("extdata", package = "turvek"))
  on.exit(setwd(old))
  report <- run_description("example.run", threads = 2)
  expect_identical(names(report), c("Sample ID", "Rank", "Analog ID", "Distance", "Latitude", "Longitude",
                                    "SST August", "SST February"))
  expect_identical(report$Rank[1:6], c(0L, 1L, 2L, 3L, 4L, 0L))
  expect_identical(report[["Analog ID"]][6:10], c("M029", "M030", "M032", "M031", "M028"))
  expect_identical(sprintf("%.6f", report$Distance[6]), "4.218221")
  expect_identical(report[["SST August"]][1:5], c(16.5, 14.8, 15.6, 14.9, 14.9))
})

test_that("reconstruction, threshold and evaluation of the example", {
  modern <- scaled_modern()
  past <- reconstruct(modern, atlantic_env, atlantic_core, k = 5, threads = 2)
  expect_identical(attr(past, "threshold")$pairs, 1770)
  expect_identical(sprintf("%.6f", attr(past, "threshold")$value), "4.967106")
  expect_identical(past$sample[1:3], c("K12-005", "K12-015", "K12-025"))
  expect_identical(past$no_close_analog[1:3], c(FALSE, FALSE, TRUE))
  expect_identical(past$sample[past$no_close_analog], c("K12-025", "K12-095", "K12-115", "K12-125"))
  expect_identical(sprintf("%.6f", unlist(past[1, c("SST_August.mean", "SST_August.weighted_mean",
                                                  "SST_August.sd")])),
                   c("15.340000", "15.663308", "0.723187"))
  expect_identical(sprintf("%.6f", as.vector(threshold(modern))), "4.967106")

  quality <- evaluate(modern, atlantic_env["SST_August"], kmax = 5, threads = 2)
  expect_identical(unique(quality$variable), "SST_August")
  expect_identical(sprintf("%.6f", quality$rmsep[1:3]), c("0.674660", "0.619946", "0.624070"))
  expect_identical(quality$k[quality$best], c(2L, 3L))
  expect_identical(quality$estimator[quality$best], c("mean", "weighted mean"))
})
