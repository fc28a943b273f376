/*
 * Computes distances from fossil samples to all modern samples and picks the best of them,
 * spreading batches of fossil samples over OpenMP threads. The constructor packs the modern data
 * bases and gives each thread its own worker; compute_rows then fills one row per fossil sample,
 * with the modern data bases side by side at their offsets. distances writes these rows straight
 * to the caller, while rank keeps them in the worker and passes each to a best_selection. Threads
 * share only read-only data, the progress display and output arrays in which each batch has its
 * own range.
 */
#include "driver/fast_search.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace turvek {
namespace {

// Modern rows a tile may hold: the batch of fossil samples runs against one
// tile while it stays in the core's second-level cache.
constexpr std::size_t tile_bytes = 256 * 1024;

}  // namespace

// After a cut to count candidates at least count + 64 slots are free, so each nth_element is paid
// for by that many new entries. For a count of 10 there are 84 slots, 74 of them free after a cut.
best_selection::best_selection(std::size_t count, bool similarity) : count_(count), similarity_(similarity) {
  candidates_.resize(2 * count + 64);
}

// A key whose unsigned order is the ranking's order of distances: -0 ties
// with +0 as the comparators have it, and every not-a-number gets the
// largest key.
std::uint64_t best_selection::key_of(double distance) const {
  // Returns before the inversion for similarities, so not-a-number stays last in both directions.
  if (std::isnan(distance)) return std::numeric_limits<std::uint64_t>::max();
  if (distance == 0.0) distance = 0.0;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(distance);
  // Negative numbers have all bits flipped, so a larger magnitude gives a smaller key; the others
  // get the top bit and land above them. -1.0 gives 0x400FFFFFFFFFFFFF, 1.0 gives
  // 0xBFF0000000000000.
  const std::uint64_t key = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
  return similarity_ ? ~key : key;
}

// Once count candidates are held, a distance enters only when it ranks
// before the bound, the count-th best so far; positions only grow, so a
// distance equal to the bound loses its tie. The test is on the doubles,
// so the common case (no entry) costs one comparison.
template <bool Similarity>
std::size_t best_selection::scan(const double* distances, std::size_t total, std::size_t count) {
  const auto first = candidates_.begin();
  const auto kth = first + static_cast<std::ptrdiff_t>(count - 1);
  std::size_t held = 0;
  std::size_t p = 0;
  for (; p < total && held < candidates_.size(); ++p) candidates_[held++] = candidate{key_of(distances[p]), static_cast<std::int32_t>(p)};
  while (p < total) {
    // Reached only with a full buffer, which holds more than count candidates, so kth is a valid
    // element.
    std::nth_element(first, kth, first + static_cast<std::ptrdiff_t>(held));
    held = count;
    const double bound = distances[kth->position];
    // Comparisons with a not-a-number bound are false, so the normal loop would turn every number
    // away. Further not-a-numbers can be dropped, since they lose the tie by position.
    if (std::isnan(bound)) {
      // Every number ranks before it.
      for (; p < total && held < candidates_.size(); ++p) {
        if (!std::isnan(distances[p])) candidates_[held++] = candidate{key_of(distances[p]), static_cast<std::int32_t>(p)};
      }
      continue;
    }
    for (; p < total && held < candidates_.size(); ++p) {
      const double d = distances[p];
      if (Similarity ? d > bound : d < bound) candidates_[held++] = candidate{key_of(d), static_cast<std::int32_t>(p)};
    }
  }
  return held;
}

// The scan leaves a superset of the winners in no useful order; it is cut to count, then sorted.
// Distances 0.5, 0.2, 0.2 with a count of 2 give positions 1 and 2.
void best_selection::select(const double* distances, std::size_t total, std::int32_t* best) {
  const std::size_t count = std::min(count_, total);
  if (count == 0) return;
  const std::size_t held = similarity_ ? scan<true>(distances, total, count) : scan<false>(distances, total, count);
  const auto first = candidates_.begin();
  const auto kth = first + static_cast<std::ptrdiff_t>(count - 1);
  if (held > count) std::nth_element(first, kth, first + static_cast<std::ptrdiff_t>(held));
  std::sort(first, kth + 1);
  for (std::size_t r = 0; r < count; ++r) best[r] = candidates_[r].position;
}

