// The modern samples of a run compared with each other: the base of the
// analog threshold and of the leave-one-out evaluation.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "common/parallel.h"
#include "measures/match_table.h"
#include "search/loaded_run.h"
#include "search/packed_store.h"

namespace turvek {

// The run's modern samples, by their positions in the run, with the match
// tables between every two modern data bases.
class modern_set {
 public:
  // Builds the match tables; a pair of distinct modern data bases draws the
  // unmatched-name warnings once, in list order of the pair. Packs the
  // modern data bases for the fast kernels on the pool's workers, taking
  // them from the store (made for this run) when one is given, which keeps
  // them for the search.
  modern_set(const loaded_run& run, worker_pool& pool, packed_store* store = nullptr);

  const loaded_run& run() const { return run_; }
  std::size_t size() const { return run_.modern_count(); }

  // bob counts the first sample's present variables only, so its pairs are
  // ordered; every other measure gives the same distance either way.
  bool ordered_pairs() const { return run_.measure().ordered_pairs; }

  // The table of modern data bases a (first) and b.
  const match_table& table(std::size_t a, std::size_t b) const { return tables_[a * run_.modern_bases().size() + b]; }

  // Modern data base b packed for its table with a.
  const std::shared_ptr<const packed_modern>& packed(std::size_t a, std::size_t b) const {
    return packed_[a * run_.modern_bases().size() + b];
  }

  // The distance from modern sample row (first operand of the measure) to
  // modern sample other, by the reference measure.
  double distance(std::size_t row, std::size_t other) const;

  // The distances from modern sample row (first operand) to modern samples
  // first, first + 1, ... into out, one per element, through the kernels.
  void distances_from(std::size_t row, std::size_t first, std::span<double> out) const;

 private:
  const loaded_run& run_;
  std::vector<match_table> tables_;  // tables_[a * bases + b]: a first
  std::vector<std::shared_ptr<const packed_modern>> packed_;  // the same indexing
  instruction_set instruction_set_ = best_instruction_set();
};

// Distances of modern samples [first_row, first_row + rows) to modern
// samples [first_column, first_column + columns) (run positions), the row
// sample being the measure's first operand: row r and column c at
// distances[(r - first_row) * stride + c - first_column].
struct modern_tile {
  std::size_t first_row;
  std::size_t rows;
  std::size_t first_column;
  std::size_t columns;
  std::size_t stride;
  const double* distances;

  std::span<const double> row(std::size_t r) const {
    return {distances + (r - first_row) * stride, columns};
  }
  double at(std::size_t r, std::size_t c) const { return distances[(r - first_row) * stride + c - first_column]; }
};

// The most rows of a tile.
constexpr std::size_t modern_tile_rows = 64;

// worker is the pool's worker that computed the tile.
using modern_tile_visitor = std::function<void(int worker, const modern_tile& tile)>;

// Computes the distances of the modern pairs through the search's tiled
// kernels on the pool's workers and hands each tile to visit from the
// worker that computed it, while it is in cache. Every pair of distinct
// samples r < c is in exactly one tile as row r and column c; when the
// measure's pairs are ordered, every pair r != c is. Tiles hold other
// pairs too (a sample with itself, a column before its row), which visit
// passes over. Checks cancel between tiles. Throws std::bad_alloc.
void for_each_modern_tile(const modern_set& set, worker_pool& pool, const modern_tile_visitor& visit,
                          const std::atomic<bool>* cancel = nullptr);

// Distances of pairs of modern samples drawn at random, the same on every
// run: clusters pairs of distinct samples drawn in turn (the smaller
// position first, unless the measure's pairs are ordered), each measured by
// one pass of the kernels over the group of lanes that holds the second
// sample. Without whole_groups, the drawn pairs' distances in the order
// drawn; with it, each pass gives the distances from the first sample to
// every sample of that group, group_lanes values per cluster in the order
// drawn and not a number where a lane holds no pair (the first sample
// itself, or past the end of its data base): many more pairs for the same
// work, though not independent ones. Each distance is rounded to the
// nearest float: the sample only places a bracket, and a million of them
// would otherwise take 8 MB beside the data. Throws std::bad_alloc.
std::vector<float> sample_pair_distances(const modern_set& set, std::size_t clusters, bool whole_groups,
                                         worker_pool& pool);

}  // namespace turvek
