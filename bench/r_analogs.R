# analogs() of the R package against the program on the same search, in one
# run: synthetic percentages of case (a) (5,000 modern samples x 100 taxa
# against 1,000 fossil samples, closest 10), written as tab files whose
# numbers read back as R's doubles. The program's time is its whole run,
# reading the files and writing the report included; analogs()'s is the
# call, turning the data frames into the library's tables included.
#   Rscript bench/r_analogs.R build/release/turvek [THREADS] [MEASURE]
library(turvek)

arguments <- commandArgs(trailingOnly = TRUE)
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
set.seed(20240521)
modern <- make_samples(5000)
fossil <- make_samples(1000)

work <- tempfile("bench-r-")
dir.create(work)
write_tab <- function(x, path) {
  text <- matrix(sprintf("%.17g", x), nrow(x))
  writeLines(c(paste(c("Sample", colnames(x)), collapse = "\t"),
               apply(cbind(rownames(x), text), 1, paste, collapse = "\t")), path)
}
write_tab(modern, file.path(work, "modern.txt"))
write_tab(fossil, file.path(work, "fossil.txt"))
writeLines(c("basis { data modern.txt }", "sample { data fossil.txt }", paste("distance", measure),
             "report { name report.txt closest 10 }"), file.path(work, "bench.run"))

best_of <- function(runs, expr) {
  call <- substitute(expr)
  frame <- parent.frame()
  min(vapply(seq_len(runs), function(i) system.time(eval(call, frame))[["elapsed"]], numeric(1)))
}
old <- setwd(work)
program_time <- best_of(5, system2(program, c("--quiet", "--threads", threads, "bench.run")))
r_time <- best_of(5, found <- analogs(modern, fossil, measure = measure, k = 10, threads = threads))
setwd(old)

report <- read.delim(file.path(work, "report.txt"), quote = "", check.names = FALSE)
same <- identical(report[["Analog ID"]], found$analog) &&
  identical(sprintf("%.6f", report$Distance), sprintf("%.6f", found$distance))
cat(sprintf("%s, %d thread(s), best of 5: program %.3f s, analogs() %.3f s, ratio %.2f; same analogs: %s\n",
            measure, threads, program_time, r_time, r_time / program_time, if (same) "yes" else "NO"))
unlink(work, recursive = TRUE)
