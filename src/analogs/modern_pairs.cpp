#include "common/exact_arithmetic.h"

#include "analogs/modern_pairs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <random>
#include <utility>

#include "common/cancel.h"
#include "common/messages.h"

namespace turvek {

modern_set::modern_set(const loaded_run& run, worker_pool& pool) : run_(run) {
  const data_base_list& bases = run.modern_bases();
  const std::size_t count = bases.size();
  tables_.resize(count * count);
  // Samples that share no variable would all be perfect analogs of each
  // other: that ends the run, as it does between a fossil and a modern
  // data base.
  auto checked = [](match_table table, const data_base& first, const data_base& second) {
    if (table.front().fossil_index < 0 && !first.samples.empty() && !second.samples.empty()) {
      fatal_error("Error: data from %s and %s have no variable in common", first.data_path.c_str(),
                  second.data_path.c_str());
    }
    return table;
  };
  for (std::size_t a = 0; a < count; ++a) {
    tables_[a * count + a] = checked(build_match_table(*bases[a], *bases[a]), *bases[a], *bases[a]);
    for (std::size_t b = a + 1; b < count; ++b) {
      // The table the other way round holds the same pairs swapped, in the
      // same increasing order, so it is built without a second round of
      // warnings.
      match_table table = checked(build_match_table(*bases[a], *bases[b]), *bases[a], *bases[b]);
      match_table swapped;
      swapped.reserve(table.size());
      for (const match_pair& pair : table) swapped.push_back({pair.modern_index, pair.fossil_index});
      tables_[a * count + b] = std::move(table);
      tables_[b * count + a] = std::move(swapped);
    }
  }
  packed_.reserve(count * count);
  for (std::size_t a = 0; a < count; ++a)
    for (std::size_t b = 0; b < count; ++b)
      packed_.push_back(pack_modern(run.measure().kind, *bases[b], tables_[a * count + b], pool));
}

// The one place where modern samples are measured against each other. A
// long row goes through the packed kernels, group by group of modern
// samples; their distances are the reference measure's bit for bit, so a
// short row (a sampled pair) takes the reference measure directly.
void modern_set::distances_from(std::size_t row, std::size_t first, std::span<double> out) const {
  const sample& from = run_.modern_sample(row);
  const std::size_t bases = run_.modern_bases().size();
  const std::size_t a = run_.modern_base_of(row);
  const match_table* tables = &tables_[a * bases];
  if (out.size() < 4 * static_cast<std::size_t>(group_lanes)) {
    const measure_function measure = run_.measure().reference;
    for (std::size_t n = 0; n < out.size(); ++n) {
      const std::size_t j = first + n;
      out[n] = measure(from, run_.modern_sample(j), tables[run_.modern_base_of(j)]);
    }
    return;
  }
  const std::size_t last = first + out.size();
  prepared_fossil prepared;
  std::vector<double> group_distances;
  for (std::size_t b = 0; b < bases; ++b) {
    const std::size_t start = run_.modern_base_start(b);
    const std::size_t end = start + run_.modern_bases()[b]->samples.size();
    const std::size_t from_sample = std::max(first, start), to_sample = std::min(last, end);
    if (from_sample >= to_sample) continue;
    const packed_modern& packed = packed_[a * bases + b];
    const int first_group = static_cast<int>((from_sample - start) / group_lanes);
    const int last_group = static_cast<int>((to_sample - start + group_lanes - 1) / group_lanes);
    prepared.reserve(tables[b].size());
    prepared.prepare(run_.measure().kind, from, tables[b]);
    group_distances.resize(static_cast<std::size_t>(last_group - first_group) * group_lanes);
    packed_distances(instruction_set_, packed, prepared, first_group, last_group, group_distances.data());
    const std::size_t offset = start + static_cast<std::size_t>(first_group) * group_lanes;
    std::copy(group_distances.begin() + static_cast<std::ptrdiff_t>(from_sample - offset),
              group_distances.begin() + static_cast<std::ptrdiff_t>(to_sample - offset),
              out.begin() + static_cast<std::ptrdiff_t>(from_sample - first));
  }
}

void for_each_modern_row(const modern_set& set, bool whole_rows, worker_pool& pool, const modern_row_visitor& visit,
                         const std::atomic<bool>* cancel) {
  const std::size_t total = set.size();
  const bool from_start = whole_rows || set.ordered_pairs();
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(pool.size()));
  // A small modern set is compared on the calling thread alone.
  double terms = static_cast<double>(total) * static_cast<double>(total);
  if (!set.run().modern_bases().empty()) terms *= static_cast<double>(set.run().modern_bases()[0]->variable_names.size());
  const std::size_t grain = terms < 4e6 ? std::max<std::size_t>(total, 1) : 8;
  pool.for_each(total, grain, [&](int thread, std::size_t row) {
    check_cancel(cancel);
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
