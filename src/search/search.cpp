#include "common/exact_arithmetic.h"

#include "search/search.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/cancel.h"
#include "common/messages.h"
#include "measures/match_table.h"
#include "search/fast_search.h"
#include "search/progress.h"

namespace turvek {

bool uses_value_size(measure_kind kind) {
  switch (kind) {
    case measure_kind::manhattan:
    case measure_kind::euclidean:
    case measure_kind::squared_euclidean:
    case measure_kind::canberra:
    case measure_kind::squared_chord:
    case measure_kind::squared_chisquared:
    case measure_kind::dot_product:
      return true;
    case measure_kind::jaccard:
    case measure_kind::bob:
    case measure_kind::sorensen:
    case measure_kind::simple_matching:
    case measure_kind::correlation:
      return false;
  }
  return false;
}

std::optional<double> typical_sample_sum(const data_base& base, worker_pool* pool) {
  if (base.samples.empty()) return std::nullopt;
  std::vector<double> sums(base.samples.size());
  auto sum_of = [&](int, std::size_t index) {
    double sum = 0;
    for (double value : base.samples[index].values)
      if (value != missing_value) sum += value;
    sums[index] = sum;
  };
  for_each_item(pool, sums.size(), base.variable_names.size(), sum_of);
  const auto middle = sums.begin() + static_cast<std::ptrdiff_t>((sums.size() - 1) / 2);
  std::nth_element(sums.begin(), middle, sums.end());
  return *middle;
}

void warn_if_units_differ(const data_base& first, std::optional<double> first_sum, const data_base& second,
                          std::optional<double> second_sum) {
  // Sums that are infinite say nothing of units: their fields drew their
  // own warning.
  if (!first_sum || !second_sum || !(*first_sum > 0) || !(*second_sum > 0) || !std::isfinite(*first_sum) ||
      !std::isfinite(*second_sum))
    return;
  if (std::max(*first_sum, *second_sum) < units_apart * std::min(*first_sum, *second_sum)) return;
  print_message(warning_kind::units,
                "Warning: a typical sample of %s sums to %g, one of %s to %g; are both in the same units?",
                first.data_path.c_str(), *first_sum, second.data_path.c_str(), *second_sum);
}

namespace {

// Ranked analogs held between the parallel ranking of a chunk of fossil
// samples and the handing out of its rankings.
constexpr std::size_t ranked_bytes = 32u << 20;

// The modern data bases' typical sample sums, each worked out once however
// many fossil data bases meet it.
class typical_sums {
 public:
  typical_sums(const loaded_run& run, worker_pool* pool) : run_(run), pool_(pool), sums_(run.modern_bases().size()) {}
  worker_pool* pool() const { return pool_; }
  std::optional<double> of(std::size_t base) {
    if (!sums_[base]) sums_[base] = typical_sample_sum(*run_.modern_bases()[base], pool_);
    return *sums_[base];
  }

 private:
  const loaded_run& run_;
  worker_pool* pool_;
  std::vector<std::optional<std::optional<double>>> sums_;
};

// The tables of a fossil data base with every modern one, in modern order,
// each followed by its own warnings: the unmatched names, then whether the
// two seem to be in different units. A pair that shares no variable ends
// the run: every analog would be a perfect one.
std::vector<match_table> match_tables(const loaded_run& run, const data_base& fossil, typical_sums& modern_sums) {
  std::vector<match_table> tables;
  const bool units = uses_value_size(run.measure().kind);
  const std::optional<double> fossil_sum = units ? typical_sample_sum(fossil, modern_sums.pool()) : std::nullopt;
  for (std::size_t b = 0; b < run.modern_bases().size(); ++b) {
    const data_base* modern = run.modern_bases()[b].get();
    tables.push_back(build_match_table(fossil, *modern));
    if (fossil_sum) warn_if_units_differ(fossil, fossil_sum, *modern, modern_sums.of(b));
    if (tables.back().front().fossil_index < 0 && !modern->samples.empty()) {
      fatal_error("Error: data from %s and %s have no variable in common", fossil.data_path.c_str(),
                  modern->data_path.c_str());
    }
  }
  return tables;
}

void hand_out(const std::vector<ranking_sink*>& sinks, const sample& fossil, std::span<const comparison> ranked) {
  for (ranking_sink* sink : sinks) sink->take(fossil, ranked);
}

// One measure call per pair, every modern sample's distance into one array,
// ranked by the one selection.
void reference_search(const loaded_run& run, std::size_t count, const search_options& options,
                      const std::vector<ranking_sink*>& sinks) {
  std::vector<double> distances;
  std::vector<comparison> ranked;
  std::optional<best_selection> selection;
  try {
    distances.assign(run.modern_count(), 0.0);
    ranked.assign(count, comparison{-1, 0.0});
    selection.emplace(count, run.similarity());
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate space for comparison array");
  }
  const measure_function measure = run.measure().reference;
  typical_sums modern_sums(run, nullptr);
  for (const auto& fossil_base : run.fossil_bases()) {
    if (fossil_base->samples.empty()) continue;
    const std::vector<match_table> tables = match_tables(run, *fossil_base, modern_sums);
    for (const sample& fossil : fossil_base->samples) {
      check_cancel(options.cancel);
      for (std::size_t n = 0; n < run.modern_count(); ++n) {
        distances[n] = measure(fossil, run.modern_sample(n), tables[run.modern_base_of(n)]);
      }
      selection->start();
      selection->feed(distances.data(), distances.size(), 0);
      hand_out(sinks, fossil, std::span<const comparison>(ranked.data(), selection->finish(ranked.data())));
    }
  }
}

// Hands the rankings of fossil samples [first, last) to the sinks in fossil
// order on a thread of its own, each as soon as it and every sample before
// it are ranked, so that the report is written while the workers rank the
// rest. Where no thread can be started, finish hands them all out.
class ordered_hand_out {
 public:
  ordered_hand_out(const std::vector<ranking_sink*>& sinks, const data_base& fossils, const comparison* ranked,
                   std::size_t count, int first, int last, bool own_thread)
      : sinks_(sinks),
        fossils_(fossils),
        ranked_(ranked),
        count_(count),
        first_(first),
        last_(last),
        ready_(static_cast<std::size_t>(last - first), 0) {
    if (!own_thread) return;
    try {
      thread_ = std::thread([this] { follow(); });
    } catch (const std::system_error&) {
      // Handed out by finish instead.
    }
  }
  ordered_hand_out(const ordered_hand_out&) = delete;
  ordered_hand_out& operator=(const ordered_hand_out&) = delete;

