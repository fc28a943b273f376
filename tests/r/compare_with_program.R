# The R functions give the command-line program's results. For the bundled
# example and, where the folder of real data sets is there, for three of
# them: the tables are written from R as tab files whose numbers read back
# as the doubles R holds (17 significant digits), the program runs on them
# with --reconstruct and --evaluate, and its report, reconstruction,
# evaluation and threshold are compared with analogs(), reconstruct(),
# evaluate() and threshold(): names and ranks exactly, figures in the
# program's "%.6f". Then the same with the bootstrap (a fixed seed), under
# h-block with the best k, and leaving groups out.
#   Rscript compare_with_program.R TURVEK EXAMPLES [DATA]
library(turvek)

arguments <- commandArgs(trailingOnly = TRUE)
program <- normalizePath(arguments[1])
examples <- arguments[2]
data <- if (length(arguments) > 2) arguments[3] else ""
failures <- 0

check <- function(ok, what) {
  if (!isTRUE(ok)) {
    failures <<- failures + 1
    cat("FAIL:", what, "\n")
  }
}

# A figure as the program prints it: "%.6f", an empty field for NaN.
six <- function(x) ifelse(is.na(x), "", sprintf("%.6f", x))

write_tab <- function(x, path, first) {
  text <- vapply(x, function(column) {
    if (is.numeric(column)) ifelse(is.na(column), "-999", sprintf("%.17g", column))
    else ifelse(is.na(column), "-999", as.character(column))
  }, character(nrow(x)))
  text <- matrix(text, nrow = nrow(x))
  lines <- c(paste(c(first, names(x)), collapse = "\t"),
             apply(cbind(row.names(x), text), 1, paste, collapse = "\t"))
  writeLines(lines, path)
}

read_text_table <- function(path) {
  read.delim(path, check.names = FALSE, quote = "", colClasses = "character", na.strings = character(),
             blank.lines.skip = TRUE)
}

# The program on tables written from R, in a folder of its own, with the
# report's meta names (all, or the names given) and further options.
run_program <- function(name, modern, meta, fossil, measure, k, options, report_meta = "all") {
  work <- tempfile(paste0("compare-", name, "-"))
  dir.create(work)
  write_tab(modern, file.path(work, "modern.txt"), "Sample")
  write_tab(meta, file.path(work, "modern_meta.txt"), "Sample")
  write_tab(fossil, file.path(work, "fossil.txt"), "Sample")
  writeLines(c("basis { data modern.txt meta modern_meta.txt }", "sample { data fossil.txt }",
               paste("distance", measure), "report {", "  name report.txt", paste("  closest", k),
               paste("  meta", gsub(" ", "_", report_meta)), "}"), file.path(work, "compare.run"))
  old <- setwd(work)
  on.exit(setwd(old))
  printed <- system2(program, c("--quiet", "--threads", "3", "--reconstruct", "reconstruction.txt", "--evaluate",
                                "evaluation.txt", options, "compare.run"), stdout = TRUE)
  check(is.null(attr(printed, "status")), paste(name, ": the program ran"))
  list(folder = work, printed = printed, reconstruction = read_text_table("reconstruction.txt"),
       evaluation = read_text_table("evaluation.txt"))
}

# Every column of the program's reconstruction table against reconstruct()'s
# (V mean, V mean k, ..., V weighted mean SEP against V.mean, V.mean_k, ...,
# V.weighted_mean_SEP), and no column left over on either side.
compare_reconstruction <- function(what, table, past, variables) {
  check(identical(table[["Sample ID"]], past$sample), what("reconstruction samples"))
  check(identical(table$Analogs, as.character(past$analogs)), what("analogs used"))
  check(identical(table[["Minimum distance"]], six(past$minimum_distance)), what("minimum distances"))
  check(identical(table[["No close analog"]], ifelse(past$no_close_analog, "yes", "no")), what("no close analog"))
  compared <- 4
  for (variable in variables) {
    label <- paste0(gsub("_", " ", variable), " ")
    for (column in names(table)[startsWith(names(table), label)]) {
      figure <- past[[paste0(variable, ".", gsub(" ", "_", substring(column, nchar(label) + 1)))]]
      text <- if (endsWith(column, " k")) as.character(figure) else six(figure)
      check(identical(table[[column]], text), what(column))
      compared <- compared + 1
    }
  }
  check(compared == ncol(table) && ncol(past) == ncol(table), what("the reconstruction's columns"))
}

