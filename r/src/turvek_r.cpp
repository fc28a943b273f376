#include "common/exact_arithmetic.h"

// The R functions' way into the library. Everything that touches R happens
// on R's thread: the arguments become library values first, the work runs
// on a thread of its own while R's thread watches for an interrupt, and the
// results become R values after that thread has ended. Errors, warnings and
// messages come back as text in the result, and the R code raises them, so
// no R error ever jumps over a C++ frame.
#include <Rcpp.h>

#include <turvek/turvek.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/output.h"
#include "load/report_names.h"
#include "report/summary.h"
#include "rundesc/run_description.h"

namespace {

using namespace turvek;

// The text the library printed during one call.
struct call_log {
  std::string text;
};

// A data base from a list made by the R code: label, samples, taxa, values
// (a numeric matrix, one row per sample; NA is missing) and, optionally,
// meta (a list of numeric or character columns, one value per sample; NA is
// none) with meta_names.
std::unique_ptr<data_base> data_base_of(const Rcpp::List& table_list) {
  data_table table;
  table.label = Rcpp::as<std::string>(table_list["label"]);
  table.sample_names = Rcpp::as<std::vector<std::string>>(table_list["samples"]);
  table.variable_names = Rcpp::as<std::vector<std::string>>(table_list["taxa"]);
  const Rcpp::NumericMatrix values = table_list["values"];
  const std::size_t rows = static_cast<std::size_t>(values.nrow());
  const std::size_t columns = static_cast<std::size_t>(values.ncol());
  table.values.resize(rows * columns);
  // R's matrix is column-major, the table row-major: a stretch of samples
  // at a time, so that both sides stay in the cache.
  const double* from = values.begin();
  for (std::size_t first = 0; first < rows; first += 64) {
    const std::size_t last = std::min(rows, first + 64);
    for (std::size_t v = 0; v < columns; ++v) {
      for (std::size_t s = first; s < last; ++s) {
        const double value = from[v * rows + s];
        table.values[s * columns + v] = std::isnan(value) ? missing_value : value;
      }
    }
  }
  if (table_list.containsElementNamed("meta") && !Rf_isNull(table_list["meta"])) {
    const Rcpp::List meta = table_list["meta"];
    table.meta_names = Rcpp::as<std::vector<std::string>>(table_list["meta_names"]);
    table.meta_values.assign(rows, std::vector<meta_value>(static_cast<std::size_t>(meta.size())));
    for (R_xlen_t m = 0; m < meta.size(); ++m) {
      const std::size_t column = static_cast<std::size_t>(m);
      if (Rf_isString(meta[m])) {
        const Rcpp::CharacterVector texts = meta[m];
        for (std::size_t s = 0; s < rows; ++s) {
          if (texts[s] != NA_STRING) table.meta_values[s][column].emplace(Rf_translateCharUTF8(texts[s]));
        }
        continue;
      }
      // The shortest text that reads back as the same double, so that the
      // figures are the R values exactly.
      const Rcpp::NumericVector numbers = meta[m];
      char text[64];
      for (std::size_t s = 0; s < rows; ++s) {
        const double value = numbers[s];
        if (std::isnan(value)) continue;
        const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
        table.meta_values[s][column].emplace(text, end.ptr);
      }
    }
  }
  return data_base_from_table(table);
}

// The data base of a table, or none for NULL; what making it says (samples
// without a value) goes to the call's log, to become R warnings.
data_base_list bases_of(SEXP table_list, call_log& log) {
  output_redirect to_log([&log](std::string_view text) { log.text.append(text); });
  data_base_list bases;
  if (!Rf_isNull(table_list)) bases.push_back(data_base_of(Rcpp::List(table_list)));
  return bases;
}

extern "C" void check_interrupt(void*) { R_CheckUserInterrupt(); }

// Runs compute(options) on a thread of its own with a pool of the given
// threads, and returns its result; R's thread checks for an interrupt every
// tenth of a second meanwhile and then cancels the work, which stops
// within a fraction of a second. Throws what compute threw, or Rcpp's
// interruption once the work has stopped.
template <typename Compute>
auto run_watched(int threads, const std::string& kernels, call_log& log, Compute compute) {
  using result_type = decltype(compute(std::declval<const work_options&>()));
  std::atomic<bool> cancel = false;
  std::optional<result_type> result;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  auto body = [&] {
    try {
      work_options options;
      options.cancel = &cancel;
      options.messages = [&log](std::string_view text) { log.text.append(text); };
      if (kernels == "reference") {
        options.reference = true;
      } else if (kernels == "baseline") {
        options.kernels = instruction_set::baseline;
      } else if (kernels == "avx2") {
        options.kernels = instruction_set::avx2;
      }
      std::optional<worker_pool> pool;
      if (!options.reference) {
        pool.emplace(worker_count(threads));
        log.text += started_threads_note(*pool);
        options.pool = &*pool;
      }
      result.emplace(compute(options));
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_one();
  };
  std::thread worker(body);
  bool interrupted = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) break;
    }
    if (!interrupted && R_ToplevelExec(check_interrupt, nullptr) == FALSE) {
      interrupted = true;
      cancel = true;
    }
  }
  worker.join();
  if (interrupted) throw Rcpp::internal::InterruptedException();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

