# The R side of every function: checks the arguments, turns the tables into
# the lists the C++ glue reads, raises what the library printed as R
# messages, warnings and errors, and shapes the results as data frames.

# A table of samples (rows) by variables (columns) as the glue reads it.
# label names the table in the library's messages, as a path names a file.
as_table <- function(x, label, what = "taxa") {
  if (is.data.frame(x)) {
    numeric <- vapply(x, function(column) is.numeric(column) && is.null(dim(column)), logical(1))
    if (!all(numeric)) {
      stop(sprintf("%s has columns that are not numeric: %s", label,
                   paste(names(x)[!numeric], collapse = ", ")), call. = FALSE)
    }
    samples <- row.names(x)
    values <- matrix(as.double(unlist(x, use.names = FALSE)), nrow = nrow(x), ncol = ncol(x))
    names <- names(x)
  } else if (is.matrix(x)) {
    if (!is.numeric(x)) {
      stop(sprintf("%s is a %s matrix, not a numeric one", label, typeof(x)), call. = FALSE)
    }
    samples <- rownames(x)
    if (is.null(samples)) samples <- as.character(seq_len(nrow(x)))
    values <- x
    storage.mode(values) <- "double"
    names <- colnames(x)
  } else {
    stop(sprintf("%s is neither a data frame nor a numeric matrix", label), call. = FALSE)
  }
  if (nrow(values) == 0) stop(sprintf("%s has no samples (rows)", label), call. = FALSE)
  if (ncol(values) == 0) stop(sprintf("%s has no %s (columns)", label, what), call. = FALSE)
  if (is.null(names) || anyNA(names) || any(names == "")) {
    stop(sprintf("%s needs a name for every column: the %s are matched by name", label, what), call. = FALSE)
  }
  infinite <- which(is.infinite(values), arr.ind = TRUE)
  if (nrow(infinite) > 0) {
    stop(sprintf("%s holds an infinite value (sample %s, column %s)", label,
                 samples[infinite[1, 1]], names[infinite[1, 2]]), call. = FALSE)
  }
  dimnames(values) <- NULL
  list(label = label, samples = enc2utf8(as.character(samples)), taxa = enc2utf8(names), values = values)
}

# The climate variables of the modern samples, beside their table.
with_env <- function(table, env, label) {
  if (is.numeric(env) && is.null(dim(env))) {
    env <- data.frame(env = env)
    names(env) <- label
  }
  variables <- as_table(env, label, "variables")
  if (nrow(variables$values) != length(table$samples)) {
    stop(sprintf("%s has %d rows, but %s has %d samples", label, nrow(variables$values), table$label,
                 length(table$samples)), call. = FALSE)
  }
  named <- is.data.frame(env) && .row_names_info(env) > 0 || is.matrix(env) && !is.null(rownames(env))
  if (named && !identical(variables$samples, table$samples)) {
    stop(sprintf("the row names of %s are not the sample names of %s", label, table$label), call. = FALSE)
  }
  if (anyDuplicated(clean_names(variables$taxa))) {
    stop(sprintf("%s has two columns of the same name", label), call. = FALSE)
  }
  table$env <- variables$values
  table$env_names <- variables$taxa
  table
}

# Names as the library cleans them: underscores to blanks, trailing blanks
# dropped.
clean_names <- function(names) sub(" +$", "", gsub("_", " ", names, fixed = TRUE))

# A whole number from 0 to most; range says so in the error.
count_argument <- function(value, name, most = .Machine$integer.max, range = "0 or more") {
  if (!is.numeric(value) || length(value) != 1 || is.na(value) || value != round(value) || value < 0 ||
      value > most) {
    stop(sprintf("%s must be a whole number, %s", name, range), call. = FALSE)
  }
  as.integer(value)
}

# 0 for every hardware thread, else at most the program's 1024.
threads_argument <- function(threads) {
  count_argument(threads, "threads", 1024, "from 0 (every hardware thread) to 1024")
}