// Keeps references to fossil and tables and pointers to the modern samples, so all of these must
// outlive the object and stay in place.
fast_search::fast_search(measure_kind kind, const data_base& fossil,
                         const std::vector<std::unique_ptr<data_base>>& modern_bases,
                         const std::vector<match_table>& tables, int threads)
    : kind_(kind), fossil_(fossil), tables_(tables), threads_(threads > 0 ? threads : omp_get_num_procs()) {
  for (std::size_t m = 0; m < modern_bases.size(); ++m) {
    offsets_.push_back(modern_samples_.size());
    for (const sample& s : modern_bases[m]->samples) modern_samples_.push_back(&s);
    packed_.push_back(pack_modern(kind, *modern_bases[m], tables[m], threads_));
    max_pairs_ = std::max(max_pairs_, static_cast<std::size_t>(packed_.back().pairs));
  }
  workers_.resize(static_cast<std::size_t>(threads_));
  for (worker& w : workers_) {
    w.fossils.resize(fast_search_batch);
    // Sized for the largest match table, as the same room is prepared again for each modern data
    // base.
    for (prepared_fossil& f : w.fossils) f.reserve(max_pairs_);
    w.rows = std::make_unique_for_overwrite<double[]>(fast_search_batch * modern_total());
  }
}

void fast_search::compute_rows(worker& w, int first, int last, double* rows) const {
  const std::size_t total = modern_total();
  const std::size_t batch = static_cast<std::size_t>(last - first);
  for (std::size_t m = 0; m < packed_.size(); ++m) {
    const packed_modern& modern = packed_[m];
    for (std::size_t i = 0; i < batch; ++i) {
      w.fossils[i].prepare(kind_, fossil_.samples[static_cast<std::size_t>(first) + i], tables_[m]);
    }
    // Groups per tile, at least one so that the loop advances; groups of 3000 bytes give 262144 /
    // 3000 = 87.
    const int tile = static_cast<int>(std::max<std::size_t>(1, tile_bytes / std::max<std::size_t>(1, modern.group_bytes())));
    for (int g = 0; g < modern.groups; g += tile) {
      const int end = std::min(modern.groups, g + tile);
      std::size_t i = 0;
      // Fossil samples go through a tile in pairs; the last of an odd batch goes alone.
      for (; i + 1 < batch; i += 2) {
        packed_distances(modern, w.fossils[i], w.fossils[i + 1], g, end, rows + i * total + offsets_[m],
                         rows + (i + 1) * total + offsets_[m]);
      }
      if (i < batch) packed_distances(modern, w.fossils[i], g, end, rows + i * total + offsets_[m]);
    }
  }
}

void fast_search::distances(int first, int last, double* rows) {
  // Rounds up: 20 samples make batches of 8, 8 and 4, and an empty range makes none.
  const int batches = (last - first + fast_search_batch - 1) / fast_search_batch;
  const std::size_t total = modern_total();
#pragma omp parallel num_threads(threads_)
  {
    worker& w = workers_[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 1)
    for (int b = 0; b < batches; ++b) {
      const int begin = first + b * fast_search_batch;
      const int end = std::min(last, begin + fast_search_batch);
      compute_rows(w, begin, end, rows + static_cast<std::size_t>(begin - first) * total);
    }
  }
}

void fast_search::rank(int first, int last, bool similarity, std::size_t count, comparison* ranked,
                       progress_display& progress) {
  const std::size_t total = modern_total();
  // The reduced count is also the spacing of the samples' results in ranked.
  count = std::min(count, total);
  // Allocated before the parallel region, because an exception may not leave one.
  std::vector<best_selection> selections(workers_.size(), best_selection(count, similarity));
  for (worker& w : workers_) w.best.resize(count);
  const int batches = (last - first + fast_search_batch - 1) / fast_search_batch;
#pragma omp parallel num_threads(threads_)
  {
    const std::size_t thread = static_cast<std::size_t>(omp_get_thread_num());
    worker& w = workers_[thread];
#pragma omp for schedule(dynamic, 1)
    for (int b = 0; b < batches; ++b) {
      const int begin = first + b * fast_search_batch;
      const int end = std::min(last, begin + fast_search_batch);
      compute_rows(w, begin, end, w.rows.get());
      for (int s = begin; s < end; ++s) {
        const double* row = w.rows.get() + static_cast<std::size_t>(s - begin) * total;
        selections[thread].select(row, total, w.best.data());
        comparison* out = ranked + static_cast<std::size_t>(s - first) * count;
        for (std::size_t r = 0; r < count; ++r) out[r] = comparison{modern_samples_[w.best[r]], row[w.best[r]]};
      }
      progress.advance(end - begin);
      // Only the calling thread, which is thread 0, redraws the display.
      if (thread == 0) progress.refresh();
    }
  }
}

}  // namespace turvek
