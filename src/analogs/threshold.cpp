#include "common/exact_arithmetic.h"

#include "analogs/threshold.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace turvek {
namespace {

const double infinity = std::numeric_limits<double>::infinity();

}  // namespace

bool no_close_analog(double best_distance, const analog_threshold& threshold, bool similarity) {
  if (std::isnan(best_distance)) return true;
  return similarity ? best_distance < threshold.value : best_distance > threshold.value;
}

namespace {

// A bracket around the quantile from a sample of the pairs: wide enough
// (six standard errors of a sample quantile, and a little) that it holds the
// quantile of all pairs nearly always; when it does not, the histogram goes
// on and the result is the same.
void bracket_from_sample(const modern_set& set, double quantile, double pairs, worker_pool& pool,
                         std::size_t collect_limit, quantile_selection& selection) {
  if (pairs <= static_cast<double>(collect_limit)) {
    selection.bracket(-infinity, infinity);  // everything fits: one pass
    return;
  }
  constexpr double most = 1 << 20;
  const double wanted = std::clamp(pairs / 64, std::min(pairs, 4096.0), most);
  std::vector<double> sample = sample_pair_distances(set, static_cast<std::size_t>(wanted), pool);
  sample.erase(std::remove_if(sample.begin(), sample.end(), [](double d) { return std::isnan(d); }), sample.end());
  if (sample.empty()) return;
  std::sort(sample.begin(), sample.end());
  const double m = static_cast<double>(sample.size());
  const double spread = 6 * std::sqrt(quantile * (1 - quantile) / m) + 4 / m;
  const double low = std::floor((quantile - spread) * (m - 1));
  const double high = std::ceil((quantile + spread) * (m - 1));
  selection.bracket(low <= 0 ? -infinity : sample[static_cast<std::size_t>(low)],
                    high >= m - 1 ? infinity : sample[static_cast<std::size_t>(high)]);
}

}  // namespace

analog_threshold find_threshold(const modern_set& set, double q, worker_pool& pool, leave_one_out* evaluation,
                                const std::atomic<bool>* cancel, std::size_t collect_limit) {
  const bool similarity = set.run().similarity();
  const double quantile = similarity ? 1 - q : q;
  quantile_selection selection(quantile, pool.size(), collect_limit);
  const bool ordered = set.ordered_pairs();
  const double total = static_cast<double>(set.size());
  const double pairs = total < 2 ? 0 : ordered ? total * (total - 1) : total * (total - 1) / 2;
  bracket_from_sample(set, quantile, pairs, pool, collect_limit, selection);
  while (!selection.done()) {
    const bool rank = evaluation != nullptr && selection.passes() == 0;
    selection.begin_pass();
    for_each_modern_row(
        set, rank, pool,
        [&](int worker, std::size_t row, std::size_t first, std::span<const double> distances) {
          if (rank) evaluation->rank_row(worker, row, distances);
          if (ordered) {
            // first is 0: every sample but the row itself.
            selection.add(worker, distances.first(row));
            selection.add(worker, distances.subspan(row + 1));
          } else {
            selection.add(worker, distances.subspan(row + 1 - first));
          }
        },
        cancel);
    selection.end_pass();
  }
  return {selection.value(), quantile, selection.count(), selection.passes()};
}

}  // namespace turvek