quantile_argument <- function(quantile) {
  if (!is.numeric(quantile) || length(quantile) != 1 || is.na(quantile) || quantile < 0 || quantile > 1) {
    stop("quantile must be a number from 0 to 1", call. = FALSE)
  }
  as.double(quantile)
}

# The measure's full name, from any case and any leading part, as the
# program looks it up.
measure_argument <- function(measure) {
  if (!is.character(measure) || length(measure) != 1 || is.na(measure)) {
    stop("measure must be one name, such as \"squared_chord\"", call. = FALSE)
  }
  found <- .Call(C_turvek_find_measure, enc2utf8(measure))
  if (is.na(found)) {
    # analogue's names; chord and chi.square are the square roots of
    # squared_chord and squared_chisquared, which rank analogs alike.
    known <- c(SQchord = "is \"squared_chord\"", chord = "is the square root of \"squared_chord\"",
               SQeuclidean = "is \"squared_euclidean\"", SQchi.square = "is \"squared_chisquared\"",
               chi.square = "is the square root of \"squared_chisquared\"")
    hint <- if (measure %in% names(known)) {
      sprintf(" (analogue's \"%s\" %s; see the package's README)", measure, known[[measure]])
    } else {
      ""
    }
    stop(sprintf("unknown distance measure \"%s\"%s; the measures are %s", measure, hint,
                 paste(turvek_measures()$name, collapse = ", ")), call. = FALSE)
  }
  found
}

# Raises what the library printed (warnings one by one, other lines as
# messages) and its error, and returns the call's value. tables: the tables
# of the call, for a hint when they share no taxon.
answer <- function(result, tables = list()) {
  lines <- strsplit(result$log, "\n", fixed = TRUE)[[1]]
  text <- character()
  flush <- function() {
    if (length(text) > 0) message(paste(text, collapse = "\n"))
    text <<- character()
  }
  for (line in lines) {
    if (startsWith(line, "Warning: ")) {
      flush()
      warning(substring(line, 10), call. = FALSE)
    } else {
      text <- c(text, line)
    }
  }
  flush()
  if (!is.null(result$error)) {
    stop(sub("^Error: ", "", result$error), spelling_hint(result$error, tables), call. = FALSE)
  }
  result$value
}

# When two tables share no taxon but would with their names stripped of
# blanks, dots and underscores, the names were most likely mangled on the
# way in, as read.csv() and data.frame() do by default.
spelling_hint <- function(error, tables) {
  if (length(tables) < 2 || !grepl("have no variable in common", error, fixed = TRUE)) return("")
  bare <- function(table) gsub("[ ._]", "", table$taxa)
  if (length(intersect(bare(tables[[1]]), bare(tables[[2]]))) == 0) return("")
  paste0("; the taxon names differ only in blanks, dots or underscores: read.csv() and data.frame() turn ",
         "blanks into dots unless given check.names = FALSE")
}

threshold_attribute <- function(threshold) {
  list(value = threshold$value, quantile = threshold$quantile, pairs = threshold$pairs)
}

# The measures, in the program's lookup order, and whether each is a similarity.
turvek_measures <- function() .Call(C_turvek_measures)

analogs <- function(modern, fossil, measure = "squared_chord", k = 10, threads = 0) {
  search_analogs(modern, fossil, measure, k, threads, "best",
                 deparse1(substitute(modern)), deparse1(substitute(fossil)))
}

# The search with a choice of kernels ("best", "baseline", "avx2", or
# "reference": the reference measures), for the tests.
search_analogs <- function(modern, fossil, measure, k, threads, kernels, modern_label, fossil_label) {
  modern_table <- as_table(modern, modern_label)
  fossil_table <- as_table(fossil, fossil_label)
  measure <- measure_argument(measure)
  k <- count_argument(k, "k")
  threads <- threads_argument(threads)
  found <- answer(.Call(C_turvek_analogs, modern_table, fossil_table, measure, k, threads, kernels),
                  list(modern_table, fossil_table))
  data.frame(fossil = fossil_table$samples[found$fossil], rank = found$rank,
             analog = modern_table$samples[found$analog], distance = found$distance,
             stringsAsFactors = FALSE)
}

