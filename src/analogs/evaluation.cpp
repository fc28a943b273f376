/*
 * Ranks the closest other samples of each modern sample and measures how well means over those
 * analogs predict the numeric variables, for every number of analogs k up to a depth. Rankings are
 * filled either a whole row at a time by rank_row, or in pieces by rank_piece, after which finish
 * must run before they are read. evaluate sweeps the rankings twice for each variable, since the
 * second pass of error_sums needs the means and range of the first. Its rows are ordered by
 * variable, estimator and k, and best_analogs finds the marked ones by that order.
 */
#include "common/exact_arithmetic.h"

#include "analogs/evaluation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/messages.h"
#include "search/scattered_selection.h"

namespace turvek {
namespace {

const double not_a_number = std::numeric_limits<double>::quiet_NaN();

}  // namespace

std::size_t analogs_within(std::size_t asked, std::size_t others) {
  if (asked <= others) return asked;
  print_message("Warning: %d analogs asked for, but only %d other modern samples; using %d", static_cast<int>(asked),
                static_cast<int>(others), static_cast<int>(others));
  return others;
}

analog_counts analog_counts::every(std::size_t variables, std::size_t count) {
  return {std::vector<std::size_t>(variables, count), std::vector<std::size_t>(variables, count), count};
}

// chosen counts only when both lists are empty; otherwise the largest entry is taken, which may be
// 0.
std::size_t analog_counts::most() const {
  if (mean.empty() && weighted.empty()) return chosen;
  std::size_t most = 0;
  for (const std::vector<std::size_t>* counts : {&mean, &weighted})
    for (std::size_t k : *counts) most = std::max(most, k);
  return most;
}

// The comparisons are left uninitialised, so lengths_ alone tells how much of a row's slice holds
// values. Each worker has a selection of its own, and there is at least one, for worker 0.
ranked_rows::ranked_rows(std::size_t rows, std::size_t width, bool similarity, int workers)
    : width_(width),
      similarity_(similarity),
      ranked_(std::make_unique_for_overwrite<comparison[]>(rows * width)),
      lengths_(rows, 0),
      selections_(static_cast<std::size_t>(std::max(1, workers)), best_selection(width, similarity)) {}

// The selection belongs to the worker, not the row: a worker must call finish for its row before
// it starts the next, or the first row's candidates are lost.
best_selection& ranked_rows::start(int worker) {
  best_selection& selection = selections_[static_cast<std::size_t>(worker)];
  selection.start();
  return selection;
}

void ranked_rows::finish(int worker, std::size_t row) {
  lengths_[row] =
      static_cast<std::uint32_t>(selections_[static_cast<std::size_t>(worker)].finish(&ranked_[row * width_]));
}

void ranked_rows::feed(std::size_t row, std::size_t first, std::span<const double> distances) {
  // This selection object is a temporary, so what carries over between pieces lies in the row's
  // slice and its length. Pieces of different rows touch different slices, but two pieces of one
  // row must not be fed at the same time.
  scattered_selection(&ranked_[row * width_], width_, lengths_[row], similarity_)
      .feed(distances.data(), distances.size(), static_cast<std::int32_t>(first));
}

void ranked_rows::finish_fed(worker_pool* pool) {
  // Each row is its own, so the rows are sorted on every worker.
  for_each_item(pool, lengths_.size(), width_, [&](int, std::size_t row) {
    scattered_selection(&ranked_[row * width_], width_, lengths_[row], similarity_).finish();
  });
}

std::span<const comparison> ranked_rows::row(std::size_t row, std::size_t most) const {
  // The span is shorter than most when the row had fewer candidates.
  return {ranked_.get() + row * width_, std::min<std::size_t>(lengths_[row], most)};
}

namespace {

std::size_t others_within(std::size_t samples, std::size_t count) {
  // Without samples, samples - 1 would wrap to a huge unsigned number, hence the separate case.
  return samples == 0 ? 0 : std::min(count, samples - 1);
}

}  // namespace

// Without exclusions both rankings leave out just the row itself, so one table of the larger depth
// serves both: for depths 20 and 54 it is 54 wide, and ranking reads the first 20. With exclusions
// the plain ranking needs a table of its own. The exclusions are held by pointer and must outlive
// the ranking.
leave_one_out::leave_one_out(std::size_t samples, int closest, bool similarity, int workers,
                             const modern_exclusions* exclusions, std::size_t plain_depth)
    : samples_(samples),
      depth_(others_within(samples, static_cast<std::size_t>(std::max(closest, 0)))),
      plain_depth_(others_within(samples, plain_depth)),
      exclusions_(exclusions),
      scheme_rows_(samples, exclusions == nullptr ? std::max(depth_, plain_depth_) : depth_, similarity, workers),
      stretches_(static_cast<std::size_t>(std::max(1, workers))) {
  if (exclusions_ != nullptr) {
    scheme_ = exclusions_->scheme().text;
    if (plain_depth_ > 0) plain_rows_.emplace(samples, plain_depth_, similarity, workers);
  }
}

void leave_one_out::rank_row(int worker, std::size_t row, std::span<const double> distances) {
  // Every sample but the row itself.
  auto feed_others = [&](best_selection& selection) {
    // The last argument is the position of the first distance passed, so the part after the row
    // starts at row + 1. For the last row that part is empty.
    selection.feed(distances.data(), row, 0);
    selection.feed(distances.data() + row + 1, distances.size() - row - 1, static_cast<std::int32_t>(row + 1));
  };
  if (plain_rows_) {
    feed_others(plain_rows_->start(worker));
    plain_rows_->finish(worker, row);
  }
  if (scheme_rows_.width() == 0) return;
  best_selection& selection = scheme_rows_.start(worker);
  if (exclusions_ == nullptr) {
    feed_others(selection);
  } else {
    // Scratch space kept for each worker, so that its memory is reused from row to row.
    std::vector<std::pair<std::size_t, std::size_t>>& stretches = stretches_[static_cast<std::size_t>(worker)];
    exclusions_->kept_stretches(row, stretches);
    for (const auto& [first, count] : stretches)
      selection.feed(distances.data() + first, count, static_cast<std::int32_t>(first));
  }
  scheme_rows_.finish(worker, row);
}

// distances[0] belongs to the sample at position first. For row 7 and a piece of positions 5 to 9,
// the plain ranking is fed 5 to 6 and then 8 to 9.
void leave_one_out::rank_piece(std::size_t row, std::size_t first, std::span<const double> distances) {
  const std::size_t end = first + distances.size();
  // The stretches of the piece between the samples that stay out of the
  // ranking: the row itself, and those the scheme leaves out.
  auto feed_kept = [&](ranked_rows& rows, auto left_out) {
    std::size_t start = first;
    auto feed_to = [&](std::size_t stop) {
      if (stop > start) rows.feed(row, start, distances.subspan(start - first, stop - start));
    };
    // left_out gives end when nothing more stays out, which ends the loop and leaves the last
    // stretch to the call after it.
    for (std::size_t j = left_out(start); j < end; j = left_out(start)) {
      feed_to(j);
      start = j + 1;
    }
    feed_to(end);
  };
  // The next sample from position at on that stays out, or end.
  auto itself = [&](std::size_t at) { return row >= at && row < end ? row : end; };
  auto by_scheme = [&](std::size_t at) {
    while (at < end && !exclusions_->leaves_out(row, at)) ++at;
    return at;
  };
  if (plain_rows_) feed_kept(*plain_rows_, itself);
  if (scheme_rows_.width() == 0) return;
  // A row the scheme cannot place is fed nothing here, as leaves_out would hold for each of its
  // pairs; its plain ranking is still filled.
  if (exclusions_ == nullptr) {
    feed_kept(scheme_rows_, itself);
  } else if (exclusions_->usable(row)) {
    feed_kept(scheme_rows_, by_scheme);
  }
}

void leave_one_out::finish(worker_pool* pool) {
  scheme_rows_.finish_fed(pool);
  if (plain_rows_) plain_rows_->finish_fed(pool);
}

std::span<const comparison> leave_one_out::ranking(std::size_t row) const { return scheme_rows_.row(row, depth_); }

std::span<const comparison> leave_one_out::plain_ranking(std::size_t row) const {
  // Without a table of its own the plain ranking is read from the shared one. If exclusions were
  // given with a plain depth of 0, the cut at 0 gives an empty span, not the scheme's ranking.
  return plain_rows_ ? plain_rows_->row(row, plain_depth_) : scheme_rows_.row(row, plain_depth_);
}

// Ten equal-width intervals over the observed range, the first closed at
// both ends and the others open at the bottom, as R's cut with its lowest
// value included.
void error_sums::first(double predicted, double observed) {
  // The first pass gathers the means and the observed range. It has to see every pair before
  // second is called, which then needs the same pairs again.
  ++n_;
  predicted_sum_ += predicted;
  observed_sum_ += observed;
  observed_low_ = std::min(observed_low_, observed);
  observed_high_ = std::max(observed_high_, observed);
}

void error_sums::second(double predicted, double observed) {
  const double count = static_cast<double>(n_);
  const double p = predicted - predicted_sum_ / count;
  const double o = observed - observed_sum_ / count;
  predicted_squares_ += p * p;
  observed_squares_ += o * o;
  products_ += p * o;
  const double error = predicted - observed;
  squared_errors_ += error * error;
  error_sum_ += error;
  const double width = (observed_high_ - observed_low_) / intervals;
  // The last interval is the default, so rounding in the upper bound cannot lose the highest
  // value. For a range of 0 to 20 the width is 2: an observed 2 falls in interval 0, 2.1 in
  // interval 1 and 20 in interval 9. If all observed values are equal, the width is 0 and they all
  // fall in interval 0.
  int interval = intervals - 1;
  for (int i = 0; i + 1 < intervals; ++i) {
    if (observed <= observed_low_ + (i + 1) * width) {
      interval = i;
      break;
    }
  }
  interval_error_[static_cast<std::size_t>(interval)] += error;
  ++interval_n_[static_cast<std::size_t>(interval)];
}

void error_sums::fill(evaluation_row& row) const {
  row.n = n_;
  // Figures that cannot be worked out stay not a number, which mark_best passes over.
  row.rmsep = row.r_squared = row.mean_bias = row.maximum_bias = not_a_number;
  if (n_ == 0) return;
  const double count = static_cast<double>(n_);
  row.rmsep = std::sqrt(squared_errors_ / count);
  row.mean_bias = error_sum_ / count;
  // Without spread in both the predictions and the observations the quotient would divide by zero.
  if (n_ >= 2 && predicted_squares_ > 0 && observed_squares_ > 0) {
    row.r_squared = products_ * products_ / (predicted_squares_ * observed_squares_);
  }
  double largest = 0;
  for (std::size_t i = 0; i < intervals; ++i) {
    if (interval_n_[i] == 0) continue;
    const double bias = interval_error_[i] / static_cast<double>(interval_n_[i]);
    // The first interval with samples is always taken, even with a bias of 0, and later ones must
    // be larger in size. The sign is kept: biases of 0.5, -2 and 1.5 give -2.
    if (std::isnan(row.maximum_bias) || std::abs(bias) > largest) {
      row.maximum_bias = bias;
      largest = std::abs(bias);
    }
  }
}

void mark_best(std::vector<evaluation_row>& rows, std::size_t first, std::size_t last) {
  evaluation_row* best = nullptr;
  for (std::size_t r = first; r < last; ++r) {
    // The strict comparison keeps the first of equal errors, which is the smallest k, as rows run
    // by increasing k. If every error is not a number, no row is marked.
    if (!std::isnan(rows[r].rmsep) && (best == nullptr || rows[r].rmsep < best->rmsep)) best = &rows[r];
  }
  if (best != nullptr) best->best = true;
}

namespace {

// One variable's rows: by estimator, then k.
std::vector<evaluation_row> variable_rows(const leave_one_out& ranked, const numeric_variable& variable,
                                          bool similarity) {
  std::vector<evaluation_row> rows;
  const std::size_t depth = ranked.depth();
  const std::vector<double>& figures = variable.figures;
  // sums[estimator][k - 1]
  std::vector<error_sums> sums[2] = {std::vector<error_sums>(depth), std::vector<error_sums>(depth)};
  // Calls take(sums, predicted, observed) for every sample with a figure
  // and every prediction it gets.
  auto sweep = [&](auto take) {
    for (std::size_t i = 0; i < ranked.samples(); ++i) {
      const double observed = figures[i];
      if (std::isnan(observed) || !ranked.predicted(i)) continue;
      std::span<const comparison> neighbours = ranked.ranking(i);
      // The sums grow by one analog a step, so the prediction at r rests on the r + 1 closest
      // without adding up the earlier ones again.
      analog_sums running;
      // A sample with fewer analogs than k outside its block or group is
      // predicted from those it has, so that every k is judged on the same
      // samples: left out, the larger k would be judged on the few samples
      // with many analogs, and could be chosen best on them.
      for (std::size_t r = 0; r < depth; ++r) {
        // Past the end of a short ranking nothing is added and the last prediction repeats: with 3
        // analogs and a depth of 5, k = 4 and k = 5 take the prediction of k = 3.
        if (r < neighbours.size()) {
          running.add(figures[static_cast<std::size_t>(neighbours[r].modern_position)],
                      analog_weight(neighbours[r].distance, similarity));
        } else if (neighbours.empty()) {
          break;
        }
        const double predicted[2] = {running.mean(), running.weighted_mean()};
        for (int e = 0; e < 2; ++e) {
          // A prediction that is not a number is left out for this estimator and k alone, so n may
          // differ between rows.
          if (!std::isnan(predicted[e])) take(sums[e][r], predicted[e], observed);
        }
      }
    }
  };
  sweep([](error_sums& s, double predicted, double observed) { s.first(predicted, observed); });
  sweep([](error_sums& s, double predicted, double observed) { s.second(predicted, observed); });
  for (int e = 0; e < 2; ++e) {
    const std::size_t block = rows.size();
    for (std::size_t r = 0; r < depth; ++r) {
      evaluation_row row{variable.name, e == 1, r + 1, not_a_number, not_a_number, not_a_number, not_a_number,
                         0, false};
      row.cross_validation = ranked.scheme();
      sums[e][r].fill(row);
      rows.push_back(row);
    }
    // The best k is chosen within each estimator's block, so a variable can get different numbers
    // of analogs for its two means.
    mark_best(rows, block, rows.size());
  }
  return rows;
}

}  // namespace

std::vector<evaluation_row> evaluate(const leave_one_out& ranked, const std::vector<numeric_variable>& variables,
                                     bool similarity, worker_pool* pool) {
  // Each variable's sums run over the samples in order, a variable to a
  // worker: the same rows for every thread count.
  std::vector<std::vector<evaluation_row>> blocks(variables.size());
  for_each_large_item(pool, variables.size(),
                      [&](int, std::size_t v) { blocks[v] = variable_rows(ranked, variables[v], similarity); });
  std::vector<evaluation_row> rows;
  for (std::vector<evaluation_row>& block : blocks) rows.insert(rows.end(), block.begin(), block.end());
  return rows;
}

analog_counts best_analogs(const std::vector<evaluation_row>& rows, std::size_t variables, std::size_t depth) {
  // Starts from depth for every figure, which stands wherever no row of a block is marked.
  analog_counts counts = analog_counts::every(variables, depth);
  for (std::size_t v = 0; v < variables; ++v) {
    for (int e = 0; e < 2; ++e) {
      // Each variable has two blocks of depth rows, the mean first. With a depth of 10, the
      // weighted mean of variable 1 starts at (1 * 2 + 1) * 10 = 30. The depth must therefore be
      // the one the rows were evaluated with.
      const std::size_t first = (v * 2 + static_cast<std::size_t>(e)) * depth;
      for (std::size_t r = first; r < first + depth && r < rows.size(); ++r) {
        if (rows[r].best) (e == 0 ? counts.mean : counts.weighted)[v] = rows[r].k;
      }
    }
  }
  return counts;
}

}  // namespace turvek
