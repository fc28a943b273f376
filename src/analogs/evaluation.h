// Which number of analogs to trust: every modern sample predicted from its
// closest other modern samples (leave-one-out), and the errors of those
// predictions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analogs/cross_validation.h"
#include "analogs/figures.h"
#include "common/parallel.h"
#include "search/ranking.h"

namespace turvek {

// How many analogs a reconstruction takes: the run's closest, a number of
// them, or the best k of the evaluation for each variable and estimator.
struct analog_choice {
  enum class rule { closest, number, best };
  rule how = rule::closest;
  std::size_t number = 0;  // for rule::number
  bool given() const { return how != rule::closest; }
};

// A number of analogs asked for, cut to the number of other modern samples
// with a warning.
std::size_t analogs_within(std::size_t asked, std::size_t others);

// The analogs each reconstructed figure takes: per variable, the mean's
// and the weighted mean's (whose k the standard deviation shares).
struct analog_counts {
  std::vector<std::size_t> mean, weighted;
  // The count asked for, which the table's Analogs column and the search
  // keep also when the run has no variable to reconstruct.
  std::size_t chosen = 0;
  // The same count for every figure of that many variables.
  static analog_counts every(std::size_t variables, std::size_t count);
  // The most any figure takes; the chosen count without variables.
  std::size_t most() const;
};

// Rows of ranked analogs, up to a width each, filled by the selections of
// the workers that rank them.
class ranked_rows {
 public:
  ranked_rows(std::size_t rows, std::size_t width, bool similarity, int workers);
  std::size_t width() const { return width_; }
  // The worker's selection, started, to be fed the row's candidates.
  best_selection& start(int worker);
  // Keeps the best of what the worker's selection was fed as the row.
  void finish(int worker, std::size_t row);
  // Or feeds the row a piece at a time, the distances of positions first,
  // first + 1, ... (pieces in any order, no two of one row at once), ...
  void feed(std::size_t row, std::size_t first, std::span<const double> distances);
  // ... and then puts every row so fed in rank order, on the pool's
  // workers when there is one.
  void finish_fed(worker_pool* pool);
  // The first most (at the most) of the row's analogs.
  std::span<const comparison> row(std::size_t row, std::size_t most) const;

 private:
  std::size_t width_;
  bool similarity_;
  // Left unwritten until rows are ranked: a row holds only its length's
  // elements, and the pages of a large ranking then take memory as its
  // rows are ranked, not before.
  std::unique_ptr<comparison[]> ranked_;
  std::vector<std::uint32_t> lengths_;
  std::vector<best_selection> selections_;  // one per worker
};

// The closest other modern samples of every modern sample, in rank order:
// distances by the measure's direction, equal distances in the order the
// samples were met, not-a-number last, the sample itself left out, and
// under a cross-validation scheme every sample it leaves out too. Beside
// them, for the bootstrap, the closest others without the scheme.
class leave_one_out {
 public:
  // depth: closest, at most the number of other samples; workers: the
  // workers that rank rows at the same time; exclusions: the scheme's
  // (every other sample may predict a sample without it), which must
  // outlive the ranking; plain_depth: the closest others to keep without
  // the scheme (at most the number of other samples).
  leave_one_out(std::size_t samples, int closest, bool similarity, int workers,
                const modern_exclusions* exclusions = nullptr, std::size_t plain_depth = 0);
  std::size_t depth() const { return depth_; }
  std::size_t plain_depth() const { return plain_depth_; }
  std::size_t samples() const { return samples_; }
  // The scheme's name in the evaluation table.
  const std::string& scheme() const { return scheme_; }
  // Whether sample row is predicted at all under the scheme.
  bool predicted(std::size_t row) const { return exclusions_ == nullptr || exclusions_->usable(row); }
  // Ranks a whole row of distances (one per modern sample), on the given
  // worker; rows may be ranked by different workers at once.
  void rank_row(int worker, std::size_t row, std::span<const double> distances);
  // Ranks a piece of a row instead: the distances from sample row to
  // samples first, first + 1, ... The pieces of a row may come in any order
  // and from any worker, but no two pieces of one row at once; finish()
  // once every piece is in.
  void rank_piece(std::size_t row, std::size_t first, std::span<const double> distances);
  // Puts the rows ranked by pieces in rank order, on the pool's workers
  // when there is one.
  void finish(worker_pool* pool = nullptr);
  // The closest others of sample row, depth of them (fewer when the scheme
  // leaves fewer, none when the row was never ranked).
  std::span<const comparison> ranking(std::size_t row) const;
  // The closest others of sample row without the scheme, plain_depth of
  // them.
  std::span<const comparison> plain_ranking(std::size_t row) const;