  // When the ranking ends the run, the thread stops where it is.
  ~ordered_hand_out() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  // Samples [begin, end) are ranked; called on any worker.
  void ranked(int begin, int end) {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::fill(ready_.begin() + (begin - first_), ready_.begin() + (end - first_), 1);
    }
    wake_.notify_one();
  }

  // Once every sample is ranked: hands out the rest, and throws what a sink
  // threw.
  void finish() {
    if (thread_.joinable()) {
      thread_.join();
    } else {
      hand_out_range(first_, last_);
    }
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void hand_out_range(int begin, int end) {
    for (int s = begin; s < end; ++s) {
      const comparison* block = ranked_ + static_cast<std::size_t>(s - first_) * count_;
      hand_out(sinks_, fossils_.samples[static_cast<std::size_t>(s)], std::span<const comparison>(block, count_));
    }
  }

  void follow() {
    try {
      for (int next = first_; next < last_;) {
        int end = next;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          wake_.wait(lock, [&] { return stopping_ || ready_[static_cast<std::size_t>(next - first_)] != 0; });
          if (stopping_) return;
          while (end < last_ && ready_[static_cast<std::size_t>(end - first_)] != 0) ++end;
        }
        hand_out_range(next, end);
        next = end;
      }
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  const std::vector<ranking_sink*>& sinks_;
  const data_base& fossils_;
  const comparison* ranked_;
  std::size_t count_;
  int first_;
  int last_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<char> ready_;  // per sample, guarded by mutex_
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

void fast_search_all(const loaded_run& run, std::size_t count, const search_options& options,
                     const std::vector<ranking_sink*>& sinks) {
  progress_display display(options.progress, static_cast<int>(run.fossil_count()));
  std::vector<comparison> ranked;
  typical_sums modern_sums(run, options.pool);
  for (const auto& fossil_base : run.fossil_bases()) {
    const int samples = fossil_base->sample_count();
    if (samples == 0) continue;
    // Every table, with its warnings, before any ranking of this fossil
    // data base.
    const std::vector<match_table> tables = match_tables(run, *fossil_base, modern_sums);
    if (count == 0) {
      for (const sample& fossil : fossil_base->samples) hand_out(sinks, fossil, {});
      display.advance(samples);
      continue;
    }
    std::optional<fast_search> search;
    int chunk = 0;
    try {
      search.emplace(run, *fossil_base, tables, packed_modern_bases(run, tables, *options.pool, options.packings),
                     *options.pool, options.kernels.value_or(best_instruction_set()), options.batch,
                     options.uncached);
      // When the rankings are handed out on a thread of their own, as many
      // samples at a time as the room for their rankings allows: the
      // workers wait for each other only at the end of a chunk. Otherwise
      // enough to keep every worker busy, so that the report still grows
      // as the ranking goes on.
      const std::size_t room = std::max<std::size_t>(1, ranked_bytes / (count * sizeof(comparison)));
      const std::size_t wanted = search->shared(0, samples)
                                     ? room
                                     : static_cast<std::size_t>(options.pool->size()) * search->batch() * 8;
      chunk = static_cast<int>(std::min({wanted, room, static_cast<std::size_t>(samples)}));
      ranked.resize(static_cast<std::size_t>(chunk) * count);
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not allocate space for comparison array");
    }
    for (int first = 0; first < samples; first += chunk) {
      const int last = std::min(samples, first + chunk);
      ordered_hand_out handing(sinks, *fossil_base, ranked.data(), count, first, last, search->shared(first, last));
      try {
        search->rank(first, last, count, ranked.data(), display, options.cancel,
                     [&](int begin, int end) { handing.ranked(begin, end); });
      } catch (const std::bad_alloc&) {
        fatal_error("Error: could not allocate space for comparison array");
      }
      handing.finish();
      display.refresh();
    }
  }
  display.finish();
}

}  // namespace

std::size_t analogs_per_sample(const loaded_run& run) {
  const std::size_t total = run.modern_count();
  if (run.fossil_count() > 0 && run.closest() > 0 && static_cast<std::size_t>(run.closest()) > total) {
    print_message("Warning: closest %d exceeds the %d modern samples; reporting %d analogs per sample", run.closest(),
                  static_cast<int>(total), static_cast<int>(total));
  }
  return std::min(static_cast<std::size_t>(std::max(run.closest(), 0)), total);
}

void run_search(const loaded_run& run, const search_options& options, const std::vector<ranking_sink*>& sinks) {
  const std::size_t count = std::max(analogs_per_sample(run), std::min(options.depth, run.modern_count()));
  if (options.reference) {
    reference_search(run, count, options, sinks);
  } else {
    fast_search_all(run, count, options, sinks);
  }
}

}  // namespace turvek
