#include "analogs/modern_pairs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <random>
#include <utility>

#include "measures/match_table.h"

namespace turvek {

modern_set::modern_set(const run_settings& settings, const measure_descriptor& measure, worker_pool& pool)
    : measure_(measure) {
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
  {
    packed_.reserve(count * count);
    for (std::size_t a = 0; a < count; ++a)
      for (std::size_t b = 0; b < count; ++b)
        packed_.push_back(pack_modern(measure_.kind, *bases_[b], tables_[a * count + b], pool));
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
  if (out.size() < 4 * static_cast<std::size_t>(group_lanes)) {
    for (std::size_t n = 0; n < out.size(); ++n) {
      const std::size_t j = first + n;
      out[n] = measure_.reference(from, *samples_[j], tables[base_of_[j]]);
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
    prepared.prepare(measure_.kind, from, tables[b]);
    group_distances.resize(static_cast<std::size_t>(last_group - first_group) * group_lanes);
    packed_distances(instruction_set_, packed, prepared, first_group, last_group, group_distances.data());
    const std::size_t offset = start + static_cast<std::size_t>(first_group) * group_lanes;
    std::copy(group_distances.begin() + static_cast<std::ptrdiff_t>(from_sample - offset),
              group_distances.begin() + static_cast<std::ptrdiff_t>(to_sample - offset),
              out.begin() + static_cast<std::ptrdiff_t>(from_sample - first));
  }
}

void for_each_modern_row(const modern_set& set, bool whole_rows, worker_pool& pool, const modern_row_visitor& visit) {
  const std::size_t total = set.size();
  const bool from_start = whole_rows || set.ordered_pairs();
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(pool.size()));
  pool.for_each(total, 8, [&](int thread, std::size_t row) {
    std::vector<double>& distances = rows[static_cast<std::size_t>(thread)];
    const std::size_t first = from_start ? 0 : row + 1;
    distances.resize(total - first);
    set.distances_from(row, first, distances);
    visit(thread, row, first, distances);
  });
}

std::vector<double> sample_pair_distances(const modern_set& set, std::size_t count, worker_pool& pool) {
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
  pool.for_each(count, 4096, [&](int, std::size_t n) {
    set.distances_from(pairs[n].first, pairs[n].second, std::span<double>(&distances[n], 1));
  });
  return distances;
}

}  // namespace turvek
