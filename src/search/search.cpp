#include "search/search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/messages.h"
#include "search/fast_search.h"
#include "search/progress.h"
#include "measures/packed_measures.h"
#include "measures/match_table.h"

namespace turvek {

namespace {

int total_modern_samples(const run_settings& settings) {
  int total = 0;
  for (const auto& base : settings.modern_bases) total += base->sample_count();
  return total;
}

int total_fossil_samples(const run_settings& settings) {
  int total = 0;
  for (const auto& base : settings.fossil_bases) total += base->sample_count();
  return total;
}

// The rows of every block; warns once when closest asks for more analogs
// than there are modern samples. Rows beyond the modern samples are never
// asked of the ranking.
std::size_t reported_count(const run_settings& settings) {
  const int total = total_modern_samples(settings);
  if (total_fossil_samples(settings) > 0 && settings.closest > total) {
    print_message("Warning: closest %d exceeds the %d modern samples; reporting %d analogs per sample",
                  settings.closest, total, total);
  }
  return static_cast<std::size_t>(std::clamp(settings.closest, 0, total));
}

// The ranking of one fossil sample. The comparators alone are no strict
// weak order once a distance is not a number, so the ranking uses a total
// order instead: numbers by the comparator, then every not-a-number, and
// equal distances in the order the modern samples were met.
class ranking {
 public:
  ranking(int total, bool similarity) : similarity_(similarity) {
    try {
      filled_.resize(total);
      order_.resize(total);
      ranked_.resize(total);
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not allocate space for comparison array");
    }
  }

  // Element n of the comparison array, filled anew for every fossil sample.
  comparison& operator[](std::size_t n) { return filled_[n]; }

  // The best count elements in rank order.
  std::span<const comparison> best(std::size_t count) {
    std::iota(order_.begin(), order_.end(), 0);
    auto first = order_.begin();
    auto last = first + static_cast<std::ptrdiff_t>(count);
    std::partial_sort(first, last, order_.end(), [this](std::int32_t a, std::int32_t b) { return before(a, b); });
    for (std::size_t r = 0; r < count; ++r) ranked_[r] = filled_[order_[r]];
    return std::span<const comparison>(ranked_.data(), count);
  }

 private:
  bool before(std::int32_t a, std::int32_t b) const {
    return ranks_before(filled_[a].distance, static_cast<std::size_t>(a), filled_[b].distance,
                        static_cast<std::size_t>(b), similarity_);
  }

  bool similarity_;
  std::vector<comparison> filled_;
  std::vector<std::int32_t> order_;
  std::vector<comparison> ranked_;
};

// Ranked analogs held between the parallel ranking of a chunk of fossil
// samples and the writing of its blocks.
constexpr std::size_t ranked_bytes = 32u << 20;

}  // namespace

void run_reference_search(run_settings& settings, const measure_descriptor& measure, ranking_sink& report,
                          const search_observer& observer) {
  const std::size_t count = reported_count(settings);
  ranking comparisons(total_modern_samples(settings), measure.similarity);
  std::vector<match_table> tables(settings.modern_bases.size());
  for (const auto& fossil_base : settings.fossil_bases) {
    bool first_sample = true;
    for (const sample& fossil : fossil_base->samples) {
      std::size_t n = 0;
      for (std::size_t m = 0; m < settings.modern_bases.size(); ++m) {
        const data_base& modern_base = *settings.modern_bases[m];
        // Built just before the first comparison with this modern data
        // base, so the warnings come in modern data base order.
        if (first_sample) tables[m] = build_match_table(*fossil_base, modern_base);
        for (const sample& modern : modern_base.samples) {
          comparisons[n++] = comparison{&modern, measure.reference(fossil, modern, tables[m])};
        }
      }
      first_sample = false;
      std::span<const comparison> ranked = comparisons.best(count);
      report.write_report_block(fossil, ranked);
      if (observer) observer(fossil, ranked);
    }
  }
}

void run_search(run_settings& settings, const measure_descriptor& measure, ranking_sink& report, worker_pool& pool,
                bool progress, const search_observer& observer) {
  const std::size_t count = reported_count(settings);
  progress_display display(progress, total_fossil_samples(settings));
  std::vector<comparison> ranked;
  for (const auto& fossil_base : settings.fossil_bases) {
    const int samples = fossil_base->sample_count();
    if (samples == 0) continue;
    // Every table, with its warnings, before any block of this fossil data
    // base, in modern data base order.
    std::vector<match_table> tables;
    for (const auto& modern_base : settings.modern_bases) tables.push_back(build_match_table(*fossil_base, *modern_base));
    if (count == 0) {
      for (const sample& fossil : fossil_base->samples) {
        report.write_report_block(fossil, {});
        if (observer) observer(fossil, {});
      }
      display.advance(samples);
      continue;
    }
    std::optional<fast_search> search;
    int chunk = 0;
    try {
      search.emplace(measure.kind, *fossil_base, settings.modern_bases, tables, pool);
      // Enough samples per chunk to keep every thread busy, as far as the
      // room for their rankings allows.
      const std::size_t wanted = static_cast<std::size_t>(search->thread_count()) * search->batch() * 8;
      const std::size_t room = std::max<std::size_t>(1, ranked_bytes / (count * sizeof(comparison)));
      chunk = static_cast<int>(std::min({wanted, room, static_cast<std::size_t>(samples)}));
      ranked.resize(static_cast<std::size_t>(chunk) * count);
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not allocate space for comparison array");
    }
    // The chunk is ranked in parallel, then its blocks are written in
    // fossil order.
    for (int first = 0; first < samples; first += chunk) {
      const int last = std::min(samples, first + chunk);
      try {
        search->rank(first, last, measure.similarity, count, ranked.data(), display);
      } catch (const std::bad_alloc&) {
        fatal_error("Error: could not allocate space for comparison array");
      }
      for (int s = first; s < last; ++s) {
        const comparison* block = ranked.data() + static_cast<std::size_t>(s - first) * count;
        const sample& fossil = fossil_base->samples[static_cast<std::size_t>(s)];
        std::span<const comparison> best(block, count);
        report.write_report_block(fossil, best);
        if (observer) observer(fossil, best);
      }
      display.refresh();
    }
  }
  display.finish();
}

}  // namespace turvek
