#include <turvek/turvek.h>

#include <limits>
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

}  // namespace

loaded_run load_run(const run_settings& settings, const message_sink& messages) {
  message_scope scope(messages);
  const measure_descriptor& measure = select_measure(settings.measure_name);
  loaded_bases bases = load_data_bases(settings);
  std::vector<std::string> report_names = settle_report_names(settings.report_meta_names, bases.modern);
  warn_unknown_report_names(report_names, bases.modern);
  return loaded_run(std::move(bases.modern), std::move(bases.fossil), measure, std::move(report_names),
                    settings.closest);
}

loaded_run make_run(data_base_list modern, data_base_list fossil, const std::string& measure_name, int closest,
                    std::vector<std::string> report_meta_names, const message_sink& messages) {
  message_scope scope(messages);
  const measure_descriptor& measure = select_measure(measure_name);
  std::vector<std::string> report_names = settle_report_names(report_meta_names, modern);
  warn_unknown_report_names(report_names, modern);
  return loaded_run(std::move(modern), std::move(fossil), measure, std::move(report_names), closest);
}

std::vector<std::vector<comparison>> rank_analogs(const loaded_run& run, const work_options& options) {
  message_scope scope(options.messages);
  pool_scope workers(options);
  worker_pool& pool = workers.pool(options);
  collected_rankings collected;
  search_options search;
  search.pool = &pool;
  search.cancel = options.cancel;
  search.packings = packings_for(run, options);
  run_search(run, search, {&collected});
  return std::move(collected.rankings);
}

modern_quality compare_modern(const loaded_run& run, double quantile, bool evaluate_too, const work_options& options) {
  message_scope scope(options.messages);
  pool_scope workers(options);
  worker_pool& pool = workers.pool(options);
  modern_quality quality{{}, {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0}, {}};
  try {
    quality.variables = numeric_variables(run);
    const modern_set set(run, packings_for(run, options));
    std::optional<leave_one_out> ranked;
    if (evaluate_too) ranked.emplace(set.size(), run.closest(), run.similarity(), pool.size());
    quality.threshold = find_threshold(set, quantile, pool, ranked ? &*ranked : nullptr, options.cancel);
    if (ranked) quality.evaluation = evaluate(*ranked, quality.variables, run.similarity());
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate space for modern pair distances");
  }
  return quality;
}

std::vector<reconstruction_row> reconstruct_all(const loaded_run& run,
                                                const std::vector<std::vector<comparison>>& rankings,
                                                const modern_quality& quality) {
  std::vector<reconstruction_row> rows;
  rows.reserve(rankings.size());
  for (const std::vector<comparison>& ranked : rankings) {
    rows.push_back(reconstruct(ranked, quality.variables, quality.threshold, run.similarity()));
  }
  return rows;
}

}  // namespace turvek
