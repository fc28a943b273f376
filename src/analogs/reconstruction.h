// A fossil sample's climate read off its ranked analogs.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "analogs/bootstrap.h"
#include "analogs/evaluation.h"
#include "analogs/figures.h"
#include "analogs/threshold.h"
#include "search/ranking.h"

namespace turvek {

struct reconstruction_row {
  std::size_t analogs;                   // the most any figure took
  double minimum_distance;               // not a number without analogs
  std::optional<bool> no_close_analog;   // unknown without analogs or threshold
  std::vector<double> mean, weighted_mean, deviation;  // per variable
  analog_counts counts;                  // the analogs of each figure
  std::vector<bootstrap_estimate> bootstrap;  // [v * 2 + e]; empty without the bootstrap
};

// The figures of one fossil sample from its ranked analogs: for each
// variable the mean of its first counts.mean analogs' figures, the
// weighted mean of its first counts.weighted and their standard deviation
// (every analog ranked without counts); whether its best analog is worse
// than the threshold (a threshold that is not a number tells nothing).
reconstruction_row reconstruct(std::span<const comparison> ranked, const std::vector<numeric_variable>& variables,
                               const analog_threshold& threshold, bool similarity,
                               const analog_counts* counts = nullptr);

}  // namespace turvek
