#include "common/exact_arithmetic.h"

#include "analogs/reconstruction.h"

#include <cmath>
#include <limits>

namespace turvek {

reconstruction_row reconstruct(std::span<const comparison> ranked, const std::vector<numeric_variable>& variables,
                               const analog_threshold& threshold, bool similarity) {
  reconstruction_row row;
  row.analogs = ranked.size();
  row.minimum_distance = ranked.empty() ? std::numeric_limits<double>::quiet_NaN() : ranked[0].distance;
  if (!ranked.empty() && !std::isnan(threshold.value)) {
    row.no_close_analog = no_close_analog(row.minimum_distance, threshold, similarity);
  }
  std::vector<double> values(ranked.size());
  for (const numeric_variable& variable : variables) {
    analog_sums sums;
    for (std::size_t r = 0; r < ranked.size(); ++r) {
      values[r] = variable.figures[static_cast<std::size_t>(ranked[r].modern_position)];
      sums.add(values[r], analog_weight(ranked[r].distance, similarity));
    }
    row.mean.push_back(sums.mean());
    row.weighted_mean.push_back(sums.weighted_mean());
    row.deviation.push_back(sample_deviation(values, sums.mean()));
  }
  return row;
}

}  // namespace turvek