// The R value of a call: list(value, log, error).
Rcpp::List answer(const Rcpp::RObject& value, const call_log& log, const std::string& error = {}) {
  return Rcpp::List::create(Rcpp::Named("value") = value, Rcpp::Named("log") = log.text,
                            Rcpp::Named("error") = error.empty() ? Rcpp::RObject() : Rcpp::RObject(Rcpp::wrap(error)));
}

// Calls body(log), which returns the call's R value; a library error comes
// back as its message, with every message printed before it.
template <typename Body>
SEXP guarded(Body body) {
  call_log log;
  try {
    return answer(body(log), log);
  } catch (const fatal_exit& error) {
    return answer(Rcpp::RObject(), log, error.what());
  } catch (const std::bad_alloc&) {
    return answer(Rcpp::RObject(), log, "Error: out of memory");
  } catch (const std::system_error& error) {
    return answer(Rcpp::RObject(), log, std::string("Error: could not start a thread: ") + error.what());
  }
}

Rcpp::List rankings_value(const std::vector<std::vector<comparison>>& rankings) {
  std::size_t rows = 0;
  for (const auto& ranked : rankings) rows += ranked.size();
  Rcpp::IntegerVector fossil(rows), rank(rows), analog(rows);
  Rcpp::NumericVector distance(rows);
  std::size_t row = 0;
  for (std::size_t f = 0; f < rankings.size(); ++f) {
    for (std::size_t r = 0; r < rankings[f].size(); ++r, ++row) {
      fossil[row] = static_cast<int>(f) + 1;
      rank[row] = static_cast<int>(r) + 1;
      analog[row] = rankings[f][r].modern_position + 1;
      distance[row] = rankings[f][r].distance;
    }
  }
  return Rcpp::List::create(Rcpp::Named("fossil") = fossil, Rcpp::Named("rank") = rank,
                            Rcpp::Named("analog") = analog, Rcpp::Named("distance") = distance);
}

Rcpp::List threshold_value(const analog_threshold& threshold) {
  return Rcpp::List::create(Rcpp::Named("value") = threshold.value, Rcpp::Named("quantile") = threshold.quantile,
                            Rcpp::Named("pairs") = static_cast<double>(threshold.pairs));
}

Rcpp::CharacterVector variable_names(const std::vector<numeric_variable>& variables) {
  Rcpp::CharacterVector names(variables.size());
  for (std::size_t v = 0; v < variables.size(); ++v) names[v] = variables[v].name;
  return names;
}

Rcpp::List evaluation_value(const std::vector<evaluation_row>& rows) {
  const std::size_t n = rows.size();
  Rcpp::CharacterVector variable(n), estimator(n), scheme(n);
  Rcpp::IntegerVector k(n), predicted(n);
  Rcpp::NumericVector rmsep(n), r_squared(n), mean_bias(n), maximum_bias(n), s1(n), s2(n);
  Rcpp::LogicalVector best(n);
  for (std::size_t i = 0; i < n; ++i) {
    const evaluation_row& row = rows[i];
    variable[i] = row.variable;
    estimator[i] = row.weighted ? "weighted mean" : "mean";
    scheme[i] = row.cross_validation;
    k[i] = static_cast<int>(row.k);
    rmsep[i] = row.rmsep;
    r_squared[i] = row.r_squared;
    mean_bias[i] = row.mean_bias;
    maximum_bias[i] = row.maximum_bias;
    predicted[i] = static_cast<int>(row.n);
    best[i] = row.best;
    s1[i] = row.s1;
    s2[i] = row.s2;
  }
  return Rcpp::List::create(Rcpp::Named("variable") = variable, Rcpp::Named("estimator") = estimator,
                            Rcpp::Named("cv") = scheme, Rcpp::Named("k") = k, Rcpp::Named("rmsep") = rmsep,
                            Rcpp::Named("r_squared") = r_squared, Rcpp::Named("mean_bias") = mean_bias,
                            Rcpp::Named("maximum_bias") = maximum_bias, Rcpp::Named("n") = predicted,
                            Rcpp::Named("best") = best, Rcpp::Named("s1") = s1, Rcpp::Named("s2") = s2);
}

