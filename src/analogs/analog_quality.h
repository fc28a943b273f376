// How good the analogs can be: the analog threshold (a low quantile of the
// distances between modern samples) and the leave-one-out evaluation of the
// modern set, which tells which number of analogs to trust.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analogs/figures.h"
#include "analogs/modern_pairs.h"

namespace turvek {

// The exact q-quantile, R's default (type 7), of a multiset of values that
// is streamed again for every pass instead of being held: with the N values
// sorted ascending, h = (N - 1) q, the value at position floor(h) plus
// (h - floor(h)) times the step to the next, positions from 0.
//
// The first pass counts the values in a histogram over the top 16 bits of
// their order-preserving bit patterns, which finds the bucket that holds
// each wanted position. A later pass collects a bucket's values and selects
// inside it once it holds at most collect_limit values, and otherwise
// narrows it by the next 16 bits. A bucket whose smallest and largest value
// agree is settled at once, so piles of equal values cost no extra pass.
// Given a bracket that is likely to hold the quantile (from a sample), the
// first pass also collects the values inside it and counts those below,
// which mostly settles everything in that one pass. Values that are not
// numbers are left out.
class quantile_selection {
 public:
  static constexpr std::size_t default_collect_limit = std::size_t{1} << 21;

  quantile_selection(double q, int workers, std::size_t collect_limit = default_collect_limit);

  // Before the first pass: values from low to high, both included, are
  // collected in it, up to collect_limit of them.
  void bracket(double low, double high);

  bool done() const { return done_; }
  void begin_pass();
  // Called by each worker with its own number, any number of times a pass.
  void add(int worker, std::span<const double> values);
  void end_pass();

  // After the first pass: the number of values counted.
  std::int64_t count() const { return count_; }
  // Once done: the quantile, not a number for an empty multiset.
  double value() const;
  int passes() const { return passes_; }

 private:
  struct target {
    std::int64_t rank;        // within the values that share the prefix
    std::uint64_t prefix = 0;  // the top bits of the keys still in question
    int bits = 0;
    std::int64_t in_prefix = 0;
    bool settled = false;
    std::uint64_t key = 0;
  };
  struct group {
    std::uint64_t prefix;
    int bits;
    bool collect;
  };
  struct tally {
    std::vector<std::uint64_t> counts, lowest, highest;  // per bucket
    std::vector<std::uint64_t> keys;                      // when collecting, or inside the bracket
    std::int64_t below = 0;                               // below the bracket
    bool overflow = false;                                // the bracket held too many
  };

  void settle(const group& g, tally& merged);
  void settle_in_bracket(tally& merged);

  double q_;
  int workers_;
  std::size_t collect_limit_;
  bool done_ = false;
  int passes_ = 0;
  std::int64_t count_ = 0;
  double fraction_ = 0;
  bool bracketed_ = false;
  std::uint64_t bracket_low_ = 0;
  std::uint64_t bracket_high_ = 0;
  std::vector<target> targets_;
  std::vector<group> groups_;
  std::vector<std::vector<tally>> tallies_;  // [worker][group]
};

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

// The closest other modern samples of every modern sample, in rank order:
// distances by the measure's direction, equal distances in the order the
// samples were met, not-a-number last, the sample itself left out.
class leave_one_out {
 public:
  // depth: closest, at most the number of other samples.
  leave_one_out(std::size_t samples, int closest);
  std::size_t depth() const { return depth_; }
  std::size_t samples() const { return samples_; }
  // Ranks a whole row of distances (one per modern sample); rows may be
  // ranked from different threads.
  void rank_row(std::size_t row, std::span<const double> distances, bool similarity);
  std::span<const std::int32_t> neighbours(std::size_t row) const;
  std::span<const double> distances(std::size_t row) const;

 private:
  std::size_t samples_;
  std::size_t depth_;
  std::vector<std::int32_t> neighbours_;
  std::vector<double> distances_;
};

// Computes the threshold in as few passes over the modern pairs as it
// takes; with evaluation, the first pass also ranks each sample's closest
// others into it.
analog_threshold find_threshold(const modern_set& set, double q, bool similarity, worker_pool& pool,
                                leave_one_out* evaluation,
                                std::size_t collect_limit = quantile_selection::default_collect_limit);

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
std::vector<evaluation_row> evaluate(const leave_one_out& ranked, const modern_set& set,
                                     const std::vector<numeric_variable>& variables, bool similarity);

// The tab-separated evaluation table, header first.
std::string evaluation_table(const std::vector<evaluation_row>& rows);

}  // namespace turvek
