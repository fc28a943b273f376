// How close an analog must be to count as one: the analog threshold, a low
// quantile of the distances between modern samples.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>

#include "analogs/evaluation.h"
#include "analogs/modern_pairs.h"
#include "analogs/quantile.h"
#include "common/parallel.h"

namespace turvek {

// The threshold below which (for a similarity: above which) an analog is
// close: the q-quantile of the distances of all unordered pairs of distinct
// modern samples (all ordered pairs when the measure's pairs are ordered),
// for a similarity the (1 - q)-quantile.
struct analog_threshold {
  double value;       // not a number without any pair
  double quantile;    // q, or 1 - q for a similarity
  std::int64_t pairs;  // the distances that are numbers
  int passes;          // over all modern pairs
};

// A fossil sample whose best distance is worse than the threshold has no
// close analog; not a number counts as worse.
bool no_close_analog(double best_distance, const analog_threshold& threshold, bool similarity);

// Computes the threshold in as few passes over the modern pairs as it
// takes; with evaluation, the first pass also ranks each sample's closest
// others into it.
analog_threshold find_threshold(const modern_set& set, double q, worker_pool& pool, leave_one_out* evaluation,
                                const std::atomic<bool>* cancel = nullptr,
                                std::size_t collect_limit = quantile_selection::default_collect_limit);

}  // namespace turvek