// The reconstruction of every fossil sample; with the bootstrap, each
// variable's estimate, s1 and SEP under the mean ([, v * 2]) and the
// weighted mean ([, v * 2 + 1]).
Rcpp::List reconstruction_value(const std::vector<reconstruction_row>& rows, const analog_counts& counts,
                                std::size_t variables, bool bootstrap) {
  const std::size_t n = rows.size();
  Rcpp::IntegerVector analogs(n);
  Rcpp::NumericVector minimum(n);
  Rcpp::LogicalVector no_close(n);
  Rcpp::NumericMatrix mean(n, variables), weighted(n, variables), deviation(n, variables);
  const std::size_t figures = bootstrap ? 2 * variables : 0;
  Rcpp::NumericMatrix estimate(n, figures), s1(n, figures), sep(n, figures);
  for (std::size_t i = 0; i < n; ++i) {
    const reconstruction_row& row = rows[i];
    analogs[i] = static_cast<int>(row.analogs);
    minimum[i] = row.minimum_distance;
    no_close[i] = row.no_close_analog ? static_cast<int>(*row.no_close_analog) : NA_LOGICAL;
    for (std::size_t v = 0; v < variables; ++v) {
      mean(i, v) = row.mean[v];
      weighted(i, v) = row.weighted_mean[v];
      deviation(i, v) = row.deviation[v];
    }
    for (std::size_t f = 0; f < figures; ++f) {
      const bool known = f < row.bootstrap.size();
      estimate(i, f) = known ? row.bootstrap[f].estimate : NA_REAL;
      s1(i, f) = known ? row.bootstrap[f].s1 : NA_REAL;
      sep(i, f) = known ? row.bootstrap[f].sep : NA_REAL;
    }
  }
  const auto ks = [](const std::vector<std::size_t>& of) {
    Rcpp::IntegerVector k(of.size());
    for (std::size_t v = 0; v < of.size(); ++v) k[v] = static_cast<int>(of[v]);
    return k;
  };
  return Rcpp::List::create(Rcpp::Named("analogs") = analogs, Rcpp::Named("minimum_distance") = minimum,
                            Rcpp::Named("no_close_analog") = no_close, Rcpp::Named("mean") = mean,
                            Rcpp::Named("weighted_mean") = weighted, Rcpp::Named("sd") = deviation,
                            Rcpp::Named("mean_k") = ks(counts.mean), Rcpp::Named("weighted_mean_k") = ks(counts.weighted),
                            Rcpp::Named("bootstrap") = estimate, Rcpp::Named("s1") = s1, Rcpp::Named("sep") = sep);
}

// What compare_modern is to do, from a list made by the R code: evaluate,
// best (k = "best"), kmax (or NULL), cv ("loo", "hblock" or "group") with
// cv_text, km and group, coordinates (NULL or the names of latitude and
// longitude), bootstrap (cycles) and seed (its decimal digits).
modern_settings settings_of(const Rcpp::List& table_list) {
  modern_settings settings;
  settings.evaluate = Rcpp::as<bool>(table_list["evaluate"]);
  if (Rcpp::as<bool>(table_list["best"])) settings.k.how = analog_choice::rule::best;
  if (!Rf_isNull(table_list["kmax"])) settings.kmax = static_cast<std::size_t>(Rcpp::as<int>(table_list["kmax"]));
  const std::string scheme = Rcpp::as<std::string>(table_list["cv"]);
  settings.cv.text = Rcpp::as<std::string>(table_list["cv_text"]);
  if (scheme == "hblock") {
    settings.cv.kind = cross_validation::scheme::h_block;
    settings.cv.kilometres = Rcpp::as<double>(table_list["km"]);
  } else if (scheme == "group") {
    settings.cv.kind = cross_validation::scheme::group;
    settings.cv.meta_name = Rcpp::as<std::string>(table_list["group"]);
  }
  if (!Rf_isNull(table_list["coordinates"])) {
    const auto names = Rcpp::as<std::vector<std::string>>(table_list["coordinates"]);
    settings.coordinates = coordinate_names{names.at(0), names.at(1)};
  }
  settings.bootstrap.cycles = static_cast<std::size_t>(Rcpp::as<int>(table_list["bootstrap"]));
  const std::string seed = Rcpp::as<std::string>(table_list["seed"]);
  std::from_chars(seed.data(), seed.data() + seed.size(), settings.bootstrap.seed);
  return settings;
}