compare_evaluation <- function(what, table, quality, bootstrap = FALSE) {
  check(identical(table$Variable, gsub("_", " ", quality$variable)), what("evaluation variables"))
  check(identical(table$Estimator, quality$estimator), what("estimators"))
  schemes <- if (is.null(table[["Cross-validation"]])) rep("loo", nrow(table)) else table[["Cross-validation"]]
  check(identical(schemes, quality$cv), what("cross-validation"))
  check(identical(table$k, as.character(quality$k)), what("evaluation k"))
  check(identical(table$RMSEP, six(quality$rmsep)), what("RMSEP"))
  check(identical(table[["R squared"]], six(quality$r_squared)), what("R squared"))
  check(identical(table[["Mean bias"]], six(quality$mean_bias)), what("mean bias"))
  check(identical(table[["Maximum bias"]], six(quality$maximum_bias)), what("maximum bias"))
  check(identical(table$n, as.character(quality$n)), what("n"))
  check(identical(table[["Best k"]], ifelse(quality$best, "yes", "no")), what("best k"))
  if (bootstrap) {
    check(identical(table$s1, six(quality$s1)) && identical(table$s2, six(quality$s2)), what("s1 and s2"))
  } else {
    check(is.null(quality$s1) && is.null(table$s1), what("no s1 and s2 without the bootstrap"))
  }
}

compare <- function(name, modern, env, fossil, measure, k) {
  run <- run_program(name, modern, env, fossil, measure, k, character())
  what <- function(part) paste0(name, ": ", part)

  found <- suppressWarnings(analogs(modern, fossil, measure = measure, k = k))
  report <- read_text_table(file.path(run$folder, "report.txt"))
  check(identical(report[["Sample ID"]], found$fossil), what("report samples"))
  check(identical(as.integer(report$Rank), found$rank - 1L), what("report ranks"))
  check(identical(report[["Analog ID"]], found$analog), what("report analogs"))
  check(identical(report$Distance, six(found$distance)), what("report distances"))
  old <- setwd(run$folder)
  from_file <- suppressWarnings(run_description("compare.run", threads = 2))
  setwd(old)
  check(identical(from_file$Distance, found$distance), what("run_description distances"))

  limit <- suppressWarnings(threshold(modern, measure = measure))
  line <- grep("^Analog threshold: ", run$printed, value = TRUE)
  check(identical(sub("^Analog threshold: ([^ ]*) .*", "\\1", line), six(as.vector(limit))), what("threshold"))

  past <- suppressWarnings(reconstruct(modern, env, fossil, k = k, measure = measure))
  compare_reconstruction(what, run$reconstruction, past, names(env))
  quality <- suppressWarnings(evaluate(modern, env, measure = measure, kmax = k))
  compare_evaluation(what, run$evaluation, quality)
  cat(name, ": ", nrow(found), " analogs, ", nrow(past), " reconstructions, ", nrow(quality),
      " evaluation rows compared\n", sep = "")
}

# The bootstrap with a fixed seed: its columns of the reconstruction and
# its rows of the evaluation.
compare_bootstrap <- function(name, modern, env, fossil, measure, k, cycles, seed) {
  run <- run_program(name, modern, env, fossil, measure, k, c("--bootstrap", cycles, "--seed", seed))
  what <- function(part) paste0(name, ", bootstrap: ", part)
  past <- suppressWarnings(reconstruct(modern, env, fossil, k = k, measure = measure, bootstrap = cycles,
                                       seed = seed))
  compare_reconstruction(what, run$reconstruction, past, names(env))
  quality <- suppressWarnings(evaluate(modern, env, measure = measure, kmax = k, bootstrap = cycles, seed = seed))
  compare_evaluation(what, run$evaluation, quality, bootstrap = TRUE)
  cat(name, ": ", cycles, " bootstrap cycles (seed ", seed, "), ", nrow(past), " reconstructions and ",
      sum(quality$cv == "bootstrap"), " bootstrap rows compared\n", sep = "")
}

