# The R side of every function: checks the arguments, turns the tables into
# the lists the C++ glue reads, raises what the library printed as R
# messages, warnings and errors, and shapes the results as data frames.

# A table of samples (rows) by variables (columns) as the glue reads it.
# label names the table in the library's messages, as a path names a file.
as_table <- function(x, label, what = "taxa") {
  if (is.data.frame(x)) {
    numeric <- vapply(x, function(column) is.numeric(column) && is.null(dim(column)), logical(1))
    if (!all(numeric)) {
      hint <- if (what == "variables") "; a column of text can only be the group of cv = \"group\"" else ""
      stop(sprintf("%s has columns that are not numeric: %s%s", label,
                   paste(names(x)[!numeric], collapse = ", "), hint), call. = FALSE)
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
  # Taxa are matched by name: of two columns of one name the second would
  # pair with nothing, and the warning would blame the other table.
  twice <- anyDuplicated(clean_names(names))
  if (what == "taxa" && twice > 0) {
    stop(sprintf("%s has two columns of the same name: %s", label, clean_names(names)[twice]), call. = FALSE)
  }
  infinite <- which(is.infinite(values), arr.ind = TRUE)
  if (nrow(infinite) > 0) {
    stop(sprintf("%s holds an infinite value (sample %s, column %s)", label,
                 samples[infinite[1, 1]], names[infinite[1, 2]]), call. = FALSE)
  }
  dimnames(values) <- NULL
  list(label = label, samples = enc2utf8(as.character(samples)), taxa = enc2utf8(names), values = values)
}

# A climate variable given as one vector: a table of one column, named as
# the argument.
env_frame <- function(env, label) {
  if (is.numeric(env) && is.null(dim(env))) {
    env <- data.frame(env = env)
    names(env) <- label
  }
  env
}

# Whether a table's rows are named: a data frame's own row names, a
# matrix's row names.
rows_named <- function(x) is.data.frame(x) && .row_names_info(x) > 0 || is.matrix(x) && !is.null(rownames(x))

# A table of one row per modern sample: as many rows, and the sample names
# as row names when it has row names.
check_rows <- function(x, rows, samples, label, table) {
  if (rows != length(table$samples)) {
    stop(sprintf("%s has %d rows, but %s has %d samples", label, rows, table$label, length(table$samples)),
         call. = FALSE)
  }
  if (rows_named(x) && !identical(enc2utf8(as.character(samples)), table$samples)) {
    stop(sprintf("the row names of %s are not the sample names of %s", label, table$label), call. = FALSE)
  }
}

# The climate variables of the modern samples (the numeric columns of env),
# beside their table, as meta columns, and after them the columns the
# cross-validation takes from elsewhere (extra: a named list of vectors).
with_env <- function(table, env, label, extra = list()) {
  variables <- as_table(env, label, "variables")
  check_rows(env, nrow(variables$values), variables$samples, label, table)
  if (anyDuplicated(clean_names(variables$taxa))) {
    stop(sprintf("%s has two columns of the same name", label), call. = FALSE)
  }
  columns <- lapply(seq_len(ncol(variables$values)), function(j) variables$values[, j])
  table$meta <- c(columns, unname(extra))
  table$meta_names <- c(variables$taxa, enc2utf8(as.character(names(extra))))
  table$env_names <- variables$taxa
  # Every numeric column is reconstructed; the extra columns are not.
  table$report_names <- clean_names(variables$taxa)
  table
}

# Names as the library cleans them: underscores to blanks, trailing white
# space dropped, but never the first character.
clean_names <- function(names) sub("(.)[ \t\n\v\f\r]+$", "\\1", gsub("_", " ", names, fixed = TRUE))

# A whole number from least to most; range says so in the error.
count_argument <- function(value, name, most = .Machine$integer.max, range = "0 or more", least = 0) {
  if (!is.numeric(value) || length(value) != 1 || is.na(value) || value != round(value) || value < least ||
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

# The number of analogs of a reconstruction: a whole number, or "best" for
# each figure's own best k of the evaluation.
analogs_argument <- function(k) {
  if (identical(k, "best")) return(list(best = TRUE, k = NA_integer_))
  list(best = FALSE, k = count_argument(k, "k", range = "0 or more, or \"best\""))
}

bootstrap_argument <- function(bootstrap) {
  count_argument(bootstrap, "bootstrap", 1000000, "the number of cycles, from 0 (none) to 1000000")
}

# The seed as its decimal digits: a whole number from 0 to 2^64 - 1, given
# as a number or, past the doubles' exact whole numbers, as a string of
# digits.
seed_argument <- function(seed) {
  largest <- "18446744073709551615"
  digits <- if (is.numeric(seed) && length(seed) == 1 && !is.na(seed) && seed >= 0 && seed == round(seed)) {
    sprintf("%.0f", seed)
  } else if (is.character(seed) && length(seed) == 1 && !is.na(seed) && grepl("^[0-9]+$", seed)) {
    sub("^0+(?=.)", "", seed, perl = TRUE)
  } else {
    ""
  }
  beyond <- function(digits) {
    # Digit by digit: string comparison follows the locale.
    differ <- which(utf8ToInt(digits) != utf8ToInt(largest))
    length(differ) > 0 && utf8ToInt(digits)[differ[1]] > utf8ToInt(largest)[differ[1]]
  }
  if (!nzchar(digits) || nchar(digits) > nchar(largest) || nchar(digits) == nchar(largest) && beyond(digits)) {
    stop("seed must be a whole number from 0 to 2^64 - 1 (a string of digits beyond 2^53)", call. = FALSE)
  }
  digits
}

# A name for a meta column of the cross-validation that no column of env
# takes.
free_name <- function(name, taken) {
  while (clean_names(name) %in% taken) name <- paste0(name, "'")
  name
}

# A name as the library is to look it up: as given, as the program's
# command line gives it (underscores for blanks), where that finds the
# same column, else cleaned.
lookup_name <- function(name) {
  enc2utf8(if (identical(gsub("_", " ", name, fixed = TRUE), clean_names(name))) name else clean_names(name))
}

# The cross-validation: "loo", "hblock" (samples at most h km apart are left
# out together; their coordinates from coords or from env) or "group"
# (samples of the same group; group a column of env or one value per modern
# sample). Returns what the library is told (kind, text, km, group,
# coordinates), env without a text column of groups, and the meta columns
# that come from elsewhere (extra).
scheme_argument <- function(cv, h, coords, group, env, table, labels) {
  if (!is.character(cv) || length(cv) != 1 || is.na(cv) || !cv %in% c("loo", "hblock", "group")) {
    hint <- ""
    if (is.character(cv) && length(cv) == 1 && !is.na(cv)) {
      if (startsWith(cv, "hblock:")) hint <- sprintf(", with the distance as h = %s", substring(cv, 8))
      if (startsWith(cv, "group:")) hint <- sprintf(", with group = \"%s\"", substring(cv, 7))
    }
    stop(sprintf("cv must be \"loo\", \"hblock\" or \"group\"%s", hint), call. = FALSE)
  }
  if (cv != "hblock" && (!is.null(h) || !is.null(coords))) {
    stop("h and coords are for cv = \"hblock\"", call. = FALSE)
  }
  if (cv != "group" && !is.null(group)) stop("group is for cv = \"group\"", call. = FALSE)
  scheme <- list(kind = cv, text = cv, km = 0, group = "", coordinates = NULL, env = env, extra = list())
  if (cv == "hblock") {
    if (!is.numeric(h) || length(h) != 1 || is.na(h) || !is.finite(h) || h < 0) {
      stop("cv = \"hblock\" needs h, the distance in kilometres (0 or more) within which samples are left out ",
           "together", call. = FALSE)
    }
    scheme$km <- as.double(h)
    scheme$text <- paste0("hblock:", as.character(h))
    scheme <- hblock_coordinates(scheme, coords, table, labels)
  }
  if (cv == "group") scheme <- groups_argument(scheme, group, table, labels)
  scheme
}

# Where the samples are for h-block: the columns of env the library finds
# by name, two columns named by coords, or a table of two columns.
hblock_coordinates <- function(scheme, coords, table, labels) {
  taken <- clean_names(colnames(scheme$env))
  if (is.null(coords)) {
    named <- tolower(taken)
    if (!any(named %in% c("latitude", "lat")) || !any(named %in% c("longitude", "long", "lon"))) {
      stop(sprintf(paste0("cv = \"hblock\" needs coordinates: give coords, or name columns of %s latitude ",
                          "(or lat) and longitude (or long, lon)"), labels$env), call. = FALSE)
    }
  } else if (is.character(coords) && is.null(dim(coords))) {
    if (length(coords) != 2 || anyNA(coords)) {
      stop("coords names two columns of env, the latitude and the longitude", call. = FALSE)
    }
    unknown <- coords[!clean_names(coords) %in% taken]
    if (length(unknown) > 0) {
      stop(sprintf("coords names no column \"%s\" of %s", unknown[1], labels$env), call. = FALSE)
    }
    scheme$coordinates <- vapply(coords, lookup_name, character(1), USE.NAMES = FALSE)
  } else {
    if (!(is.data.frame(coords) || is.matrix(coords)) || ncol(coords) != 2 ||
        !all(vapply(as.data.frame(coords), is.numeric, logical(1)))) {
      stop(paste0("coords must name two columns of env, or be a numeric matrix or data frame of two columns ",
                  "(latitude, longitude) with one row per modern sample"), call. = FALSE)
    }
    check_rows(coords, nrow(coords), rownames(coords), labels$coords, table)
    latitude <- free_name(paste(labels$coords, "latitude"), taken)
    longitude <- free_name(paste(labels$coords, "longitude"), c(taken, clean_names(latitude)))
    scheme$extra[[latitude]] <- as.double(coords[, 1])
    scheme$extra[[longitude]] <- as.double(coords[, 2])
    scheme$coordinates <- c(lookup_name(latitude), lookup_name(longitude))
  }
  scheme
}

# The groups of group cross-validation: a column of env, or one value per
# modern sample.
groups_argument <- function(scheme, group, table, labels) {
  env <- scheme$env
  columns <- colnames(env)
  if (is.null(group)) {
    stop("cv = \"group\" needs group: the name of a column of env, or one value per modern sample", call. = FALSE)
  }
  if (is.character(group) && length(group) == 1 && length(table$samples) > 1) {
    if (!group %in% columns) stop(sprintf("group names no column \"%s\" of %s", group, labels$env), call. = FALSE)
    scheme$group <- lookup_name(group)
    values <- if (is.data.frame(env)) env[[group]] else env[, group]
    if (!is.numeric(values)) {
      # Text names the groups only; it is no climate variable. Beside the
      # other columns it goes by a name the library cannot take for one of
      # theirs (a_b beside "a b").
      scheme$env <- env[setdiff(columns, group)]
      name <- free_name(group, clean_names(colnames(scheme$env)))
      scheme$group <- lookup_name(name)
      scheme$extra[[name]] <- group_ids(values)
    }
  } else {
    if (!is.atomic(group) || !is.null(dim(group))) {
      kinds <- c("a data frame" = is.data.frame(group), "a list" = is.list(group), "a matrix" = is.matrix(group))
      shape <- if (any(kinds)) names(kinds)[which(kinds)[1]] else paste("an object of class", class(group)[1])
      stop(sprintf("group must name a column of env or be a vector of one value per modern sample, not %s", shape),
           call. = FALSE)
    }
    if (length(group) != length(table$samples)) {
      stop(sprintf("group must name a column of env or give one value per modern sample (%d), not %d",
                   length(table$samples), length(group)), call. = FALSE)
    }
    name <- free_name(labels$group, clean_names(columns))
    scheme$group <- lookup_name(name)
    scheme$extra[[name]] <- group_ids(group)
  }
  scheme$text <- paste0("group:", scheme$group)
  scheme
}

# The groups as numbers of their own. R's NA, an empty text and -999 (the
# missing mark of the data files, as text when read.delim keeps a column of
# names) are none, as in the program; the library would also take the text
# "NA" for none, but in R that is a group (Namibia, North America).
group_ids <- function(values) {
  none <- is.na(values) | trimws(as.character(values)) %in% c("", "-999")
  if (is.numeric(values)) none <- none | values == -999
  ids <- match(values, unique(values[!none]))
  ifelse(none | is.na(ids), NA_character_, as.character(ids))
}

# What the library is to compute on the modern set.
modern_settings <- function(evaluate = FALSE, best = FALSE, kmax = NULL, scheme = list(kind = "loo", text = "loo"),
                            bootstrap = 0L, seed = "1") {
  list(evaluate = evaluate, best = best, kmax = kmax, cv = scheme$kind, cv_text = scheme$text,
       km = if (is.null(scheme$km)) 0 else scheme$km, group = if (is.null(scheme$group)) "" else scheme$group,
       coordinates = scheme$coordinates, bootstrap = bootstrap, seed = seed)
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

# The figures of every variable with a number, named after env's columns;
# with best, the k of each, and with the bootstrap, its figures.
figure_columns <- function(found, table, best, bootstrap) {
  reconstruction <- found$reconstruction
  variables <- table$env_names[match(found$variables, clean_names(table$env_names))]
  columns <- list()
  for (v in seq_along(variables)) {
    name <- function(figure) paste0(variables[v], ".", figure)
    columns[[name("mean")]] <- reconstruction$mean[, v]
    if (best) columns[[name("mean_k")]] <- rep(reconstruction$mean_k[v], nrow(reconstruction$mean))
    columns[[name("weighted_mean")]] <- reconstruction$weighted_mean[, v]
    if (best) columns[[name("weighted_mean_k")]] <- rep(reconstruction$weighted_mean_k[v], nrow(reconstruction$mean))
    columns[[name("sd")]] <- reconstruction$sd[, v]
    if (!bootstrap) next
    for (e in 1:2) {
      estimator <- c("mean", "weighted_mean")[e]
      columns[[name(paste0(estimator, "_bootstrap"))]] <- reconstruction$bootstrap[, 2 * v - 2 + e]
      columns[[name(paste0(estimator, "_s1"))]] <- reconstruction$s1[, 2 * v - 2 + e]
      columns[[name(paste0(estimator, "_SEP"))]] <- reconstruction$sep[, 2 * v - 2 + e]
    }
  }
  columns
}

reconstruct <- function(modern, env, fossil, k = 10, measure = "squared_chord", bootstrap = 0, seed = 1,
                        cv = "loo", h = NULL, coords = NULL, group = NULL, kmax = 10, quantile = 0.05,
                        threads = 0) {
  labels <- list(modern = deparse1(substitute(modern)), env = deparse1(substitute(env)),
                 fossil = deparse1(substitute(fossil)), coords = deparse1(substitute(coords)),
                 group = deparse1(substitute(group)))
  modern_table <- as_table(modern, labels$modern)
  fossil_table <- as_table(fossil, labels$fossil)
  env <- env_frame(env, labels$env)
  scheme <- scheme_argument(cv, h, coords, group, env, modern_table, labels)
  modern_table <- with_env(modern_table, scheme$env, labels$env, scheme$extra)
  measure <- measure_argument(measure)
  analogs <- analogs_argument(k)
  kmax <- if (analogs$best) count_argument(kmax, "kmax", range = "1 or more", least = 1) else NULL
  settings <- modern_settings(best = analogs$best, kmax = kmax, scheme = scheme,
                              bootstrap = bootstrap_argument(bootstrap), seed = seed_argument(seed))
  quantile <- quantile_argument(quantile)
  threads <- threads_argument(threads)
  closest <- if (analogs$best) kmax else analogs$k
  found <- answer(.Call(C_turvek_modern, modern_table, fossil_table, measure, closest, quantile, settings,
                        modern_table$report_names, threads),
                  list(modern_table, fossil_table))
  table <- data.frame(sample = fossil_table$samples, analogs = found$reconstruction$analogs,
                      minimum_distance = found$reconstruction$minimum_distance,
                      no_close_analog = found$reconstruction$no_close_analog, stringsAsFactors = FALSE)
  figures <- figure_columns(found, modern_table, analogs$best, settings$bootstrap > 0)
  if (length(figures) > 0) table <- cbind(table, as.data.frame(figures, check.names = FALSE))
  attr(table, "threshold") <- threshold_attribute(found$threshold)
  table
}

evaluate <- function(modern, env, measure = "squared_chord", kmax = 10, cv = "loo", h = NULL, coords = NULL,
                     group = NULL, bootstrap = 0, seed = 1, quantile = 0.05, threads = 0) {
  labels <- list(modern = deparse1(substitute(modern)), env = deparse1(substitute(env)),
                 coords = deparse1(substitute(coords)), group = deparse1(substitute(group)))
  modern_table <- as_table(modern, labels$modern)
  env <- env_frame(env, labels$env)
  scheme <- scheme_argument(cv, h, coords, group, env, modern_table, labels)
  modern_table <- with_env(modern_table, scheme$env, labels$env, scheme$extra)
  measure <- measure_argument(measure)
  kmax <- count_argument(kmax, "kmax")
  # As kmax, a k beyond the other modern samples is cut with a warning.
  settings <- modern_settings(evaluate = TRUE, kmax = kmax, scheme = scheme, bootstrap = bootstrap_argument(bootstrap),
                              seed = seed_argument(seed))
  quantile <- quantile_argument(quantile)
  threads <- threads_argument(threads)
  found <- answer(.Call(C_turvek_modern, modern_table, NULL, measure, kmax, quantile, settings,
                        modern_table$report_names, threads))
  table <- as.data.frame(found$evaluation, stringsAsFactors = FALSE)
  table$variable <- modern_table$env_names[match(table$variable, clean_names(modern_table$env_names))]
  if (settings$bootstrap == 0) {
    table$s1 <- table$s2 <- NULL
  } else {
    table$s1[table$cv != "bootstrap"] <- NA_real_
    table$s2[table$cv != "bootstrap"] <- NA_real_
  }
  attr(table, "threshold") <- threshold_attribute(found$threshold)
  table
}

threshold <- function(modern, measure = "squared_chord", quantile = 0.05, threads = 0) {
  modern_table <- as_table(modern, deparse1(substitute(modern)))
  measure <- measure_argument(measure)
  quantile <- quantile_argument(quantile)
  threads <- threads_argument(threads)
  found <- answer(.Call(C_turvek_modern, modern_table, NULL, measure, 0L, quantile, modern_settings(), character(0),
                        threads))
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