// The report of a run: one row per analog, the analogs' meta texts in the
// columns of the report names (NA where the report's field is empty).
Rcpp::List report_value(const loaded_run& run, const std::vector<std::vector<comparison>>& rankings) {
  std::size_t rows = 0;
  for (const auto& ranked : rankings) rows += ranked.size();
  const std::vector<std::string>& names = run.report_meta_names();
  Rcpp::CharacterVector fossil(rows), analog(rows);
  Rcpp::IntegerVector rank(rows);
  Rcpp::NumericVector distance(rows);
  // Each column a vector of its own: copies of an Rcpp vector share it.
  std::vector<Rcpp::CharacterVector> meta;
  for (std::size_t m = 0; m < names.size(); ++m) {
    Rcpp::CharacterVector& column = meta.emplace_back(rows);
    std::fill(column.begin(), column.end(), NA_STRING);
  }
  std::vector<std::vector<int>> columns;
  for (const auto& base : run.modern_bases()) {
    const meta_columns index(*base);
    std::vector<int>& of_base = columns.emplace_back();
    for (const std::string& name : names) of_base.push_back(index.find(name));
  }
  std::size_t row = 0;
  std::size_t f = 0;
  for (const auto& base : run.fossil_bases()) {
    for (const sample& fossil_sample : base->samples) {
      const std::vector<comparison>& ranked = rankings[f++];
      for (std::size_t r = 0; r < ranked.size(); ++r, ++row) {
        const std::size_t position = static_cast<std::size_t>(ranked[r].modern_position);
        const sample& modern = run.modern_sample(position);
        fossil[row] = fossil_sample.name;
        rank[row] = static_cast<int>(r);
        analog[row] = modern.name;
        distance[row] = ranked[r].distance;
        const std::vector<int>& of_base = columns[run.modern_base_of(position)];
        for (std::size_t m = 0; m < names.size(); ++m) {
          const int column = of_base[m];
          if (column < 0 || !modern.meta_values) continue;
          const std::vector<meta_value>& values = *modern.meta_values;
          if (static_cast<std::size_t>(column) < values.size() && values[column] && !values[column]->empty()) {
            meta[m][row] = *values[column];
          }
        }
      }
    }
  }
  Rcpp::List report(4 + names.size());
  Rcpp::CharacterVector headers(4 + names.size());
  report[0] = fossil;
  report[1] = rank;
  report[2] = analog;
  report[3] = distance;
  headers[0] = "Sample ID";
  headers[1] = "Rank";
  headers[2] = "Analog ID";
  headers[3] = "Distance";
  for (std::size_t m = 0; m < names.size(); ++m) {
    report[4 + m] = meta[m];
    headers[4 + m] = names[m];
  }
  report.attr("names") = headers;
  return report;
}

}  // namespace

