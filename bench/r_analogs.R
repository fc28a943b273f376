# analogs() of the R package against the program on the same search, in one
# run. Case (a): synthetic percentages (5,000 modern samples x 100 taxa
# against 1,000 fossil samples, closest 10), written as tab files whose
# numbers read back as R's doubles. With --pollen, also case L1: the North
# American pollen set (its raw.tsv: 4,833 samples x 134 taxa) against its
# own first 2,000 samples, squared_chord, closest 10, both reading the same
# file. The program's time is its whole run, reading the files and writing
# the report included; analogs()'s is the call, turning the data frames into
# the library's tables included.
#   Rscript bench/r_analogs.R build/release/turvek [THREADS] [MEASURE] [--pollen DIR]
library(turvek)

arguments <- commandArgs(trailingOnly = TRUE)
pollen <- ""
at <- match("--pollen", arguments)
if (!is.na(at)) {
  pollen <- arguments[at + 1]
  arguments <- arguments[-c(at, at + 1)]
}
program <- normalizePath(arguments[1])
threads <- if (length(arguments) > 1) as.integer(arguments[2]) else 1L
measure <- if (length(arguments) > 2) arguments[3] else "squared_chord"

# Unimodal responses of the taxa along a gradient, as percentages with many
# zeros.
make_samples <- function(n, taxa = 100) {
  position <- runif(n)
  optimum <- seq(0, 1, length.out = taxa)
  abundance <- exp(-outer(position, optimum, "-")^2 / (2 * 0.08^2)) * matrix(rexp(n * taxa), n)
  abundance[abundance < 0.05] <- 0
  values <- round(100 * abundance / pmax(rowSums(abundance), 1e-9), 1)
  dimnames(values) <- list(sprintf("s%05d", seq_len(n)), sprintf("taxon_%03d", seq_len(taxa)))
  values
}

write_tab <- function(x, path) {
  text <- matrix(sprintf("%.17g", x), nrow(x))
  writeLines(c(paste(c("Sample", colnames(x)), collapse = "\t"),
               apply(cbind(rownames(x), text), 1, paste, collapse = "\t")), path)
}

# Times the program on the run description bench.run in work, and
# analogs() on the same tables, one after the other, the best of runs each
# (taken in turns, so that a change in the machine's load meets both);
# checks that both found the same analogs at the same distances.
time_both <- function(name, work, modern, fossil, measure, runs) {
  old <- setwd(work)
  on.exit(setwd(old))
  seconds <- function(expr) system.time(expr)[["elapsed"]]
  found <- NULL
  times <- vapply(seq_len(runs), function(i) {
    c(seconds(system2(program, c("--quiet", "--threads", threads, "bench.run"))),
      seconds(found <<- analogs(modern, fossil, measure = measure, k = 10, threads = threads)))
  }, numeric(2))
  program_time <- min(times[1, ])
  r_time <- min(times[2, ])
  report <- read.delim("report.txt", quote = "", check.names = FALSE, colClasses = c("Analog ID" = "character"))
  same <- identical(report[["Analog ID"]], found$analog) &&
    identical(sprintf("%.6f", report$Distance), sprintf("%.6f", found$distance))
  cat(sprintf("%s, %s, %d thread(s), best of %d: program %.3f s, analogs() %.3f s, ratio %.2f; same analogs: %s\n",
              name, measure, threads, runs, program_time, r_time, r_time / program_time, if (same) "yes" else "NO"))
}

set.seed(20240521)
modern <- make_samples(5000)
fossil <- make_samples(1000)
work <- tempfile("bench-r-")
dir.create(work)
write_tab(modern, file.path(work, "modern.txt"))
write_tab(fossil, file.path(work, "fossil.txt"))
writeLines(c("basis { data modern.txt }", "sample { data fossil.txt }", paste("distance", measure),
             "report { name report.txt closest 10 }"), file.path(work, "bench.run"))
time_both("case (a)", work, modern, fossil, measure, 5)

if (nzchar(pollen)) {
  raw <- normalizePath(file.path(pollen, "raw.tsv"))
  lines <- readLines(raw, n = 2001)
  writeLines(lines, file.path(work, "core.txt"))
  writeLines(c(sprintf("basis { data %s : tab }", raw), "sample { data core.txt : tab }", "distance squared_chord",
               "report { name report.txt closest 10 }"), file.path(work, "bench.run"))
  modern <- read.delim(raw, row.names = 1, check.names = FALSE, quote = "", na.strings = "-999")
  time_both("L1 (NAPollen against its first 2,000 samples)", work, modern, modern[1:2000, ], "squared_chord", 9)
}
unlink(work, recursive = TRUE)
