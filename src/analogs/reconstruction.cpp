/*
 * Reads one fossil sample's climate from its ranked analogs: for each variable, one walk down the
 * ranking feeds two running sums, because the plain and weighted means may take different numbers
 * of analogs.
 */
#include "common/exact_arithmetic.h"

#include "analogs/reconstruction.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace turvek {

reconstruction_row reconstruct(std::span<const comparison> ranked, const std::vector<numeric_variable>& variables,
                               const analog_threshold& threshold, bool similarity, const analog_counts* counts) {
  reconstruction_row row;
  row.counts = counts != nullptr ? *counts : analog_counts::every(variables.size(), ranked.size());
  // The ranking may run deeper than any figure looks (for the bootstrap).
  row.analogs = std::min(counts != nullptr ? counts->most() : ranked.size(), ranked.size());
  // Relies on the ranking being best first; the test for no analogs keeps ranked[0] from being
  // read when there is none.
  row.minimum_distance = row.analogs == 0 ? std::numeric_limits<double>::quiet_NaN() : ranked[0].distance;
  if (row.analogs > 0 && !std::isnan(threshold.value)) {
    row.no_close_analog = no_close_analog(row.minimum_distance, threshold, similarity);
  }
  std::vector<double> values;
  for (std::size_t v = 0; v < variables.size(); ++v) {
    const std::vector<double>& figures = variables[v].figures;
    // Capped because a count may exceed the ranking: 10 wanted with 7 ranked takes 7.
    const std::size_t mean_k = std::min(row.counts.mean[v], ranked.size());
    const std::size_t weighted_k = std::min(row.counts.weighted[v], ranked.size());
    analog_sums mean_sums, weighted_sums;
    values.clear();
    // With mean_k 3 and weighted_k 5, ranks 0 to 2 feed both sums and ranks 3 and 4 only the
    // weighted one.
    for (std::size_t r = 0; r < std::max(mean_k, weighted_k); ++r) {
      const double value = figures[static_cast<std::size_t>(ranked[r].modern_position)];
      const double weight = analog_weight(ranked[r].distance, similarity);
      if (r < mean_k) mean_sums.add(value, weight);
      if (r < weighted_k) {
        weighted_sums.add(value, weight);
        values.push_back(value);
      }
    }
    // Pushed even when no analog was taken, so that index v stays the variable's in all three
    // vectors.
    row.mean.push_back(mean_sums.mean());
    row.weighted_mean.push_back(weighted_sums.weighted_mean());
    // The spread of the weighted mean's analogs around their plain mean.
    row.deviation.push_back(sample_deviation(values, weighted_sums.mean()));
  }
  return row;
}

}  // namespace turvek