extern "C" {

SEXP turvek_measures() {
  BEGIN_RCPP
  std::vector<std::string> names;
  std::vector<bool> similarity;
  for (const measure_descriptor& measure : measure_catalogue()) {
    names.emplace_back(measure.name);
    similarity.push_back(measure.similarity);
  }
  return Rcpp::DataFrame::create(Rcpp::Named("name") = names, Rcpp::Named("similarity") = similarity,
                                 Rcpp::Named("stringsAsFactors") = false);
  END_RCPP
}

// The full name of the measure that name stands for, or NA.
SEXP turvek_find_measure(SEXP name) {
  BEGIN_RCPP
  const measure_descriptor* measure = find_measure(Rcpp::as<std::string>(name));
  Rcpp::CharacterVector found(1);
  found[0] = measure != nullptr ? Rf_mkCharCE(measure->name, CE_UTF8) : NA_STRING;
  return found;
  END_RCPP
}

// The kernels this machine can run, for the tests.
SEXP turvek_instruction_sets() {
  BEGIN_RCPP
  std::vector<std::string> sets{"baseline"};
  if (best_instruction_set() == instruction_set::avx2) sets.emplace_back("avx2");
  return Rcpp::wrap(sets);
  END_RCPP
}

SEXP turvek_analogs(SEXP modern, SEXP fossil, SEXP measure, SEXP k, SEXP threads, SEXP kernels) {
  BEGIN_RCPP
  return guarded([&](call_log& log) -> Rcpp::RObject {
    data_base_list modern_bases = bases_of(modern, log);  // its messages before the fossil table's
    data_base_list fossil_bases = bases_of(fossil, log);
    const loaded_run run = make_run(std::move(modern_bases), std::move(fossil_bases), Rcpp::as<std::string>(measure),
                                    Rcpp::as<int>(k), {}, [&log](std::string_view text) { log.text.append(text); });
    const auto rankings = run_watched(Rcpp::as<int>(threads), Rcpp::as<std::string>(kernels), log,
                                      [&](const work_options& options) { return rank_analogs(run, options); });
    return rankings_value(rankings);
  });
  END_RCPP
}

// The modern set against itself: the threshold at quantile and what
// settings ask for (the evaluation, the best k, the bootstrap; k analogs
// unless best); with fossil, also the reconstruction of every fossil
// sample, with its bootstrap errors when asked for.
SEXP turvek_modern(SEXP modern, SEXP fossil, SEXP measure, SEXP k, SEXP quantile, SEXP settings, SEXP report_names,
                   SEXP threads) {
  BEGIN_RCPP
  return guarded([&](call_log& log) -> Rcpp::RObject {
    data_base_list modern_bases = bases_of(modern, log);  // its messages before the fossil table's
    data_base_list fossil_bases = bases_of(fossil, log);
    const loaded_run run =
        make_run(std::move(modern_bases), std::move(fossil_bases), Rcpp::as<std::string>(measure), Rcpp::as<int>(k),
                 Rcpp::as<std::vector<std::string>>(report_names), [&log](std::string_view text) { log.text.append(text); });
    const double q = Rcpp::as<double>(quantile);
    const modern_settings asked = settings_of(Rcpp::List(settings));
    struct outcome {
      modern_quality quality;
      std::vector<reconstruction_row> reconstruction;
    };
    const outcome result = run_watched(Rcpp::as<int>(threads), "best", log, [&](const work_options& options) {
      outcome done{compare_modern(run, q, asked, options), {}};
      if (run.fossil_count() == 0) return done;
      const auto rankings = rank_analogs(run, options, reconstruction_depth(run, done.quality, asked.bootstrap));
      done.reconstruction = reconstruct_all(run, rankings, done.quality);
      if (asked.bootstrap.cycles == 0) return done;
      auto estimates = bootstrap_all(run, rankings, done.quality, asked.bootstrap, options);
      for (std::size_t f = 0; f < estimates.size(); ++f) done.reconstruction[f].bootstrap = std::move(estimates[f]);
      return done;
    });
    const modern_quality& quality = result.quality;
    return Rcpp::List::create(Rcpp::Named("variables") = variable_names(quality.variables),
                              Rcpp::Named("threshold") = threshold_value(quality.threshold),
                              Rcpp::Named("evaluation") = evaluation_value(quality.evaluation),
                              Rcpp::Named("reconstruction") =
                                  reconstruction_value(result.reconstruction, quality.analogs, quality.variables.size(),
                                                       asked.bootstrap.cycles > 0));
  });
  END_RCPP
}

SEXP turvek_run_description(SEXP path, SEXP threads) {
  BEGIN_RCPP
  return guarded([&](call_log& log) -> Rcpp::RObject {
    const message_sink sink = [&log](std::string_view text) { log.text.append(text); };
    const output_redirect redirect(sink);
    const run_settings settings = read_run_description(Rcpp::as<std::string>(path));
    if (settings.verbose) print_summary(settings);
    const loaded_run run = load_run(settings, sink);
    require_modern_samples(run);
    const auto rankings = run_watched(Rcpp::as<int>(threads), "best", log,
                                      [&](const work_options& options) { return rank_analogs(run, options); });
    return report_value(run, rankings);
  });
  END_RCPP
}

static const R_CallMethodDef call_methods[] = {
    {"turvek_measures", reinterpret_cast<DL_FUNC>(&turvek_measures), 0},
    {"turvek_find_measure", reinterpret_cast<DL_FUNC>(&turvek_find_measure), 1},
    {"turvek_instruction_sets", reinterpret_cast<DL_FUNC>(&turvek_instruction_sets), 0},
    {"turvek_analogs", reinterpret_cast<DL_FUNC>(&turvek_analogs), 6},
    {"turvek_modern", reinterpret_cast<DL_FUNC>(&turvek_modern), 8},
    {"turvek_run_description", reinterpret_cast<DL_FUNC>(&turvek_run_description), 2},
    {nullptr, nullptr, 0}};

void R_init_turvek(DllInfo* info) {
  R_registerRoutines(info, nullptr, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(info, FALSE);
  R_forceSymbols(info, TRUE);
}

}  // extern "C"
