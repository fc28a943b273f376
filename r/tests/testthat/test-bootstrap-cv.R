# Bootstrap errors, h-block and group cross-validation and the best k, on
# the bundled example, against the figures the program prints for it.

sst_rows <- function(quality, estimator = "weighted mean", cv = NULL) {
  rows <- quality[quality$variable == "SST_August" & quality$estimator == estimator, ]
  if (!is.null(cv)) rows <- rows[rows$cv == cv, ]
  rows
}

test_that("the bootstrap gives the program's sample-specific errors", {
  past <- reconstruct(scaled_modern(), atlantic_env, atlantic_core, k = 5, bootstrap = 1000, threads = 2)
  expect_identical(sprintf("%.6f", unlist(past[1, c("SST_August.weighted_mean_bootstrap", "SST_August.weighted_mean_s1",
                                                  "SST_August.weighted_mean_SEP")])),
                   c("15.676051", "0.421795", "0.719335"))
  expect_identical(names(past)[grep("^SST_August", names(past))],
                   paste0("SST_August.", c("mean", "weighted_mean", "sd", "mean_bootstrap", "mean_s1", "mean_SEP",
                                           "weighted_mean_bootstrap", "weighted_mean_s1", "weighted_mean_SEP")))
  # The figures without the bootstrap are those of a run without it.
  plain <- reconstruct(scaled_modern(), atlantic_env, atlantic_core, k = 5)
  expect_identical(past[names(plain)], plain, ignore_attr = "threshold")
})

test_that("the bootstrap is the same for every thread count and a seed as a number or as digits", {
  modern <- scaled_modern()
  run <- function(threads, seed = 11) {
    list(reconstruct(modern, atlantic_env["SST_August"], atlantic_core, k = 4, bootstrap = 60, seed = seed,
                     threads = threads),
         evaluate(modern, atlantic_env["SST_August"], kmax = 4, bootstrap = 60, seed = seed, threads = threads))
  }
  one <- run(1)
  expect_identical(run(3), one)
  expect_identical(run(2, seed = "11"), one)
  expect_false(identical(run(2, seed = 12)[[1]]$SST_August.mean_bootstrap, one[[1]]$SST_August.mean_bootstrap))
  big <- reconstruct(modern, atlantic_env["SST_August"], atlantic_core, k = 4, bootstrap = 5,
                     seed = "18446744073709551615")
  expect_true(all(is.finite(big$SST_August.mean_SEP)))
})

test_that("the evaluation's bootstrap rows follow each estimator's cross-validation rows", {
  quality <- evaluate(scaled_modern(), atlantic_env["SST_August"], kmax = 3, bootstrap = 50)
  expect_identical(quality$cv, rep(rep(c("loo", "bootstrap"), each = 3), 2))
  expect_identical(quality$k, rep(1:3, 4))
  boot <- quality[quality$cv == "bootstrap", ]
  expect_equal(boot$rmsep, sqrt(boot$s1^2 + boot$s2^2))
  expect_true(all(is.na(quality$s1[quality$cv == "loo"])))
  expect_identical(sum(quality$best), 4L)  # within each scheme and estimator
  expect_null(evaluate(scaled_modern(), atlantic_env["SST_August"], kmax = 3)$s1)
})

test_that("h-block gives the program's table, with the coordinates from env or from coords", {
  modern <- scaled_modern()
  quality <- evaluate(modern, atlantic_env, kmax = 5, cv = "hblock", h = 500)
  rows <- sst_rows(quality)
  expect_identical(unique(rows$cv), "hblock:500")
  expect_identical(sprintf("%.6f", rows$rmsep), c("0.944016", "0.952304", "0.989751", "0.999238", "1.026763"))
  expect_identical(rows$k[rows$best], 1L)
  named <- evaluate(modern, atlantic_env, kmax = 5, cv = "hblock", h = 500, coords = c("Latitude", "Longitude"))
  expect_identical(named, quality)
  apart <- evaluate(modern, atlantic_env["SST_August"], kmax = 5, cv = "hblock", h = 500,
                    coords = atlantic_env[c("Latitude", "Longitude")])
  expect_identical(sst_rows(apart), rows, ignore_attr = "row.names")
  # No two stations share a place: h = 0 leaves out the sample alone.
  loo <- evaluate(modern, atlantic_env["SST_August"], kmax = 5)
  zero <- evaluate(modern, atlantic_env["SST_August"], kmax = 5, cv = "hblock", h = 0,
                   coords = as.matrix(atlantic_env[c("Latitude", "Longitude")]))
  expect_identical(zero[names(zero) != "cv"], loo[names(loo) != "cv"])
})

