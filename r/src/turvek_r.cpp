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
// env (a numeric matrix of climate variables) with env_names.
std::unique_ptr<data_base> data_base_of(const Rcpp::List& spec) {
  data_table table;
  table.label = Rcpp::as<std::string>(spec["label"]);
  table.sample_names = Rcpp::as<std::vector<std::string>>(spec["samples"]);
  table.variable_names = Rcpp::as<std::vector<std::string>>(spec["taxa"]);
  const Rcpp::NumericMatrix values = spec["values"];
  const std::size_t rows = static_cast<std::size_t>(values.nrow());
  const std::size_t columns = static_cast<std::size_t>(values.ncol());
  table.values.resize(rows * columns);
  for (std::size_t s = 0; s < rows; ++s) {
    for (std::size_t v = 0; v < columns; ++v) {
      const double value = values[v * rows + s];
      table.values[s * columns + v] = ISNAN(value) ? missing_value : value;
    }
  }
  if (spec.containsElementNamed("env") && !Rf_isNull(spec["env"])) {
    const Rcpp::NumericMatrix env = spec["env"];
    table.meta_names = Rcpp::as<std::vector<std::string>>(spec["env_names"]);
    const std::size_t variables = static_cast<std::size_t>(env.ncol());
    table.meta_values.assign(rows, std::vector<meta_value>(variables));
    // The shortest text that reads back as the same double, so that the
    // figures are the R values exactly.
    char text[64];
    for (std::size_t s = 0; s < rows; ++s) {
      for (std::size_t v = 0; v < variables; ++v) {
        const double value = env[v * rows + s];
        if (ISNAN(value)) continue;
        const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
        table.meta_values[s][v].emplace(text, end.ptr);
      }
    }
  }
  return data_base_from_table(table);
}

// The data base of a table, or none for NULL.
data_base_list bases_of(SEXP spec) {
  data_base_list bases;
  if (!Rf_isNull(spec)) bases.push_back(data_base_of(Rcpp::List(spec)));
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
  Rcpp::CharacterVector variable(n), estimator(n);
  Rcpp::IntegerVector k(n), predicted(n);
  Rcpp::NumericVector rmsep(n), r_squared(n), mean_bias(n), maximum_bias(n);
  Rcpp::LogicalVector best(n);
  for (std::size_t i = 0; i < n; ++i) {
    const evaluation_row& row = rows[i];
    variable[i] = row.variable;
    estimator[i] = row.weighted ? "weighted mean" : "mean";
    k[i] = static_cast<int>(row.k);
    rmsep[i] = row.rmsep;
    r_squared[i] = row.r_squared;
    mean_bias[i] = row.mean_bias;
    maximum_bias[i] = row.maximum_bias;
    predicted[i] = static_cast<int>(row.n);
    best[i] = row.best;
  }
  return Rcpp::List::create(Rcpp::Named("variable") = variable, Rcpp::Named("estimator") = estimator,
                            Rcpp::Named("k") = k, Rcpp::Named("rmsep") = rmsep,
                            Rcpp::Named("r_squared") = r_squared, Rcpp::Named("mean_bias") = mean_bias,
                            Rcpp::Named("maximum_bias") = maximum_bias, Rcpp::Named("n") = predicted,
                            Rcpp::Named("best") = best);
}

Rcpp::List reconstruction_value(const std::vector<reconstruction_row>& rows, std::size_t variables) {
  const std::size_t n = rows.size();
  Rcpp::IntegerVector analogs(n);
  Rcpp::NumericVector minimum(n);
  Rcpp::LogicalVector no_close(n);
  Rcpp::NumericMatrix mean(n, variables), weighted(n, variables), deviation(n, variables);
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
  }
  return Rcpp::List::create(Rcpp::Named("analogs") = analogs, Rcpp::Named("minimum_distance") = minimum,
                            Rcpp::Named("no_close_analog") = no_close, Rcpp::Named("mean") = mean,
                            Rcpp::Named("weighted_mean") = weighted, Rcpp::Named("sd") = deviation);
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
    const loaded_run run = make_run(bases_of(modern), bases_of(fossil), Rcpp::as<std::string>(measure),
                                    Rcpp::as<int>(k), {}, [&log](std::string_view text) { log.text.append(text); });
    const auto rankings = run_watched(Rcpp::as<int>(threads), Rcpp::as<std::string>(kernels), log,
                                      [&](const work_options& options) { return rank_analogs(run, options); });
    return rankings_value(rankings);
  });
  END_RCPP
}

// The modern set against itself: the threshold at quantile and, with
// evaluate, the leave-one-out evaluation up to k analogs; with fossil, also
// the reconstruction of every fossil sample from its k analogs.
SEXP turvek_modern(SEXP modern, SEXP fossil, SEXP measure, SEXP k, SEXP quantile, SEXP evaluate, SEXP threads) {
  BEGIN_RCPP
  return guarded([&](call_log& log) -> Rcpp::RObject {
    const loaded_run run = make_run(bases_of(modern), bases_of(fossil), Rcpp::as<std::string>(measure),
                                    Rcpp::as<int>(k), {"all"}, [&log](std::string_view text) { log.text.append(text); });
    const double q = Rcpp::as<double>(quantile);
    const bool with_evaluation = Rcpp::as<bool>(evaluate);
    struct outcome {
      modern_quality quality;
      std::vector<reconstruction_row> reconstruction;
    };
    const outcome result = run_watched(Rcpp::as<int>(threads), "best", log, [&](const work_options& options) {
      outcome done{compare_modern(run, q, with_evaluation, options), {}};
      if (run.fossil_count() > 0) done.reconstruction = reconstruct_all(run, rank_analogs(run, options), done.quality);
      return done;
    });
    return Rcpp::List::create(Rcpp::Named("variables") = variable_names(result.quality.variables),
                              Rcpp::Named("threshold") = threshold_value(result.quality.threshold),
                              Rcpp::Named("evaluation") = evaluation_value(result.quality.evaluation),
                              Rcpp::Named("reconstruction") =
                                  reconstruction_value(result.reconstruction, result.quality.variables.size()));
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
    {"turvek_modern", reinterpret_cast<DL_FUNC>(&turvek_modern), 7},
    {"turvek_run_description", reinterpret_cast<DL_FUNC>(&turvek_run_description), 2},
    {nullptr, nullptr, 0}};

void R_init_turvek(DllInfo* info) {
  R_registerRoutines(info, nullptr, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(info, FALSE);
  R_forceSymbols(info, TRUE);
}

}  // extern "C"
