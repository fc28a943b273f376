// Which number of analogs to trust: every modern sample predicted from its
// closest other modern samples (leave-one-out), and the errors of those
// predictions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analogs/figures.h"
#include "search/ranking.h"

namespace turvek {

// The closest other modern samples of every modern sample, in rank order:
// distances by the measure's direction, equal distances in the order the
// samples were met, not-a-number last, the sample itself left out.
class leave_one_out {
 public:
  // depth: closest, at most the number of other samples; workers: the
  // workers that rank rows at the same time.
  leave_one_out(std::size_t samples, int closest, bool similarity, int workers);
  std::size_t depth() const { return depth_; }
  std::size_t samples() const { return samples_; }
  // Ranks a whole row of distances (one per modern sample), on the given
  // worker; rows may be ranked by different workers at once.
  void rank_row(int worker, std::size_t row, std::span<const double> distances);
  // Ranks a piece of a row instead: the distances from sample row to
  // samples first, first + 1, ... The pieces of a row may come in any order
  // and from any worker, but no two pieces of one row at once; finish()
  // once every piece is in.
  void rank_piece(std::size_t row, std::size_t first, std::span<const double> distances);
  // Puts the rows ranked by pieces in rank order.
  void finish();
  // The closest others of sample row, depth of them (fewer only when the
  // row was never ranked).
  std::span<const comparison> ranking(std::size_t row) const;

 private:
  std::size_t samples_;
  std::size_t depth_;
  std::vector<comparison> ranked_;
  std::vector<best_selection> selections_;  // one per worker
  bool similarity_;
  std::vector<std::uint32_t> held_;  // per row ranked by pieces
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
  bool best;             // the lowest RMSEP of its variable and estimator
};

// Predicts every modern sample's figures from its k closest others, for k
// from 1 up to the depth, and measures the errors. Rows by variable, then
// estimator (mean, weighted mean), then k.
std::vector<evaluation_row> evaluate(const leave_one_out& ranked, const std::vector<numeric_variable>& variables,
                                     bool similarity);

}  // namespace turvek