# The figures of every variable with a number, named after env's columns.
figure_columns <- function(found, table) {
  variables <- table$env_names[match(found$variables, clean_names(table$env_names))]
  columns <- list()
  for (v in seq_along(variables)) {
    columns[[paste0(variables[v], ".mean")]] <- found$reconstruction$mean[, v]
    columns[[paste0(variables[v], ".weighted_mean")]] <- found$reconstruction$weighted_mean[, v]
    columns[[paste0(variables[v], ".sd")]] <- found$reconstruction$sd[, v]
  }
  columns
}

reconstruct <- function(modern, env, fossil, k = 10, measure = "squared_chord", quantile = 0.05, threads = 0) {
  modern_table <- with_env(as_table(modern, deparse1(substitute(modern))), env, deparse1(substitute(env)))
  fossil_table <- as_table(fossil, deparse1(substitute(fossil)))
  measure <- measure_argument(measure)
  k <- count_argument(k, "k")
  quantile <- quantile_argument(quantile)
  threads <- threads_argument(threads)
  found <- answer(.Call(C_turvek_modern, modern_table, fossil_table, measure, k, quantile, FALSE, threads),
                  list(modern_table, fossil_table))
  table <- data.frame(sample = fossil_table$samples, analogs = found$reconstruction$analogs,
                      minimum_distance = found$reconstruction$minimum_distance,
                      no_close_analog = found$reconstruction$no_close_analog, stringsAsFactors = FALSE)
  figures <- figure_columns(found, modern_table)
  if (length(figures) > 0) table <- cbind(table, as.data.frame(figures, check.names = FALSE))
  attr(table, "threshold") <- threshold_attribute(found$threshold)
  table
}

evaluate <- function(modern, env, measure = "squared_chord", kmax = 10, cv = "loo", quantile = 0.05,
                     threads = 0) {
  modern_table <- with_env(as_table(modern, deparse1(substitute(modern))), env, deparse1(substitute(env)))
  measure <- measure_argument(measure)
  kmax <- count_argument(kmax, "kmax")
  cv <- match.arg(cv, "loo")
  quantile <- quantile_argument(quantile)
  threads <- threads_argument(threads)
  found <- answer(.Call(C_turvek_modern, modern_table, NULL, measure, kmax, quantile, TRUE, threads))
  table <- as.data.frame(found$evaluation, stringsAsFactors = FALSE)
  table$variable <- modern_table$env_names[match(table$variable, clean_names(modern_table$env_names))]
  attr(table, "threshold") <- threshold_attribute(found$threshold)
  table
}

threshold <- function(modern, measure = "squared_chord", quantile = 0.05, threads = 0) {
  modern_table <- as_table(modern, deparse1(substitute(modern)))
  measure <- measure_argument(measure)
  quantile <- quantile_argument(quantile)
  threads <- threads_argument(threads)
  found <- answer(.Call(C_turvek_modern, modern_table, NULL, measure, 0L, quantile, FALSE, threads))
  structure(found$threshold$value, quantile = found$threshold$quantile, pairs = found$threshold$pairs)
}

run_description <- function(path, threads = 0) {
  if (!is.character(path) || length(path) != 1 || is.na(path)) {
    stop("path must be the path of one run description file", call. = FALSE)
  }
  threads <- threads_argument(threads)
  report <- answer(.Call(C_turvek_run_description, enc2native(path.expand(path)), threads))
  report <- as.data.frame(report, check.names = FALSE, stringsAsFactors = FALSE)
  for (column in seq_along(report)[-(1:4)]) {
    report[[column]] <- type.convert(report[[column]], as.is = TRUE, na.strings = c("NA", "-999"))
  }
  report
}
