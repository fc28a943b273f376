#include "common/exact_arithmetic.h"

#include <turvek/turvek.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "analogs/modern_pairs.h"
#include "common/output.h"
#include "common/parallel.h"
#include "load/report_names.h"
#include "search/search.h"

namespace turvek {
namespace {

// The caller's sink for the length of a call, when it gave one.
class message_scope {
 public:
  explicit message_scope(const message_sink& messages) {
    if (messages) redirect_.emplace(messages);
  }

 private:
  std::optional<output_redirect> redirect_;
};

// The caller's pool, or one of the call's own.
class pool_scope {
 public:
  explicit pool_scope(const work_options& options) {
    if (options.pool == nullptr) {
      own_.emplace(worker_count(options.threads));
      note_started_threads(*own_);
    }
  }
  worker_pool& pool(const work_options& options) { return options.pool != nullptr ? *options.pool : *own_; }

 private:
  std::optional<worker_pool> own_;
};

// The caller's packed data bases, which must be those of this run.
packed_store* packings_for(const loaded_run& run, const work_options& options) {
  if (options.packings != nullptr && &options.packings->run() != &run) {
    throw std::invalid_argument("work_options::packings was made for another run");
  }
  return options.packings;
}

struct collected_rankings : ranking_sink {
  std::vector<std::vector<comparison>> rankings;
  void take(const sample&, std::span<const comparison> ranked) override { rankings.emplace_back(ranked.begin(), ranked.end()); }
};

// canberra and squared_chisquared divide by x + y, which for values below 0
// (standardised ones, say) can be 0 or negative: a term then drops out or a
// "distance" falls below 0, and an unlike sample can rank as a perfect
// analog. Said once for each data base that holds such values.
void warn_negative_values(const measure_descriptor& measure, const data_base_list& modern,
                          const data_base_list& fossil) {
  if (measure.kind != measure_kind::canberra && measure.kind != measure_kind::squared_chisquared) return;
  for (const data_base_list* bases : {&modern, &fossil}) {
    for (const auto& base : *bases) {
      std::size_t count = 0;
      const sample* first = nullptr;
      for (const sample& s : base->samples) {
        bool negative = false;
        for (double v : s.values) negative |= v < 0 && v != missing_value;
        if (negative && count++ == 0) first = &s;
      }
      if (count > 0) {
        print_message(warning_kind::negative_values,
                      "Warning: %zu samples of %s have negative working values, which %s is not meant for; the "
                      "first is \"%s\"",
                      count, base->data_path.c_str(), measure.name, first->name.c_str());
      }
    }
  }
}

}  // namespace

loaded_run load_run(const run_settings& settings, const message_sink& messages, worker_pool* pool) {
  message_scope scope(messages);
  const measure_descriptor& measure = select_measure(settings.measure_name);
  loaded_bases bases = load_data_bases(settings, pool);
  std::vector<std::string> report_names = settle_report_names(settings.report_meta_names, bases.modern);
  warn_unknown_report_names(report_names, bases.modern);
  warn_negative_values(measure, bases.modern, bases.fossil);
  return loaded_run(std::move(bases.modern), std::move(bases.fossil), measure, std::move(report_names),
                    settings.closest);
}

loaded_run make_run(data_base_list modern, data_base_list fossil, const std::string& measure_name, int closest,
                    std::vector<std::string> report_meta_names, const message_sink& messages) {
  message_scope scope(messages);
  const measure_descriptor& measure = select_measure(measure_name);
  // The caller's names are columns of its tables, taken as they are: no
  // "all" rule, under which a climate column named Al would stand for
  // every meta variable.
  warn_unknown_report_names(report_meta_names, modern);
  warn_negative_values(measure, modern, fossil);
  return loaded_run(std::move(modern), std::move(fossil), measure, std::move(report_meta_names), closest);
}

void require_modern_samples(const loaded_run& run, bool modern_outputs) {
  if (run.modern_count() > 0 || (run.fossil_count() == 0 && !modern_outputs)) return;
  // An empty run description (its path taken by a file option, standard
  // input read instead) has no basis block to blame.
  if (run.modern_bases().empty())
    fatal_error("Error: no modern samples to compare with: the run description has no basis block");
  fatal_error("Error: no modern samples to compare with: every modern data base is empty or could not be read");
}

std::vector<std::vector<comparison>> rank_analogs(const loaded_run& run, const work_options& options,
                                                  std::size_t depth) {
  message_scope scope(options.messages);
  pool_scope workers(options);
  worker_pool& pool = workers.pool(options);
  collected_rankings collected;
  search_options search;
  search.pool = &pool;
  search.cancel = options.cancel;
  search.packings = packings_for(run, options);
  search.kernels = options.kernels;
  search.reference = options.reference;
  search.depth = depth;
  run_search(run, search, {&collected});
  return std::move(collected.rankings);
}

modern_quality compare_modern(const loaded_run& run, double quantile, bool evaluate_too, const work_options& options) {
  modern_settings settings;
  settings.evaluate = evaluate_too;
  return compare_modern(run, quantile, settings, options);
}

namespace {

// The cross-validation rows of each variable and estimator (depth of them),
// each block followed by its bootstrap rows.
std::vector<evaluation_row> with_bootstrap_rows(const std::vector<evaluation_row>& rows,
                                                const std::vector<evaluation_row>& bootstrap, std::size_t depth) {
  if (depth == 0) return rows;
  std::vector<evaluation_row> merged;
  for (std::size_t first = 0; first < rows.size(); first += depth) {
    merged.insert(merged.end(), rows.begin() + static_cast<std::ptrdiff_t>(first),
                  rows.begin() + static_cast<std::ptrdiff_t>(first + depth));
    merged.insert(merged.end(), bootstrap.begin() + static_cast<std::ptrdiff_t>(first),
                  bootstrap.begin() + static_cast<std::ptrdiff_t>(first + depth));
  }
  return merged;
}

// The out-of-bag predictions of every modern sample: for the evaluation
// table's rows (rows true) at k = 1 up to the most analogs any figure or
// the evaluation takes; for a reconstruction alone only at each figure's
// own k, whose s2 its errors take (k = 1 to K would hold 24 bytes per
// modern sample, variable, estimator and k, gigabytes for a large k).
modern_bootstrap bootstrap_modern(const modern_set& set, const leave_one_out& ranked,
                                  const std::vector<numeric_variable>& variables, const analog_counts& counts,
                                  std::size_t depth, bool rows, const bootstrap_settings& settings,
                                  worker_pool& pool, const std::atomic<bool>* cancel) {
  std::vector<std::vector<std::size_t>> ks = bootstrap_ks(counts);
  if (rows) {
    std::vector<std::size_t> all(std::max(depth, counts.most()));
    std::iota(all.begin(), all.end(), std::size_t{1});
    ks.assign(2 * variables.size(), all);
  }
  bootstrap_figures figures(set.size(), std::move(ks));
  bootstrap_targets targets;
  targets.count = set.size();
  targets.modern = true;
  targets.head = [&](std::size_t t) { return ranked.plain_ranking(t); };
  targets.whole = [&](std::size_t t) { return whole_modern_ranking(set, t); };
  run_bootstrap(settings, set.size(), targets, variables, set.run().similarity(), figures, pool, cancel);
  return summarize_modern(figures, variables, rows ? depth : 0, &pool);
}

// A scheme that leaves out every analog a sample could have (an h-block
// wider than the region, a single group) predicts nothing: its figures are
// not numbers and the best k is no choice, which a table alone would not
// say.
void warn_unpredicted(const std::vector<evaluation_row>& rows) {
  for (auto row = rows.begin(); row != rows.end();) {
    const auto end = std::find_if(row, rows.end(), [&](const evaluation_row& r) { return r.variable != row->variable; });
    if (std::all_of(row, end, [](const evaluation_row& r) { return r.n == 0; })) {
      print_message(warning_kind::figures_short,
                    "Warning: under %s no modern sample's %s is predicted: none keeps an analog that has the figure",
                    row->cross_validation.c_str(), row->variable.c_str());
    }
    row = end;
  }
}

}  // namespace

modern_quality compare_modern(const loaded_run& run, double quantile, const modern_settings& settings,
                              const work_options& options) {
  message_scope scope(options.messages);
  pool_scope workers(options);
  worker_pool& pool = workers.pool(options);
  modern_quality quality{{}, {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0}, {}, {}, {}};
  const std::size_t n = run.modern_count();
  const std::size_t others = n > 0 ? n - 1 : 0;
  const std::size_t closest = static_cast<std::size_t>(std::max(run.closest(), 0));
  const bool best = settings.k.how == analog_choice::rule::best;
  const bool number = settings.k.how == analog_choice::rule::number;
  const std::size_t chosen = number ? analogs_within(settings.k.number, others) : std::min(closest, n);
  const std::size_t range = settings.kmax ? analogs_within(*settings.kmax, others)
                                          : std::min(std::max(closest, best ? std::size_t{10} : chosen), others);
  const bool evaluating = settings.evaluate || best;
  const bool bootstrap = settings.bootstrap.cycles > 0;
  std::optional<modern_exclusions> exclusions;
  if (evaluating && settings.cv.kind != cross_validation::scheme::leave_one_out)
    exclusions.emplace(run, settings.cv, settings.coordinates);
  std::optional<modern_set> set;
  std::optional<leave_one_out> ranked;
  try {
    quality.variables = numeric_variables(run);
    set.emplace(run, pool, packings_for(run, options));
    // The bootstrap walks the heads of the rankings without the scheme.
    const std::size_t head = bootstrap ? bootstrap_head(std::max(range, best ? range : chosen), others) : 0;
    if (evaluating || bootstrap) {
      ranked.emplace(n, static_cast<int>(evaluating ? range : 0), run.similarity(), pool.size(),
                     exclusions ? &*exclusions : nullptr, head);
    }
    quality.threshold = find_threshold(*set, quantile, pool, ranked ? &*ranked : nullptr, options.cancel);
    if (evaluating) quality.evaluation = evaluate(*ranked, quality.variables, run.similarity(), &pool);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate space for modern pair distances");
  }
  warn_unpredicted(quality.evaluation);
  const std::size_t variables = quality.variables.size();
  quality.analogs = best ? best_analogs(quality.evaluation, variables, range) : analog_counts::every(variables, chosen);
  if (bootstrap) {
    try {
      quality.bootstrap = bootstrap_modern(*set, *ranked, quality.variables, quality.analogs, range, settings.evaluate,
                                           settings.bootstrap, pool, options.cancel);
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not allocate space for the bootstrap");
    }
    if (settings.evaluate) quality.evaluation = with_bootstrap_rows(quality.evaluation, quality.bootstrap.rows, range);
  }
  return quality;
}

std::vector<reconstruction_row> reconstruct_all(const loaded_run& run,
                                                const std::vector<std::vector<comparison>>& rankings,
                                                const modern_quality& quality) {
  std::vector<reconstruction_row> rows;
  rows.reserve(rankings.size());
  // The rankings may run deeper than the figures look (the best k, the
  // bootstrap); each figure takes its own analogs, as the program's table.
  const analog_counts* counts = quality.analogs.mean.size() == quality.variables.size() ? &quality.analogs : nullptr;
  // A sample without any value is reconstructed from no analog, as in the
  // program's table.
  const std::vector<bool> valued = fossils_with_values(run, rankings.size());
  for (std::size_t t = 0; t < rankings.size(); ++t) {
    rows.push_back(reconstruct(valued[t] ? std::span<const comparison>(rankings[t]) : std::span<const comparison>(),
                               quality.variables, quality.threshold, run.similarity(), counts));
  }
  return rows;
}

std::size_t reconstruction_depth(const loaded_run& run, const modern_quality& quality,
                                 const bootstrap_settings& bootstrap) {
  const std::size_t most = quality.analogs.most();
  return bootstrap.cycles > 0 ? std::max(most, fossil_bootstrap_depth(quality.analogs, run.modern_count())) : most;
}

std::vector<std::vector<bootstrap_estimate>> bootstrap_all(const loaded_run& run,
                                                           const std::vector<std::vector<comparison>>& rankings,
                                                           const modern_quality& quality,
                                                           const bootstrap_settings& bootstrap,
                                                           const work_options& options) {
  message_scope scope(options.messages);
  pool_scope workers(options);
  try {
    // Samples without any value are the bootstrap's own to pass over.
    return bootstrap_fossils(
        run, rankings.size(), [&](std::size_t t) { return std::span<const comparison>(rankings[t]); },
        quality.variables, quality.analogs, quality.bootstrap, bootstrap, workers.pool(options), options.cancel);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate space for the bootstrap");
  }
}

}  // namespace turvek
