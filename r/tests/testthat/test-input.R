# Tables as R holds them, and the mistakes users make.

test_that("taxa are matched by name as the program matches them", {
  modern <- scaled_modern()
  fossil <- atlantic_core
  names(fossil) <- gsub(" ", "_", names(fossil))
  expect_identical(analogs(modern, fossil, k = 3), analogs(modern, atlantic_core, k = 3))
  names(fossil)[2] <- "Unknown_taxon"
  expect_identical(warnings_of(analogs(modern, fossil, k = 3)),
                   c("data from modern contains variable \"Turborotalita quinqueloba\" not found in fossil",
                     "data from fossil contains variable \"Unknown taxon\" not found in modern"))
  other <- atlantic_core
  names(other) <- paste0("x", seq_along(other))
  expect_error(quiet(analogs(modern, other)), "data from other and modern have no variable in common", fixed = TRUE)
  dotted <- atlantic_core
  names(dotted) <- make.names(names(dotted))
  expect_error(quiet(analogs(modern, dotted)), "turn blanks into dots unless given check.names = FALSE", fixed = TRUE)
})

test_that("NA is the missing value, as -999 is in a data file", {
  data <- with_gaps()
  with_mark <- data$modern
  with_mark[is.na(with_mark)] <- -999
  expect_identical(quiet(analogs(with_mark, data$fossil, k = 5)), quiet(analogs(data$modern, data$fossil, k = 5)))
})

test_that("matrices and data frames give the same analogs", {
  modern <- scaled_modern()
  expect_identical(analogs(as.matrix(modern), as.matrix(atlantic_core), k = 2), analogs(modern, atlantic_core, k = 2))
  unnamed <- as.matrix(atlantic_core)
  rownames(unnamed) <- NULL
  expect_identical(analogs(modern, unnamed, k = 1)$fossil[1:2], c("1", "2"))
})

test_that("measures are found as the program finds them, and a wrong name lists them all", {
  modern <- scaled_modern()
  expect_identical(analogs(modern, atlantic_core, "MANH", k = 2), analogs(modern, atlantic_core, "manhattan", k = 2))
  expect_error(analogs(modern, atlantic_core, "chord"),
               "unknown distance measure \"chord\" (analogue's \"chord\" is the square root of", fixed = TRUE)
  expect_error(analogs(modern, atlantic_core, "nope"),
               "the measures are manhattan, euclidean, squared_euclidean, canberra, squared_chord", fixed = TRUE)
})

test_that("bad input is a clear R error", {
  modern <- scaled_modern()
  text <- atlantic_core
  text$Note <- "a"
  expect_error(analogs(modern, text), "text has columns that are not numeric: Note", fixed = TRUE)
  expect_error(analogs(modern[0, ], atlantic_core), "has no samples", fixed = TRUE)
  expect_error(analogs(modern[, 0], atlantic_core), "has no taxa", fixed = TRUE)
  expect_error(analogs(modern, atlantic_core, k = -1), "k must be a whole number, 0 or more", fixed = TRUE)
  expect_error(analogs(modern, atlantic_core, k = 1.5), "k must be a whole number", fixed = TRUE)
  expect_error(analogs(modern, atlantic_core, threads = NA), "threads must be a whole number", fixed = TRUE)
  expect_error(threshold(modern, threads = 5000), "threads must be a whole number, from 0 (every hardware thread) to 1024",
               fixed = TRUE)
  expect_error(analogs(modern, "core.txt"), "is neither a data frame nor a numeric matrix", fixed = TRUE)
  expect_error(analogs(modern, as.matrix(text)), "is a character matrix", fixed = TRUE)
  infinite <- atlantic_core
  infinite[3, 2] <- Inf
  expect_error(analogs(modern, infinite), "infinite holds an infinite value (sample K12-025", fixed = TRUE)
  expect_error(reconstruct(modern, atlantic_env[-1, ], atlantic_core), "has 59 rows, but modern has 60 samples",
               fixed = TRUE)
  shuffled <- atlantic_env[60:1, ]
  expect_error(reconstruct(modern, shuffled, atlantic_core), "the row names of shuffled are not the sample names",
               fixed = TRUE)
  expect_error(threshold(modern, quantile = 2), "quantile must be a number from 0 to 1", fixed = TRUE)
  expect_error(evaluate(modern, atlantic_env, cv = "kfold"), "cv must be \"loo\", \"hblock\" or \"group\"",
               fixed = TRUE)
  expect_error(run_description(file.path(tempdir(), "none.run")), "could not open", ignore.case = TRUE)
})