# h-block, with each figure's best k under it: coordinates from the
# columns of env the program finds by name, or, with coords, from a table
# of their own that the program reads under --coordinates.
compare_hblock <- function(name, modern, env, fossil, measure, k, km, kmax, coords = NULL) {
  options <- c("--cv", paste0("hblock:", km), "--k", "best", "--kmax", kmax)
  meta <- env
  report_meta <- "all"
  if (!is.null(coords)) {
    options <- c(options, "--coordinates", paste(gsub(" ", "_", names(coords)), collapse = ","))
    meta <- cbind(env, coords)
    report_meta <- names(env)
  }
  run <- run_program(name, modern, meta, fossil, measure, k, options, report_meta)
  what <- function(part) paste0(name, ", h-block: ", part)
  past <- suppressWarnings(reconstruct(modern, env, fossil, k = "best", kmax = kmax, measure = measure,
                                       cv = "hblock", h = km, coords = coords))
  compare_reconstruction(what, run$reconstruction, past, names(env))
  quality <- suppressWarnings(evaluate(modern, env, measure = measure, kmax = kmax, cv = "hblock", h = km,
                                       coords = coords))
  compare_evaluation(what, run$evaluation, quality)
  cat(name, ": h-block at ", km, " km, ", nrow(quality), " evaluation rows and the best k of ", nrow(past),
      " reconstructions compared\n", sep = "")
}

# Leaving groups out: group the name of a column of env, or a vector that
# the program reads as the meta variable Group.
compare_group <- function(name, modern, env, fossil, measure, k, group) {
  meta <- env
  report_meta <- "all"
  if (!is.character(group) || length(group) != 1) {
    meta$Group <- group
    report_meta <- names(env)
  }
  scheme <- paste0("group:", if (is.character(group) && length(group) == 1) group else "Group")
  run <- run_program(name, modern, meta, fossil, measure, k, c("--cv", scheme), report_meta)
  what <- function(part) paste0(name, ", ", scheme, ": ", part)
  quality <- suppressWarnings(evaluate(modern, env, measure = measure, kmax = k, cv = "group", group = group))
  # The scheme's name is the program's for a column of env, "group:group"
  # for a vector.
  if (!is.character(group) || length(group) != 1) quality$cv <- scheme
  compare_evaluation(what, run$evaluation, quality)
  cat(name, ": ", scheme, ", ", nrow(quality), " evaluation rows compared\n", sep = "")
}

read_set <- function(folder, file) {
  read.delim(file.path(data, folder, file), row.names = 1, check.names = FALSE, quote = "", na.strings = "-999")
}

example <- function(file) {
  read.delim(file.path(examples, file), row.names = 1, check.names = FALSE, quote = "", na.strings = "-999")
}
modern <- example("modern.txt")
stations <- example("modern_meta.txt")
core <- example("core.txt")
sst <- stations[c("SST August", "SST February")]
compare("example", modern, sst, core, "squared_chord", 5)
compare_bootstrap("example", modern, sst, core, "squared_chord", 5, 200, 7)
compare_hblock("example", modern, sst, core, "squared_chord", 5, 500, 8, coords = stations[c("Latitude", "Longitude")])
compare_group("example", modern, sst, core, "squared_chord", 5, floor(stations$Latitude / 5))
if (nzchar(data) && dir.exists(data)) {
  compare("ImbrieKipp-V12.122", read_set("ImbrieKipp", "raw.tsv"), read_set("ImbrieKipp", "meta.tsv"),
          read_set("V12.122", "raw.tsv"), "squared_chord", 10)
  compare("SWAP-RLGH", read_set("SWAP", "raw.tsv"), read_set("SWAP", "meta.tsv"), read_set("RLGH", "raw.tsv"),
          "squared_chisquared", 10)
  pollen <- read_set("NAPollen", "raw.tsv")
  climate <- read_set("NAPollen", "meta.tsv")
  numbers <- climate[names(climate) != "Biome"]
  fossil <- read_set("NAPollenSub200", "raw.tsv")
  compare_bootstrap("NAPollen", pollen, numbers, fossil, "squared_chord", 10, 50, 3)
  compare_hblock("NAPollen", pollen, numbers, fossil, "squared_chord", 10, 100, 20)
  compare_group("NAPollen", pollen, climate, fossil, "squared_chord", 10, "Biome")
} else {
  cat("no folder of real data sets; the example alone compared\n")
}
if (failures > 0) quit(status = 1)
