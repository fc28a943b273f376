#include "common/exact_arithmetic.h"

#include "analogs/modern_pairs.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "search/fast_search.h"
#include "search/search.h"

namespace turvek {

modern_set::modern_set(const loaded_run& run, worker_pool& pool, packed_store* store) : run_(run) {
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
  // Modern data bases in other units than each other pair their samples
  // wrongly in the threshold and the evaluation, whatever the fossil ones.
  std::vector<std::optional<double>> sums(count);
  if (count > 1 && uses_value_size(run.measure().kind))
    for (std::size_t a = 0; a < count; ++a) sums[a] = typical_sample_sum(*bases[a], &pool);
  for (std::size_t a = 0; a < count; ++a) {
    tables_[a * count + a] = checked(build_match_table(*bases[a], *bases[a]), *bases[a], *bases[a]);
    for (std::size_t b = a + 1; b < count; ++b) {
      // The table the other way round holds the same pairs swapped, in the
      // same increasing order, so it is built without a second round of
      // warnings.
      match_table table = checked(build_match_table(*bases[a], *bases[b]), *bases[a], *bases[b]);
      warn_if_units_differ(*bases[a], sums[a], *bases[b], sums[b]);
      match_table swapped;
      swapped.reserve(table.size());
      for (const match_pair& pair : table) swapped.push_back({pair.modern_index, pair.fossil_index});
      tables_[a * count + b] = std::move(table);
      tables_[b * count + a] = std::move(swapped);
    }
  }
  std::optional<packed_store> own;
  if (store == nullptr) store = &own.emplace(run);
  packed_.resize(count * count);
  // Each data base with itself last: a copy over all its variables is kept
  // for the search, and one over fewer would take its place.
  for (std::size_t a = 0; a < count; ++a)
    for (std::size_t b = 0; b < count; ++b)
      if (a != b) packed_[a * count + b] = store->packed(b, tables_[a * count + b], pool);
  for (std::size_t a = 0; a < count; ++a) packed_[a * count + a] = store->packed(a, tables_[a * count + a], pool);
}

double modern_set::distance(std::size_t row, std::size_t other) const {
  return run_.measure().reference(run_.modern_sample(row), run_.modern_sample(other),
                                  table(run_.modern_base_of(row), run_.modern_base_of(other)));
}

void modern_set::distances_from(std::size_t row, std::size_t first, std::span<double> out) const {
  const sample& from = run_.modern_sample(row);
  const std::size_t bases = run_.modern_bases().size();
  const std::size_t a = run_.modern_base_of(row);
  const std::size_t last = first + out.size();
  prepared_fossil prepared;
  std::vector<double> group_distances;
  for (std::size_t b = 0; b < bases; ++b) {
    const std::size_t start = run_.modern_base_start(b);
    const std::size_t end = start + run_.modern_bases()[b]->samples.size();
    const std::size_t from_sample = std::max(first, start), to_sample = std::min(last, end);
    if (from_sample >= to_sample) continue;
    const int first_group = static_cast<int>((from_sample - start) / group_lanes);
    const int last_group = static_cast<int>((to_sample - start + group_lanes - 1) / group_lanes);
    prepared.reserve(run_.measure().kind, table(a, b).size());
    prepared.prepare(run_.measure().kind, from, table(a, b));
    group_distances.resize(static_cast<std::size_t>(last_group - first_group) * group_lanes);
    packed_distances(instruction_set_, *packed(a, b), prepared, first_group, last_group, group_distances.data());
    const std::size_t offset = start + static_cast<std::size_t>(first_group) * group_lanes;
    std::copy(group_distances.begin() + static_cast<std::ptrdiff_t>(from_sample - offset),
              group_distances.begin() + static_cast<std::ptrdiff_t>(to_sample - offset),
              out.begin() + static_cast<std::ptrdiff_t>(from_sample - first));
  }
}

namespace {

// The data bases that the rows of data base a meet, packed for their tables
// with it: those from a on, or all of them when the pairs are ordered (a
// pair before a belongs to the rows of its other sample); null for the
// others.
std::vector<std::shared_ptr<const packed_modern>> packed_from(const modern_set& set, std::size_t a) {
  const std::size_t bases = set.run().modern_bases().size();
  std::vector<std::shared_ptr<const packed_modern>> packed(bases);
  for (std::size_t b = set.ordered_pairs() ? 0 : a; b < bases; ++b) packed[b] = set.packed(a, b);
  return packed;
}

// Rows of a tile: a multiple of group_lanes, so that a block of rows starts
// where a group of columns does; small enough that every worker gets a few
// blocks.
int block_rows(std::size_t samples, int workers) {
  const std::size_t rows = samples / (static_cast<std::size_t>(workers) * 8) / group_lanes * group_lanes;
  return static_cast<int>(std::clamp<std::size_t>(rows, group_lanes, modern_tile_rows));
}

}  // namespace

// Each block of rows of a data base runs as a batch of fossil samples
// through the search's tiles, against every column from its own first row
// on: the measure gives the same distance either way round but for bob, so
// a pair before the block is left to the block of its other sample. bob
// runs every block against every column.
void for_each_modern_tile(const modern_set& set, worker_pool& pool, const modern_tile_visitor& visit,
                          const std::atomic<bool>* cancel) {
  const loaded_run& run = set.run();
  const std::size_t bases = run.modern_bases().size();
  const bool ordered = set.ordered_pairs();
  const int rows = block_rows(set.size(), pool.size());
  for (std::size_t a = 0; a < bases; ++a) {
    const data_base& base = *run.modern_bases()[a];
    const int samples = base.sample_count();
    if (samples == 0) continue;
    std::vector<match_table> tables;
    for (std::size_t b = 0; b < bases; ++b) tables.push_back(set.table(a, b));
    std::vector<std::shared_ptr<const packed_modern>> packed = packed_from(set, a);
    double terms = 0;
    for (const auto& p : packed) {
      if (p) terms += static_cast<double>(p->samples) * p->pairs;
    }
    fast_search search(run, base, tables, std::move(packed), pool, best_instruction_set(), rows);
    const std::size_t start = run.modern_base_start(a);
    const std::size_t blocks = (static_cast<std::size_t>(samples) + rows - 1) / rows;
    // A small set is compared on the calling thread alone.
    terms *= samples;
    const std::size_t grain = terms < 4e6 ? blocks : 1;
    pool.for_each(blocks, grain, [&](int worker, std::size_t block) {
      const int first = static_cast<int>(block) * rows;
      const int last = std::min(samples, first + rows);
      const std::size_t from = ordered ? 0 : start + static_cast<std::size_t>(first);
      search.for_each_tile(worker, first, last, from, cancel, [&](const fast_search::distance_tile& tile) {
        visit(worker, modern_tile{start + static_cast<std::size_t>(tile.first_fossil),
                                  static_cast<std::size_t>(tile.fossils), tile.first_modern, tile.modern, tile.stride,
                                  tile.distances});
      });
    });
  }
}

std::vector<float> sample_pair_distances(const modern_set& set, std::size_t clusters, bool whole_groups,
                                         worker_pool& pool) {
  const loaded_run& run = set.run();
  const std::size_t total = set.size();
  std::vector<float> distances;
  if (total < 2) return distances;
  std::vector<std::pair<std::size_t, std::size_t>> drawn(clusters);
  std::mt19937_64 random(20050420);
  std::uniform_int_distribution<std::size_t> first(0, total - 1), second(0, total - 2);
  for (auto& [i, j] : drawn) {
    i = first(random);
    j = second(random);
    if (j >= i) ++j;
    if (!set.ordered_pairs() && i > j) std::swap(i, j);
  }
  const std::size_t lanes_kept = whole_groups ? group_lanes : 1;
  distances.assign(clusters * lanes_kept, std::numeric_limits<float>::quiet_NaN());
  const std::size_t bases = run.modern_bases().size();
  const measure_kind kind = run.measure().kind;
  const instruction_set instructions = best_instruction_set();
  std::size_t most_pairs = 0;
  for (std::size_t t = 0; t < bases * bases; ++t) most_pairs = std::max(most_pairs, set.table(t / bases, t % bases).size());
  std::vector<prepared_fossil> prepared(static_cast<std::size_t>(pool.size()));
  for (prepared_fossil& p : prepared) p.reserve(kind, most_pairs);
  for (std::size_t a = 0; a < bases; ++a) {
    // The clusters whose first sample is of data base a; the second is of
    // one that its rows meet.
    std::vector<std::size_t> mine;
    for (std::size_t k = 0; k < clusters; ++k) {
      if (run.modern_base_of(drawn[k].first) == a) mine.push_back(k);
    }
    if (mine.empty()) continue;
    // In order of their first samples and the second's data bases, so that
    // each first sample is prepared once for each table.
    std::stable_sort(mine.begin(), mine.end(), [&](std::size_t x, std::size_t y) {
      return std::pair(drawn[x].first, run.modern_base_of(drawn[x].second)) <
             std::pair(drawn[y].first, run.modern_base_of(drawn[y].second));
    });
    const std::vector<std::shared_ptr<const packed_modern>> packed = packed_from(set, a);
    pool.run(mine.size(), 256, [&](int worker, std::size_t begin, std::size_t end) {
      prepared_fossil& fossil = prepared[static_cast<std::size_t>(worker)];
      std::size_t prepared_row = total;
      std::size_t prepared_base = bases;
      for (std::size_t n = begin; n < end; ++n) {
        const std::size_t k = mine[n];
        const auto [row, other] = drawn[k];
        const std::size_t b = run.modern_base_of(other);
        if (row != prepared_row || b != prepared_base) {
          fossil.prepare(kind, run.modern_sample(row), set.table(a, b));
          prepared_row = row;
          prepared_base = b;
        }
        const std::size_t start = run.modern_base_start(b);
        const int group = static_cast<int>((other - start) / group_lanes);
        double lanes[group_lanes];
        packed_distances(instructions, *packed[b], fossil, group, group + 1, lanes);
        const std::size_t first_sample = start + static_cast<std::size_t>(group) * group_lanes;
        if (!whole_groups) {
          distances[k] = static_cast<float>(lanes[other - first_sample]);
          continue;
        }
        const std::size_t count =
            std::min<std::size_t>(group_lanes, start + run.modern_bases()[b]->samples.size() - first_sample);
        for (std::size_t l = 0; l < count; ++l) {
          if (first_sample + l != row) distances[k * group_lanes + l] = static_cast<float>(lanes[l]);
        }
      }
    });
  }
  return distances;
}

}  // namespace turvek