test_that("samples without coordinates are neither predicted nor analogs, with a warning", {
  env <- atlantic_env
  env$Latitude[c(3, 9)] <- NA
  expect_identical(warnings_of(quality <- evaluate(scaled_modern(), env, kmax = 3, cv = "hblock", h = 100)),
                   "2 modern samples have no coordinates; not used under hblock:100")
  expect_identical(unique(quality$n[quality$variable == "SST_August"]), 58L)
})

test_that("groups leave their samples out together, from a vector or a column of env", {
  modern <- scaled_modern()
  env <- atlantic_env["SST_August"]
  # A group of one sample each is leave-one-out.
  single <- evaluate(modern, env, kmax = 4, cv = "group", group = row.names(modern))
  loo <- evaluate(modern, env, kmax = 4)
  expect_identical(single[names(single) != "cv"], loo[names(loo) != "cv"])
  expect_identical(unique(single$cv), "group:row.names(modern)")

  band <- floor(atlantic_env$Latitude / 5)
  by_vector <- evaluate(modern, env, kmax = 4, cv = "group", group = band)
  expect_true(all(by_vector$rmsep > loo$rmsep))
  with_text <- cbind(env, Band = paste("band", band))
  by_column <- evaluate(modern, with_text, kmax = 4, cv = "group", group = "Band")
  expect_identical(unique(by_column$cv), "group:Band")
  expect_identical(unique(by_column$variable), "SST_August")  # a text column is no climate variable
  expect_identical(by_column[names(by_column) != "cv"], by_vector[names(by_vector) != "cv"])
  # A numeric column stays a climate variable, as in the program; its name
  # is given as the program's command line gives it.
  by_depth <- evaluate(modern, atlantic_env, kmax = 2, cv = "group", group = "Water_Depth")
  expect_identical(unique(by_depth$cv), "group:Water_Depth")
  expect_true("Water_Depth" %in% by_depth$variable)
  # The text "NA" is a group in R (Namibia, North America).
  named <- ifelse(band == band[1], "NA", band)
  expect_identical(warnings_of(got <- evaluate(modern, env, kmax = 4, cv = "group", group = named)), character(0))
  expect_identical(got[names(got) != "cv"], by_vector[names(by_vector) != "cv"])
  # R's NA, an empty text and -999 (as text or number) are none, as in the
  # program's meta files.
  for (none in list(NA, "", "-999", -999)) {
    marked <- band
    marked[1:4] <- none
    expect_identical(warnings_of(evaluate(modern, env, kmax = 4, cv = "group", group = marked)),
                     "4 modern samples have no value of marked; not used under group:marked")
  }
})

test_that("a group never goes by the name of a climate column as the library reads names", {
  modern <- scaled_modern()
  band <- floor(atlantic_env$Latitude / 5)
  sst <- atlantic_env$SST_August
  depth <- atlantic_env$Water_Depth
  want <- evaluate(modern, data.frame(sst, depth), kmax = 3, cv = "group", group = band)
  # A column of text beside a climate column whose name differs in an
  # underscore for a blank, either way round.
  for (names in list(c("a b", "a_b"), c("a_b", "a b"))) {
    env <- data.frame(sst, depth, paste("band", band), row.names = row.names(modern))
    names(env) <- c("SST_August", names)
    got <- evaluate(modern, env, kmax = 3, cv = "group", group = names[2])
    expect_identical(unique(got$cv), paste0("group:", names[2], "'"))
    expect_identical(unique(got$variable), c("SST_August", names[1]))
    expect_identical(got[c("k", "rmsep", "n")], want[c("k", "rmsep", "n")])
  }
  # A vector is named as written.
  a_b <- band
  got <- evaluate(modern, env[1:2], kmax = 3, cv = "group", group = a_b)
  expect_identical(unique(got$cv), "group:a_b'")
  expect_identical(got[c("k", "rmsep", "n")], want[c("k", "rmsep", "n")])
})

