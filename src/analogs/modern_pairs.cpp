#include "analogs/modern_pairs.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <random>
#include <utility>

#include "measures/match_table.h"

namespace turvek {

modern_set::modern_set(const run_settings& settings, measure_function measure, int threads)
    : measure_(measure), kind_(kind_of(measure)) {
  for (const auto& base : settings.modern_bases) {
    base_start_.push_back(samples_.size());
    for (const sample& s : base->samples) {
      samples_.push_back(&s);
      base_of_.push_back(bases_.size());
    }
    bases_.push_back(base.get());
  }
  const std::size_t count = bases_.size();
  tables_.resize(count * count);
  for (std::size_t a = 0; a < count; ++a) {
    tables_[a * count + a] = build_match_table(*bases_[a], *bases_[a]);
    for (std::size_t b = a + 1; b < count; ++b) {
      // The table the other way round holds the same pairs swapped, in the
      // same increasing order, so it is built without a second round of
      // warnings.
      match_table table = build_match_table(*bases_[a], *bases_[b]);
      match_table swapped;
      swapped.reserve(table.size());
      for (const match_pair& pair : table) swapped.push_back({pair.modern_index, pair.fossil_index});
      tables_[a * count + b] = std::move(table);
      tables_[b * count + a] = std::move(swapped);
    }
  }
  if (kind_) {
    packed_.reserve(count * count);
    for (std::size_t a = 0; a < count; ++a)
      for (std::size_t b = 0; b < count; ++b)
        packed_.push_back(pack_modern(*kind_, *bases_[b], tables_[a * count + b], worker_count(threads)));
  }
}

std::size_t modern_set::index_of(const sample& modern) const {
  for (std::size_t b = 0; b < bases_.size(); ++b) {
    if (bases_[b] == modern.owner) return base_start_[b] + static_cast<std::size_t>(&modern - bases_[b]->samples.data());
  }
  return samples_.size();
}

// The one place where modern samples are measured against each other. A
// long row goes through the packed kernels, group by group of modern
// samples; their distances are the reference measure's bit for bit, so a
// short row (a sampled pair) takes the reference measure directly.
void modern_set::distances_from(std::size_t row, std::size_t first, std::span<double> out) const {
  const sample& from = *samples_[row];
  const std::size_t bases = bases_.size();
  const std::size_t a = base_of_[row];
  const match_table* tables = &tables_[a * bases];
  if (!kind_ || out.size() < 4 * static_cast<std::size_t>(group_lanes)) {
    for (std::size_t n = 0; n < out.size(); ++n) {
      const std::size_t j = first + n;
      out[n] = measure_(from, *samples_[j], tables[base_of_[j]]);
    }
    return;
  }
  const std::size_t last = first + out.size();
  prepared_fossil prepared;
  std::vector<double> group_distances;
  for (std::size_t b = 0; b < bases; ++b) {
    const std::size_t start = base_start_[b];
    const std::size_t end = start + static_cast<std::size_t>(bases_[b]->sample_count());
    const std::size_t from_sample = std::max(first, start), to_sample = std::min(last, end);
    if (from_sample >= to_sample) continue;
    const packed_modern& packed = packed_[a * bases + b];
    const int first_group = static_cast<int>((from_sample - start) / group_lanes);
    const int last_group = static_cast<int>((to_sample - start + group_lanes - 1) / group_lanes);
    prepared.reserve(tables[b].size());
    prepared.prepare(*kind_, from, tables[b]);
    group_distances.resize(static_cast<std::size_t>(last_group - first_group) * group_lanes);
    packed_distances(instruction_set_, packed, prepared, first_group, last_group, group_distances.data());
    const std::size_t offset = start + static_cast<std::size_t>(first_group) * group_lanes;
    std::copy(group_distances.begin() + static_cast<std::ptrdiff_t>(from_sample - offset),
              group_distances.begin() + static_cast<std::ptrdiff_t>(to_sample - offset),
              out.begin() + static_cast<std::ptrdiff_t>(from_sample - first));
  }
}

int worker_count(int threads) { return threads > 0 ? threads : std::max(1, omp_get_max_threads()); }

void for_each_modern_row(const modern_set& set, bool whole_rows, int threads, const modern_row_visitor& visit) {
  const std::size_t total = set.size();
  const bool from_start = whole_rows || set.ordered_pairs();
  const int workers = worker_count(threads);
  // An exception must not leave a parallel region; the first one is kept
  // and thrown again once every worker has stopped.
  std::exception_ptr failure;
  std::atomic<bool> failed = false;
#pragma omp parallel num_threads(workers)
  {
    std::vector<double> distances;
    const int thread = omp_get_thread_num();
#pragma omp for schedule(dynamic, 8)
    for (std::size_t row = 0; row < total; ++row) {
      if (failed.load(std::memory_order_relaxed)) continue;
      try {
        const std::size_t first = from_start ? 0 : row + 1;
        distances.resize(total - first);
        set.distances_from(row, first, distances);
        visit(thread, row, first, distances);
      } catch (...) {
#pragma omp critical(modern_row_failure)
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
}

std::vector<double> sample_pair_distances(const modern_set& set, std::size_t count, int threads) {
  const std::size_t total = set.size();
  std::vector<double> distances;
  if (total < 2) return distances;
  std::vector<std::pair<std::size_t, std::size_t>> pairs(count);
  std::mt19937_64 random(20050420);
  std::uniform_int_distribution<std::size_t> first(0, total - 1), second(0, total - 2);
  for (auto& [i, j] : pairs) {
    i = first(random);
    j = second(random);
    if (j >= i) ++j;
    if (!set.ordered_pairs() && i > j) std::swap(i, j);
  }
  distances.resize(count);
#pragma omp parallel for num_threads(worker_count(threads)) schedule(static)
  for (std::size_t n = 0; n < count; ++n) {
    set.distances_from(pairs[n].first, pairs[n].second, std::span<double>(&distances[n], 1));
  }
  return distances;
}

}  // namespace turvek
