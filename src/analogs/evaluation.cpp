#include "analogs/evaluation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "search/scattered_selection.h"

namespace turvek {
namespace {

const double not_a_number = std::numeric_limits<double>::quiet_NaN();

}  // namespace

leave_one_out::leave_one_out(std::size_t samples, int closest, bool similarity, int workers)
    : samples_(samples),
      depth_(samples == 0 || closest <= 0 ? 0 : std::min(static_cast<std::size_t>(closest), samples - 1)),
      ranked_(samples_ * depth_, comparison{-1, not_a_number}),
      selections_(static_cast<std::size_t>(std::max(1, workers)), best_selection(depth_, similarity)),
      similarity_(similarity),
      held_(samples_, 0) {}

void leave_one_out::rank_row(int worker, std::size_t row, std::span<const double> distances) {
  if (depth_ == 0) return;
  best_selection& selection = selections_[static_cast<std::size_t>(worker)];
  selection.start();
  // The sample itself is left out.
  selection.feed(distances.data(), row, 0);
  selection.feed(distances.data() + row + 1, distances.size() - row - 1, static_cast<std::int32_t>(row + 1));
  selection.finish(&ranked_[row * depth_]);
}

void leave_one_out::rank_piece(std::size_t row, std::size_t first, std::span<const double> distances) {
  if (depth_ == 0) return;
  scattered_selection selection(&ranked_[row * depth_], depth_, held_[row], similarity_);
  // The sample itself is left out.
  const std::size_t last = first + distances.size();
  const std::size_t before = row >= first && row < last ? row - first : distances.size();
  selection.feed(distances.data(), before, static_cast<std::int32_t>(first));
  if (before + 1 < distances.size()) {
    selection.feed(distances.data() + before + 1, distances.size() - before - 1, static_cast<std::int32_t>(row + 1));
  }
}

void leave_one_out::finish() {
  if (depth_ == 0) return;
  for (std::size_t row = 0; row < samples_; ++row) {
    scattered_selection(&ranked_[row * depth_], depth_, held_[row], similarity_).finish();
  }
}

std::span<const comparison> leave_one_out::ranking(std::size_t row) const {
  return std::span<const comparison>(ranked_).subspan(row * depth_, depth_);
}

namespace {

constexpr int bias_intervals = 10;

// The error sums of one estimator at one k, filled in two sweeps: first
// the counts, means and range, then the sums around the means.
struct error_sums {
  std::size_t n = 0;
  double predicted_sum = 0;
  double observed_sum = 0;
  double observed_low = std::numeric_limits<double>::infinity();
  double observed_high = -std::numeric_limits<double>::infinity();
  double predicted_squares = 0;
  double observed_squares = 0;
  double products = 0;
  double squared_errors = 0;
  double error_sum = 0;
  std::array<double, bias_intervals> interval_error{};
  std::array<std::size_t, bias_intervals> interval_n{};
};

// Ten equal-width intervals over the observed range, the first closed at
// both ends and the others open at the bottom, as R's cut with its lowest
// value included.
int interval_of(double observed, double low, double high) {
  const double width = (high - low) / bias_intervals;
  for (int i = 0; i + 1 < bias_intervals; ++i) {
    if (observed <= low + (i + 1) * width) return i;
  }
  return bias_intervals - 1;
}

}  // namespace

std::vector<evaluation_row> evaluate(const leave_one_out& ranked, const std::vector<numeric_variable>& variables,
                                     bool similarity) {
  std::vector<evaluation_row> rows;
  const std::size_t depth = ranked.depth();
  for (const numeric_variable& variable : variables) {
    const std::vector<double>& figures = variable.figures;
    // sums[estimator][k - 1]
    std::vector<error_sums> sums[2] = {std::vector<error_sums>(depth), std::vector<error_sums>(depth)};
    // Calls take(estimator, k - 1, predicted, observed) for every sample
    // with a figure and every prediction it gets.
    auto sweep = [&](auto take) {
      for (std::size_t i = 0; i < ranked.samples(); ++i) {
        const double observed = figures[i];
        if (std::isnan(observed)) continue;
        std::span<const comparison> neighbours = ranked.ranking(i);
        analog_sums running;
        for (const comparison& neighbour : neighbours) {
          const std::size_t r = static_cast<std::size_t>(&neighbour - neighbours.data());
          running.add(figures[static_cast<std::size_t>(neighbour.modern_position)],
                      analog_weight(neighbour.distance, similarity));
          const double predicted[2] = {running.mean(), running.weighted_mean()};
          for (int e = 0; e < 2; ++e) {
            if (!std::isnan(predicted[e])) take(sums[e][r], predicted[e], observed);
          }
        }
      }
    };
    sweep([](error_sums& s, double predicted, double observed) {
      ++s.n;
      s.predicted_sum += predicted;
      s.observed_sum += observed;
      s.observed_low = std::min(s.observed_low, observed);
      s.observed_high = std::max(s.observed_high, observed);
    });
    sweep([](error_sums& s, double predicted, double observed) {
      const double count = static_cast<double>(s.n);
      const double p = predicted - s.predicted_sum / count;
      const double o = observed - s.observed_sum / count;
      s.predicted_squares += p * p;
      s.observed_squares += o * o;
      s.products += p * o;
      const double error = predicted - observed;
      s.squared_errors += error * error;
      s.error_sum += error;
      const int interval = interval_of(observed, s.observed_low, s.observed_high);
      s.interval_error[interval] += error;
      ++s.interval_n[interval];
    });
    for (int e = 0; e < 2; ++e) {
      const std::size_t block = rows.size();
      for (std::size_t r = 0; r < depth; ++r) {
        const error_sums& s = sums[e][r];
        evaluation_row row{variable.name, e == 1, r + 1, not_a_number, not_a_number, not_a_number, not_a_number,
                           s.n, false};
        if (s.n > 0) {
          const double count = static_cast<double>(s.n);
          row.rmsep = std::sqrt(s.squared_errors / count);
          row.mean_bias = s.error_sum / count;
          if (s.n >= 2 && s.predicted_squares > 0 && s.observed_squares > 0) {
            row.r_squared = s.products * s.products / (s.predicted_squares * s.observed_squares);
          }
          double largest = 0;
          for (int i = 0; i < bias_intervals; ++i) {
            if (s.interval_n[i] == 0) continue;
            const double bias = s.interval_error[i] / static_cast<double>(s.interval_n[i]);
            if (std::isnan(row.maximum_bias) || std::abs(bias) > largest) {
              row.maximum_bias = bias;
              largest = std::abs(bias);
            }
          }
        }
        rows.push_back(row);
      }
      // The first k with the lowest error wins a tie.
      evaluation_row* best = nullptr;
      for (std::size_t r = block; r < rows.size(); ++r) {
        if (!std::isnan(rows[r].rmsep) && (best == nullptr || rows[r].rmsep < best->rmsep)) best = &rows[r];
      }
      if (best != nullptr) best->best = true;
    }
  }
  return rows;
}

}  // namespace turvek
