# The R functions give the command-line program's results. For the bundled
# example and, where the folder of real data sets is there, for two of them:
# the tables are written from R as tab files whose numbers read back as the
# doubles R holds (17 significant digits), the program runs on them with
# --reconstruct and --evaluate, and its report, reconstruction, evaluation
# and threshold are compared with analogs(), reconstruct(), evaluate() and
# threshold(): names and ranks exactly, figures in the program's "%.6f".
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
  text <- vapply(x, function(column) ifelse(is.na(column), "-999", sprintf("%.17g", column)),
                 character(nrow(x)))
  text <- matrix(text, nrow = nrow(x))
  lines <- c(paste(c(first, names(x)), collapse = "\t"),
             apply(cbind(row.names(x), text), 1, paste, collapse = "\t"))
  writeLines(lines, path)
}

read_text_table <- function(path) {
  read.delim(path, check.names = FALSE, quote = "", colClasses = "character", na.strings = character(),
             blank.lines.skip = TRUE)
}

compare <- function(name, modern, env, fossil, measure, k) {
  work <- tempfile(paste0("compare-", name, "-"))
  dir.create(work)
  write_tab(modern, file.path(work, "modern.txt"), "Sample")
  write_tab(env, file.path(work, "modern_meta.txt"), "Sample")
  write_tab(fossil, file.path(work, "fossil.txt"), "Sample")
  writeLines(c("basis { data modern.txt meta modern_meta.txt }", "sample { data fossil.txt }",
               paste("distance", measure), "report {", "  name report.txt", paste("  closest", k),
               "  meta all", "}"), file.path(work, "compare.run"))
  old <- setwd(work)
  on.exit(setwd(old))
  printed <- system2(program, c("--quiet", "--threads", "3", "--reconstruct", "reconstruction.txt", "--evaluate",
                                "evaluation.txt", "compare.run"), stdout = TRUE)
  check(is.null(attr(printed, "status")), paste(name, ": the program ran"))
  what <- function(part) paste0(name, ": ", part)

  found <- suppressWarnings(analogs(modern, fossil, measure = measure, k = k))
  report <- read_text_table("report.txt")
  check(identical(report[["Sample ID"]], found$fossil), what("report samples"))
  check(identical(as.integer(report$Rank), found$rank - 1L), what("report ranks"))
  check(identical(report[["Analog ID"]], found$analog), what("report analogs"))
  check(identical(report$Distance, six(found$distance)), what("report distances"))
  from_file <- suppressWarnings(run_description("compare.run", threads = 2))
  check(identical(from_file$Distance, found$distance), what("run_description distances"))

  limit <- suppressWarnings(threshold(modern, measure = measure))
  line <- grep("^Analog threshold: ", printed, value = TRUE)
  check(identical(sub("^Analog threshold: ([^ ]*) .*", "\\1", line), six(as.vector(limit))), what("threshold"))

  past <- suppressWarnings(reconstruct(modern, env, fossil, k = k, measure = measure))
  table <- read_text_table("reconstruction.txt")
  check(identical(table[["Sample ID"]], past$sample), what("reconstruction samples"))
  check(identical(table[["Minimum distance"]], six(past$minimum_distance)), what("minimum distances"))
  check(identical(table[["No close analog"]], ifelse(past$no_close_analog, "yes", "no")), what("no close analog"))
  for (variable in names(env)) {
    label <- gsub("_", " ", variable)
    for (part in c("mean", "weighted mean", "sd")) {
      column <- past[[paste0(variable, ".", sub(" ", "_", part))]]
      check(identical(table[[paste(label, part)]], six(column)), what(paste(label, part)))
    }
  }

  quality <- suppressWarnings(evaluate(modern, env, measure = measure, kmax = k))
  table <- read_text_table("evaluation.txt")
  check(identical(table$Variable, gsub("_", " ", quality$variable)), what("evaluation variables"))
  check(identical(table$k, as.character(quality$k)), what("evaluation k"))
  check(identical(table$RMSEP, six(quality$rmsep)), what("RMSEP"))
  check(identical(table[["R squared"]], six(quality$r_squared)), what("R squared"))
  check(identical(table[["Maximum bias"]], six(quality$maximum_bias)), what("maximum bias"))
  check(identical(table[["Best k"]], ifelse(quality$best, "yes", "no")), what("best k"))
  cat(name, ": ", nrow(found), " analogs, ", nrow(past), " reconstructions, ", nrow(quality),
      " evaluation rows compared\n", sep = "")
}

read_set <- function(folder, file) {
  read.delim(file.path(data, folder, file), row.names = 1, check.names = FALSE, quote = "", na.strings = "-999")
}

example <- function(file) {
  read.delim(file.path(examples, file), row.names = 1, check.names = FALSE, quote = "", na.strings = "-999")
}
compare("example", example("modern.txt"), example("modern_meta.txt")[c("SST August", "SST February")],
        example("core.txt"), "squared_chord", 5)
if (nzchar(data) && dir.exists(data)) {
  compare("ImbrieKipp-V12.122", read_set("ImbrieKipp", "raw.tsv"), read_set("ImbrieKipp", "meta.tsv"),
          read_set("V12.122", "raw.tsv"), "squared_chord", 10)
  compare("SWAP-RLGH", read_set("SWAP", "raw.tsv"), read_set("SWAP", "meta.tsv"), read_set("RLGH", "raw.tsv"),
          "squared_chisquared", 10)
} else {
  cat("no folder of real data sets; the example alone compared\n")
}
if (failures > 0) quit(status = 1)
