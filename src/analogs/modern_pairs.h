// The modern samples of a run compared with each other: the base of the
// analog threshold and of the leave-one-out evaluation.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "measures/measures.h"
#include "measures/packed_measures.h"
#include "rundesc/run_description.h"

namespace turvek {

// Every modern sample of the run as one sequence (modern data bases in list
// order, samples in order, as the search meets them), with the match tables
// between every two modern data bases.
class modern_set {
 public:
  // Builds the match tables; a pair of distinct modern data bases draws the
  // unmatched-name warnings once, in list order of the pair. The data bases
  // are packed for the fast kernels on the pool's workers.
  modern_set(const run_settings& settings, const measure_descriptor& measure, worker_pool& pool);

  std::size_t size() const { return samples_.size(); }
  const sample& operator[](std::size_t n) const { return *samples_[n]; }
  // Position in the sequence of a sample of a modern data base.
  std::size_t index_of(const sample& modern) const;
  // Position in the modern data base list of the data base of sample n.
  std::size_t base_position(std::size_t n) const { return base_of_[n]; }

  // bob counts the first sample's present variables only, so its pairs are
  // ordered; every other measure gives the same distance either way.
  bool ordered_pairs() const { return measure_.ordered_pairs; }

  // The distances from modern sample row (first operand of the measure) to
  // modern samples first, first + 1, ... into out, one per element.
  void distances_from(std::size_t row, std::size_t first, std::span<double> out) const;

 private:
  const measure_descriptor& measure_;
  std::vector<const sample*> samples_;
  std::vector<std::size_t> base_of_;       // data base position of each sample
  std::vector<const data_base*> bases_;
  std::vector<std::size_t> base_start_;    // sequence position of each base's first sample
  std::vector<match_table> tables_;        // tables_[a * bases + b]: a first
  // The fast kernels' view of data base b for table a, b (same indexing).
  std::vector<packed_modern> packed_;
  instruction_set instruction_set_ = best_instruction_set();
};

// One row of distances: row's distances to samples first, first + 1, ...
// thread is the caller's worker (0 up to the thread count less one).
using modern_row_visitor =
    std::function<void(int thread, std::size_t row, std::size_t first, std::span<const double> distances)>;

// Computes the rows of modern distances in parallel and hands each to
// visit from the worker that computed it. With whole_rows every row runs
// over all samples (itself included); otherwise it starts after the row
// itself, giving each unordered pair once, unless the measure's pairs are
// ordered.
void for_each_modern_row(const modern_set& set, bool whole_rows, worker_pool& pool, const modern_row_visitor& visit);

// The distances of count pairs of distinct modern samples drawn at random
// (the same pairs on every run): unordered pairs with the smaller position
// first, unless the measure's pairs are ordered.
std::vector<double> sample_pair_distances(const modern_set& set, std::size_t count, worker_pool& pool);

}  // namespace turvek