test_that("k = \"best\" takes each figure's best k of the evaluation under the scheme", {
  modern <- scaled_modern()
  env <- atlantic_env[c("SST_August", "SST_February")]
  for (scheme in list(list(cv = "loo"), list(cv = "hblock", h = 500, coords = atlantic_env[c("Latitude", "Longitude")]))) {
    quality <- do.call(evaluate, c(list(modern, env, kmax = 8), scheme))
    past <- do.call(reconstruct, c(list(modern, env, atlantic_core, k = "best", kmax = 8), scheme))
    best <- quality[quality$best, ]
    for (variable in names(env)) {
      chosen <- best$k[best$variable == variable]
      expect_identical(unique(past[[paste0(variable, ".mean_k")]]), chosen[1])
      expect_identical(unique(past[[paste0(variable, ".weighted_mean_k")]]), chosen[2])
    }
    mean_k <- past$SST_August.mean_k[1]
    fixed <- reconstruct(modern, env, atlantic_core, k = mean_k)
    expect_identical(past$SST_August.mean, fixed$SST_August.mean)
  }
  expect_identical(unique(reconstruct(modern, env, atlantic_core, k = "best")$SST_August.weighted_mean_k), 9L)
})

test_that("wrong cross-validation, bootstrap and k arguments are clear R errors", {
  modern <- scaled_modern()
  env <- atlantic_env
  expect_error(evaluate(modern, env, cv = "hblock:100"), "cv must be \"loo\", \"hblock\" or \"group\", with the distance as h = 100",
               fixed = TRUE)
  expect_error(evaluate(modern, env, cv = "group:Site"), "with group = \"Site\"", fixed = TRUE)
  expect_error(evaluate(modern, env, cv = c("loo", "hblock")), "cv must be", fixed = TRUE)
  expect_error(evaluate(modern, env, cv = "hblock"), "cv = \"hblock\" needs h, the distance in kilometres", fixed = TRUE)
  expect_error(evaluate(modern, env, cv = "hblock", h = -1), "needs h", fixed = TRUE)
  expect_error(evaluate(modern, env["SST_August"], cv = "hblock", h = 100),
               "cv = \"hblock\" needs coordinates: give coords, or name columns of env[\"SST_August\"] latitude",
               fixed = TRUE)
  expect_error(evaluate(modern, env, cv = "hblock", h = 100, coords = c("Lat", "Longitude")),
               "coords names no column \"Lat\" of env", fixed = TRUE)
  expect_error(evaluate(modern, env, cv = "hblock", h = 100, coords = env[1:10, 1:2]),
               "has 10 rows, but modern has 60 samples", fixed = TRUE)
  expect_error(evaluate(modern, env, cv = "hblock", h = 100, coords = "Latitude"), "coords names two columns",
               fixed = TRUE)
  expect_error(evaluate(modern, env, h = 100), "h and coords are for cv = \"hblock\"", fixed = TRUE)
  expect_error(evaluate(modern, env, cv = "group"), "cv = \"group\" needs group", fixed = TRUE)
  expect_error(evaluate(modern, env, cv = "group", group = "Site"), "group names no column \"Site\" of env",
               fixed = TRUE)
  expect_error(evaluate(modern, env, cv = "group", group = 1:3), "one value per modern sample (60), not 3",
               fixed = TRUE)
  for (shape in list(list(as.list(1:60), "a list"), list(data.frame(g = 1:60), "a data frame"),
                     list(matrix(1:60), "a matrix"))) {
    expect_error(evaluate(modern, env, cv = "group", group = shape[[1]]),
                 paste("be a vector of one value per modern sample, not", shape[[2]]), fixed = TRUE)
  }
  expect_error(evaluate(modern, env, group = "Latitude"), "group is for cv = \"group\"", fixed = TRUE)
  texts <- cbind(env, Site = "a")
  expect_error(evaluate(modern, texts), "texts has columns that are not numeric: Site; a column of text can only be the group",
               fixed = TRUE)
  for (bad in list(-1, 1000001, 2.5, NA, "10")) {
    expect_error(evaluate(modern, env, bootstrap = bad),
                 "bootstrap must be a whole number, the number of cycles, from 0 (none) to 1000000", fixed = TRUE)
  }
  for (bad in list(-1, 2^64, 0.5, "1e3", "18446744073709551616", c(1, 2))) {
    expect_error(reconstruct(modern, env, atlantic_core, bootstrap = 2, seed = bad), "seed must be a whole number",
                 fixed = TRUE)
  }
  expect_error(reconstruct(modern, env, atlantic_core, k = "worst"), "k must be a whole number, 0 or more, or \"best\"",
               fixed = TRUE)
  expect_error(reconstruct(modern, env, atlantic_core, k = "best", kmax = 0), "kmax must be a whole number, 1 or more",
               fixed = TRUE)
})