test_that("k beyond the modern samples and k of 0", {
  modern <- scaled_modern()[1:3, ]
  expect_length(warnings_of(found <- analogs(modern, atlantic_core, k = 5)), 1)
  expect_equal(nrow(found), 3 * nrow(atlantic_core))
  expect_equal(nrow(analogs(modern, atlantic_core, k = 0)), 0)
})

test_that("a climate variable may be a vector, and every variable without a number is left out", {
  modern <- scaled_modern()
  env <- atlantic_env
  env$Empty <- NA_real_
  past <- reconstruct(modern, env, atlantic_core, k = 3)
  expect_false(any(startsWith(names(past), "Empty")))
  sst <- atlantic_env$SST_August
  from_vector <- reconstruct(modern, sst, atlantic_core, k = 3)
  expect_identical(from_vector$sst.mean, past$SST_August.mean)
})

test_that("climate columns are taken by their names, Al and all among them", {
  modern <- scaled_modern()
  chem <- data.frame(pH = atlantic_env$SST_August / 4, Al = atlantic_env$SST_February * 3,
                     row.names = row.names(modern))
  band <- floor(atlantic_env$Latitude / 5)
  past <- reconstruct(modern, chem, atlantic_core, k = 3, cv = "group", group = band)
  expect_identical(names(past)[-(1:4)], c("pH.mean", "pH.weighted_mean", "pH.sd", "Al.mean", "Al.weighted_mean",
                                          "Al.sd"))
  names(chem) <- c("all", "a")
  quality <- evaluate(modern, chem, kmax = 2, cv = "hblock", h = 500, coords = atlantic_env[c("Latitude", "Longitude")])
  expect_identical(unique(quality$variable), c("all", "a"))
})

test_that("a run description with fossil samples but no modern one ends with the program's error", {
  old <- setwd(system.file("extdata", package = "turvek"))
  on.exit(setwd(old))
  empty <- tempfile(fileext = ".txt")
  file.create(empty)
  none <- file.path(tempdir(), "none.txt")
  for (case in list(list(modern = none, fossil = "core.txt", error = TRUE),
                    list(modern = empty, fossil = "core.txt", error = TRUE),
                    list(modern = none, fossil = none, error = FALSE))) {
    run <- tempfile(fileext = ".run")
    writeLines(c(sprintf("basis { data %s }", case$modern), sprintf("sample { data %s }", case$fossil)), run)
    if (case$error) {
      expect_error(quiet(run_description(run, threads = 1)),
                   "^no modern samples to compare with: every modern data base is empty or could not be read$")
    } else {
      expect_identical(nrow(quiet(run_description(run, threads = 1))), 0L)  # nothing to compare, as in the program
    }
  }
})

test_that("names that the library cleans alike are two columns of the same name", {
  env <- atlantic_env[c("SST_August", "SST_February")]
  names(env) <- c("SST", "SST\t")
  expect_error(reconstruct(scaled_modern(), env, atlantic_core, k = 3), "env has two columns of the same name",
               fixed = TRUE)
  modern <- scaled_modern()
  names(modern)[2] <- gsub(" ", "_", names(modern)[1])
  expect_error(analogs(modern, atlantic_core, k = 3),
               sprintf("modern has two columns of the same name: %s", names(scaled_modern())[1]), fixed = TRUE)
})

test_that("samples without any value are said as R warnings", {
  gaps <- atlantic_core
  gaps[1, ] <- NA
  expect_identical(warnings_of(analogs(scaled_modern(), gaps, k = 1)),
                   "1 samples of gaps have no value; the first is \"K12-005\"")
})

test_that("kmax beyond the other modern samples is cut with a warning", {
  few <- scaled_modern()[1:6, ]
  env <- atlantic_env[1:6, "SST_August", drop = FALSE]
  expect_identical(warnings_of(quality <- evaluate(few, env, kmax = 10)),
                   "10 analogs asked for, but only 5 other modern samples; using 5")
  expect_identical(max(quality$k), 5L)
  expect_identical(quality, suppressWarnings(evaluate(few, env, kmax = 5)))
})
