// The modern samples of a run compared with each other: the base of the
// analog threshold and of the leave-one-out evaluation.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "common/parallel.h"
#include "measures/match_table.h"
#include "measures/packed_measures.h"
#include "search/loaded_run.h"

namespace turvek {

// The run's modern samples, by their positions in the run, with the match
// tables between every two modern data bases.
class modern_set {
 public:
  // Builds the match tables; a pair of distinct modern data bases draws the
  // unmatched-name warnings once, in list order of the pair. The data bases
  // are packed for the fast kernels on the pool's workers.
  modern_set(const loaded_run& run, worker_pool& pool);

  const loaded_run& run() const { return run_; }
  std::size_t size() const { return run_.modern_count(); }

  // bob counts the first sample's present variables only, so its pairs are
  // ordered; every other measure gives the same distance either way.
  bool ordered_pairs() const { return run_.measure().ordered_pairs; }

  // The distances from modern sample row (first operand of the measure) to
  // modern samples first, first + 1, ... into out, one per element.
  void distances_from(std::size_t row, std::size_t first, std::span<double> out) const;

 private:
  const loaded_run& run_;
  std::vector<match_table> tables_;  // tables_[a * bases + b]: a first
  // The fast kernels' view of data base b for table a, b (same indexing).
  std::vector<packed_modern> packed_;
  instruction_set instruction_set_ = best_instruction_set();
};

// One row of distances: row's distances to samples first, first + 1, ...
// worker is the pool's worker that computed it.
using modern_row_visitor =
    std::function<void(int worker, std::size_t row, std::size_t first, std::span<const double> distances)>;

// Computes the rows of modern distances on the pool's workers and hands each
// to visit from the worker that computed it. With whole_rows every row runs
// over all samples (itself included); otherwise it starts after the row
// itself, giving each unordered pair once, unless the measure's pairs are
// ordered. Checks cancel between rows.
void for_each_modern_row(const modern_set& set, bool whole_rows, worker_pool& pool, const modern_row_visitor& visit,
                         const std::atomic<bool>* cancel = nullptr);

// The distances of count pairs of distinct modern samples drawn at random
// (the same pairs on every run): unordered pairs with the smaller position
// first, unless the measure's pairs are ordered.
std::vector<double> sample_pair_distances(const modern_set& set, std::size_t count, worker_pool& pool);

}  // namespace turvek