 private:
  std::size_t samples_;
  std::size_t depth_;
  std::size_t plain_depth_;
  const modern_exclusions* exclusions_;
  std::string scheme_ = "loo";
  // Without a scheme one ranking serves both; with one, the plain ranking
  // has rows of its own when asked for.
  ranked_rows scheme_rows_;
  std::optional<ranked_rows> plain_rows_;
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> stretches_;  // one per worker
};

// One row of the evaluation table.
struct evaluation_row {
  std::string variable;
  bool weighted;  // the weighted mean, else the mean
  std::size_t k;
  double rmsep;          // root mean squared error of prediction
  double r_squared;      // squared Pearson correlation of predicted and observed
  double mean_bias;      // predicted minus observed
  double maximum_bias;   // the interval mean bias of largest size, with its sign
  std::size_t n;         // samples predicted
  bool best;             // the lowest RMSEP of its variable, estimator and scheme
  std::string cross_validation = "loo";  // the scheme, as given, or "bootstrap"
  double s1 = std::numeric_limits<double>::quiet_NaN();  // bootstrap rows: the spread of the predictions
  double s2 = std::numeric_limits<double>::quiet_NaN();  // bootstrap rows: the error of their means
};

// Predicts every modern sample's figures from its k closest others, for k
// from 1 up to the depth, and measures the errors, the variables on the
// pool's workers when there is one. Rows by variable, then estimator
// (mean, weighted mean), then k.
std::vector<evaluation_row> evaluate(const leave_one_out& ranked, const std::vector<numeric_variable>& variables,
                                     bool similarity, worker_pool* pool = nullptr);

// The sums behind the figures of one evaluation row, filled in two sweeps
// over the same pairs of predicted and observed values: first the counts,
// means and range, then the sums around the means.
class error_sums {
 public:
  void first(double predicted, double observed);
  void second(double predicted, double observed);
  // RMSEP, R squared, mean bias, maximum bias and n of the row.
  void fill(evaluation_row& row) const;

 private:
  static constexpr int intervals = 10;
  std::size_t n_ = 0;
  double predicted_sum_ = 0;
  double observed_sum_ = 0;
  double observed_low_ = std::numeric_limits<double>::infinity();
  double observed_high_ = -std::numeric_limits<double>::infinity();
  double predicted_squares_ = 0;
  double observed_squares_ = 0;
  double products_ = 0;
  double squared_errors_ = 0;
  double error_sum_ = 0;
  std::array<double, intervals> interval_error_{};
  std::array<std::size_t, intervals> interval_n_{};
};

// Marks the lowest RMSEP of rows [first, last) as the best (the first k
// wins a tie).
void mark_best(std::vector<evaluation_row>& rows, std::size_t first, std::size_t last);

// The best k of each variable and estimator in rows as evaluate gives them
// (by variable, estimator, then k = 1 up to depth). A figure the
// evaluation could not predict at all takes the whole depth.
analog_counts best_analogs(const std::vector<evaluation_row>& rows, std::size_t variables, std::size_t depth);

}  // namespace turvek
