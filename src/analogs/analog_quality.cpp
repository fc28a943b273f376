/*
 * Finds an exact quantile of the distances between modern samples without holding them all, and
 * measures how well figures are predicted from a sample's nearest others. find_threshold streams
 * the pairs to a quantile_selection as begin_pass, add from the workers, then end_pass, and
 * repeats until every wanted position is settled. The first of these passes can also fill a
 * leave_one_out, so ranking needs no extra sweep over the pairs. evaluate then reads those ranked
 * neighbours, so it needs every row ranked beforehand, and evaluation_table turns its rows into
 * text.
 */
#include "analogs/analog_quality.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "search/ranking.h"

namespace turvek {
namespace {

const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();
constexpr int bucket_bits = 16;
constexpr std::size_t bucket_count = std::size_t{1} << bucket_bits;
constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;

// Unsigned keys that sort as the doubles do: negative numbers have every
// bit flipped, positive ones only the sign bit.
std::uint64_t order_key(double value) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value + 0.0);  // -0 becomes 0
  return (bits & sign_bit) != 0 ? ~bits : bits | sign_bit;
}

// Undoes order_key: a set top bit marks a number that was not negative, so only that bit is
// cleared, while a clear one means all bits were flipped.
double key_value(std::uint64_t key) {
  return std::bit_cast<double>((key & sign_bit) != 0 ? key & ~sign_bit : ~key);
}

bool in_group(std::uint64_t key, std::uint64_t prefix, int bits) {
  // The test for zero bits comes first because shifting a 64-bit value by 64 is undefined; with no
  // prefix yet, every key belongs.
  return bits == 0 || (key >> (64 - bits)) == prefix;
}

}  // namespace

// At least one worker is kept because end_pass merges into the tallies of worker 0.
quantile_selection::quantile_selection(double q, int workers, std::size_t collect_limit)
    : q_(q), workers_(std::max(1, workers)), collect_limit_(std::max<std::size_t>(1, collect_limit)) {}

void quantile_selection::bracket(double low, double high) {
  bracketed_ = true;
  // The bounds are held as keys, so add compares integers, and an infinite bound works as an open
  // end because its key sorts beyond those of all finite values.
  bracket_low_ = order_key(low);
  bracket_high_ = order_key(high);
}

void quantile_selection::begin_pass() {
  groups_.clear();
  if (passes_ == 0) {
    // The first pass has one group with an empty prefix, which takes in every value and is always
    // counted by histogram, since the total is not known yet.
    groups_.push_back({0, 0, false});
  } else {
    for (const target& t : targets_) {
      if (t.settled) continue;
      // Two targets that are still in the same bucket share one group, so its values are tallied
      // once for both.
      bool known = std::any_of(groups_.begin(), groups_.end(),
                               [&](const group& g) { return g.prefix == t.prefix && g.bits == t.bits; });
      if (!known) {
        bool collect = static_cast<std::size_t>(t.in_prefix) <= collect_limit_;
        groups_.push_back({t.prefix, t.bits, collect});
      }
    }
  }
  // Each worker gets its own tally per group, so add needs no lock. A histogram group costs three
  // arrays of 65536 eight-byte entries, 1.5 MiB per worker.
  tallies_.assign(static_cast<std::size_t>(workers_), std::vector<tally>(groups_.size()));
  for (auto& worker : tallies_) {
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      if (groups_[g].collect) continue;
      worker[g].counts.assign(bucket_count, 0);
      // The extremes start at the far ends, so the first key replaces both and an empty bucket
      // leaves the merge in end_pass unchanged.
      worker[g].lowest.assign(bucket_count, std::numeric_limits<std::uint64_t>::max());
      worker[g].highest.assign(bucket_count, 0);
    }
  }
}

void quantile_selection::add(int worker, std::span<const double> values) {
  std::vector<tally>& mine = tallies_[static_cast<std::size_t>(worker)];
  for (double value : values) {
    // Dropping these values here keeps them out of count_ and so out of the wanted positions as
    // well.
    if (std::isnan(value)) continue;
    const std::uint64_t key = order_key(value);
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      const group& grp = groups_[g];
      if (!in_group(key, grp.prefix, grp.bits)) continue;
      tally& t = mine[g];
      if (grp.collect) {
        t.keys.push_back(key);
        continue;
      }
      // Takes the 16 bits right after the prefix. In the first pass the shift is 48, so 1.0, whose
      // key starts with hex BFF0, goes to bucket 49136; with a 16-bit prefix the shift is 32.
      // Prefixes of unsettled targets stop at 48 bits, where the shift is 0, so it never goes
      // negative.
      const std::size_t bucket = (key >> (64 - bucket_bits - grp.bits)) & (bucket_count - 1);
      ++t.counts[bucket];
      t.lowest[bucket] = std::min(t.lowest[bucket], key);
      t.highest[bucket] = std::max(t.highest[bucket], key);
      // The histogram above is updated even for values inside the bracket, because it must be
      // complete if the bracket misses a position or overflows.
      if (!bracketed_ || passes_ > 0) continue;
      if (key < bracket_low_) {
        ++t.below;
      } else if (key <= bracket_high_ && !t.overflow) {
        t.keys.push_back(key);
        if (t.keys.size() > collect_limit_) {
          // Once set, the flag stops further collecting by this worker, and end_pass then ignores
          // the bracket as a whole, since a partial list would give wrong positions.
          t.overflow = true;
          t.keys = {};
        }
      }
    }
  }
}

void quantile_selection::end_pass() {
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    tally merged = std::move(tallies_[0][g]);
    for (std::size_t w = 1; w < tallies_.size(); ++w) {
      tally& other = tallies_[w][g];
      merged.below += other.below;
      merged.overflow = merged.overflow || other.overflow;
      // After an overflow the keys are of no use, so they are no longer joined; the counts below
      // still are.
      if (!merged.overflow) merged.keys.insert(merged.keys.end(), other.keys.begin(), other.keys.end());
      other.keys = {};
      // A collecting group has no bucket arrays, so the loop below must not touch them.
      if (groups_[g].collect) continue;
      for (std::size_t b = 0; b < bucket_count; ++b) {
        merged.counts[b] += other.counts[b];
        merged.lowest[b] = std::min(merged.lowest[b], other.lowest[b]);
        merged.highest[b] = std::max(merged.highest[b], other.highest[b]);
      }
    }
    if (passes_ == 0) {
      // Now the positions are known: floor(h) and, when h has a fraction,
      // the one after it.
      for (std::uint64_t c : merged.counts) count_ += static_cast<std::int64_t>(c);
      if (count_ > 0) {
        // With 5 values and q = 0.05, h is 0.2: positions 0 and 1 are wanted and fraction_ is 0.2.
        // With q = 0.5, h is exactly 2 and a single target is enough.
        const double h = static_cast<double>(count_ - 1) * q_;
        const double low = std::floor(h);
        fraction_ = h - low;
        const auto first = std::clamp(static_cast<std::int64_t>(low), std::int64_t{0}, count_ - 1);
        targets_.push_back({first});
        if (fraction_ > 0 && first + 1 < count_) targets_.push_back({first + 1});
        // No prefix has been fixed yet, so each target shares its empty prefix with all counted
        // values.
        for (target& t : targets_) t.in_prefix = count_;
      }
      // This must come before settle, which skips settled targets and narrows only those the
      // bracket did not hold.
      if (bracketed_ && !merged.overflow) settle_in_bracket(merged);
    }
    settle(groups_[g], merged);
  }
  tallies_.clear();
  ++passes_;
  // With no values there are no targets, which also counts as done; value then gives not a number.
  done_ = std::all_of(targets_.begin(), targets_.end(), [](const target& t) { return t.settled; });
}

// A wanted position among the collected values of the bracket is settled
// by selection there; the others go on by the histogram.
void quantile_selection::settle_in_bracket(tally& merged) {
  const auto inside = static_cast<std::int64_t>(merged.keys.size());
  for (target& t : targets_) {
    // The collected keys take up the sorted positions from below up to below + inside, the end
    // excluded. With 100 values below and 50 inside, ranks 100 to 149 can be settled here, rank
    // 120 as the element at index 20.
    if (t.rank < merged.below || t.rank >= merged.below + inside) continue;
    auto nth = merged.keys.begin() + (t.rank - merged.below);
    std::nth_element(merged.keys.begin(), nth, merged.keys.end());
    t.key = *nth;
    t.settled = true;
  }
}

void quantile_selection::settle(const group& g, tally& merged) {
  for (target& t : targets_) {
    // Matching on bits as well as prefix keeps a target that was just narrowed from being handled
    // again by another group of the same pass.
    if (t.settled || t.prefix != g.prefix || t.bits != g.bits) continue;
    if (g.collect) {
      // Selection leaves a permutation, so a second target selects again.
      std::vector<std::uint64_t>& keys = merged.keys;
      auto nth = keys.begin() + t.rank;
      std::nth_element(keys.begin(), nth, keys.end());
      t.key = *nth;
      t.settled = true;
      continue;
    }
    std::int64_t before = 0;
    std::size_t bucket = 0;
    // Walks to the bucket that holds the rank. With counts 3, 0, 4 and rank 4 it passes the first
    // two buckets and stops at the third, leaving rank 1 among 4 values. It cannot run off the
    // end, because the rank is below the sum of the counts.
    while (before + static_cast<std::int64_t>(merged.counts[bucket]) <= t.rank) {
      before += static_cast<std::int64_t>(merged.counts[bucket]);
      ++bucket;
    }
    t.rank -= before;
    t.in_prefix = static_cast<std::int64_t>(merged.counts[bucket]);
    // This also ends the search: after a 48-bit prefix a bucket stands for one full 64-bit key, so
    // its extremes agree and no target needs a fifth pass.
    if (merged.lowest[bucket] == merged.highest[bucket]) {
      t.key = merged.lowest[bucket];
      t.settled = true;
      continue;
    }
    // The bucket number becomes the next 16 bits of the prefix, so rank and in_prefix, already
    // reduced to this bucket, fit the group of the next pass.
    t.prefix = (t.prefix << bucket_bits) | bucket;
    t.bits += bucket_bits;
  }
}

double quantile_selection::value() const {
  if (targets_.empty()) return not_a_number;
  const double low = key_value(targets_[0].key);
  if (targets_.size() == 1) return low;
  // The targets were added in ascending position, so the second is the upper neighbour. Values 10
  // and 20 with a fraction of 0.2 give 12.
  return low + fraction_ * (key_value(targets_[1].key) - low);
}

bool no_close_analog(double best_distance, const analog_threshold& threshold, bool similarity) {
  if (std::isnan(best_distance)) return true;
  // A distance equal to the threshold still counts as close.
  return similarity ? best_distance < threshold.value : best_distance > threshold.value;
}

// The check for zero samples keeps the unsigned samples - 1 from wrapping round. Later members are
// sized from depth_, so it has to stay declared before them. Slots hold -1 and not a number until
// rank_row fills them.
leave_one_out::leave_one_out(std::size_t samples, int closest)
    : samples_(samples),
      depth_(samples == 0 || closest <= 0 ? 0 : std::min(static_cast<std::size_t>(closest), samples - 1)),
      neighbours_(samples_ * depth_, -1),
      distances_(samples_ * depth_, not_a_number) {}

// Writes only the depth_ slots that belong to this row, which is what lets different rows be
// ranked at the same time. Since depth_ is at most samples - 1, a full row of distances fills
// every slot, if need be with distances that are not numbers.
void leave_one_out::rank_row(std::size_t row, std::span<const double> distances, bool similarity) {
  if (depth_ == 0) return;
  std::int32_t* ranked = &neighbours_[row * depth_];
  double* ranked_distance = &distances_[row * depth_];
  auto before = [similarity](double x, std::size_t i, double y, std::size_t j) {
    return ranks_before(x, i, y, j, similarity);
  };
  // Candidates come in position order, so a tie with the last kept one
  // never displaces it; the short kept list is sorted by insertion.
  std::size_t kept = 0;
  for (std::size_t j = 0; j < distances.size(); ++j) {
    if (j == row) continue;
    const double d = distances[j];
    if (kept == depth_ &&
        !before(d, j, ranked_distance[depth_ - 1], static_cast<std::size_t>(ranked[depth_ - 1]))) {
      continue;
    }
    // While the list is short it grows by one slot; once full, the last slot is reused and its
    // candidate drops out. For a depth of 2, row 0 and distances 0, 5, 3, 3, the list goes from 1
    // to 2, 1 and then to 2, 3.
    std::size_t place = kept < depth_ ? kept++ : depth_ - 1;
    while (place > 0 && before(d, j, ranked_distance[place - 1], static_cast<std::size_t>(ranked[place - 1]))) {
      ranked[place] = ranked[place - 1];
      ranked_distance[place] = ranked_distance[place - 1];
      --place;
    }
    ranked[place] = static_cast<std::int32_t>(j);
    ranked_distance[place] = d;
  }
}

// The view points into this object's storage, so it must not outlive it; with a depth of 0 it is
// empty.
std::span<const std::int32_t> leave_one_out::neighbours(std::size_t row) const {
  return std::span<const std::int32_t>(neighbours_).subspan(row * depth_, depth_);
}

std::span<const double> leave_one_out::distances(std::size_t row) const {
  return std::span<const double>(distances_).subspan(row * depth_, depth_);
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
  // One pair in 64 is sampled, but no fewer than 4096 (or all, if there are fewer) and no more
  // than 1048576. Ten million pairs give a sample of 156250.
  const double wanted = std::clamp(pairs / 64, std::min(pairs, 4096.0), most);
  std::vector<double> sample = sample_pair_distances(set, static_cast<std::size_t>(wanted), pool);
  // These must go before the sort, whose ordering they would break.
  sample.erase(std::remove_if(sample.begin(), sample.end(), [](double d) { return std::isnan(d); }), sample.end());
  // Without a bracket the selection still works, by histogram alone.
  if (sample.empty()) return;
  std::sort(sample.begin(), sample.end());
  const double m = static_cast<double>(sample.size());
  // At quantile 0.5 with 10000 sampled numbers the spread is 6 * 0.005 + 0.0004 = 0.0304, so the
  // bracket runs from sorted position 4695 to 5304. The 4 / m term keeps some width when the
  // quantile is 0 or 1 and the root vanishes.
  const double spread = 6 * std::sqrt(quantile * (1 - quantile) / m) + 4 / m;
  const double low = std::floor((quantile - spread) * (m - 1));
  const double high = std::ceil((quantile + spread) * (m - 1));
  // A bound that reaches the edge of the sample is opened to infinity, because unsampled pairs can
  // lie beyond its extremes; this also keeps both indexes in range.
  selection.bracket(low <= 0 ? -infinity : sample[static_cast<std::size_t>(low)],
                    high >= m - 1 ? infinity : sample[static_cast<std::size_t>(high)]);
}

}  // namespace

analog_threshold find_threshold(const modern_set& set, double q, bool similarity, worker_pool& pool,
                                leave_one_out* evaluation, std::size_t collect_limit) {
  // The closest pairs have the highest similarities, so a q of 0.05 looks for the 0.95 quantile
  // there.
  const double quantile = similarity ? 1 - q : q;
  quantile_selection selection(quantile, pool.size(), collect_limit);
  const bool ordered = set.ordered_pairs();
  const double total = static_cast<double>(set.size());
  // Four samples make 12 ordered or 6 unordered pairs. This count includes pairs whose distance is
  // not a number, unlike the count the selection reports.
  const double pairs = total < 2 ? 0 : ordered ? total * (total - 1) : total * (total - 1) / 2;
  bracket_from_sample(set, quantile, pairs, pool, collect_limit, selection);
  while (!selection.done()) {
    // Later passes stream the same distances again, so ranking them once is enough.
    const bool rank = evaluation != nullptr && selection.passes() == 0;
    selection.begin_pass();
    for_each_modern_row(set, rank, pool,
                        [&](int worker, std::size_t row, std::size_t first, std::span<const double> distances) {
                          if (rank) evaluation->rank_row(row, distances, similarity);
                          if (ordered) {
                            // first is 0: every sample but the row itself.
                            selection.add(worker, distances.first(row));
                            selection.add(worker, distances.subspan(row + 1));
                          } else {
                            // The first value belongs to sample first, so sample row + 1 is found
                            // at row + 1 - first. Starting there leaves out the row itself and
                            // takes each unordered pair once, from its lower row.
                            selection.add(worker, distances.subspan(row + 1 - first));
                          }
                        });
    selection.end_pass();
  }
  return {selection.value(), quantile, selection.count(), selection.passes()};
}

namespace {

constexpr int bias_intervals = 10;

// The error sums of one estimator at one k, filled in two sweeps: first
// the counts, means and range, then the sums around the means.
struct error_sums {
  std::size_t n = 0;
  double predicted_sum = 0;
  double observed_sum = 0;
  // The range starts inverted, so the first observed value sets both ends.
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
  // For a range of 0 to 20 the width is 2: an observed 2 falls in interval 0 and 2.1 in interval
  // 1. The last interval takes whatever is left, so rounding cannot push the highest value out. If
  // all values are equal the width is 0 and they land in interval 0.
  const double width = (high - low) / bias_intervals;
  for (int i = 0; i + 1 < bias_intervals; ++i) {
    if (observed <= low + (i + 1) * width) return i;
  }
  return bias_intervals - 1;
}

}  // namespace

std::vector<evaluation_row> evaluate(const leave_one_out& ranked, const modern_set& set,
                                     const std::vector<numeric_variable>& variables, bool similarity) {
  std::vector<evaluation_row> rows;
  const std::size_t depth = ranked.depth();
  for (const numeric_variable& variable : variables) {
    const std::vector<double> figures = modern_figures(set, variable);
    // sums[estimator][k - 1]
    std::vector<error_sums> sums[2] = {std::vector<error_sums>(depth), std::vector<error_sums>(depth)};
    // Calls take(estimator, k - 1, predicted, observed) for every sample
    // with a figure and every prediction it gets.
    auto sweep = [&](auto take) {
      for (std::size_t i = 0; i < set.size(); ++i) {
        const double observed = figures[i];
        if (std::isnan(observed)) continue;
        std::span<const std::int32_t> neighbours = ranked.neighbours(i);
        std::span<const double> distances = ranked.distances(i);
        // The sums carry over from one k to the next, so each further k costs one added neighbour
        // rather than a fresh sum.
        analog_sums running;
        for (std::size_t r = 0; r < depth; ++r) {
          running.add(figures[static_cast<std::size_t>(neighbours[r])], analog_weight(distances[r], similarity));
          const double predicted[2] = {running.mean(), running.weighted_mean()};
          for (int e = 0; e < 2; ++e) {
            // A prediction can be missing for some k or one estimator only, so each slot keeps its
            // own count, means and range.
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
    // The second sweep visits exactly the same predictions, so s.n is at least 1 here and the
    // means and the range are final.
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
          // With fewer than two samples, or no variation on one side, the correlation is undefined
          // and stays not a number rather than dividing by zero.
          if (s.n >= 2 && s.predicted_squares > 0 && s.observed_squares > 0) {
            row.r_squared = s.products * s.products / (s.predicted_squares * s.observed_squares);
          }
          double largest = 0;
          for (int i = 0; i < bias_intervals; ++i) {
            if (s.interval_n[i] == 0) continue;
            const double bias = s.interval_error[i] / static_cast<double>(s.interval_n[i]);
            // The first filled interval is always taken, so a bias of 0 throughout is reported as
            // 0. Biases of 0.3, -0.5 and 0.5 give -0.5, since a later one of equal size does not
            // replace it.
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

std::string evaluation_table(const std::vector<evaluation_row>& rows) {
  // The column order here must match the order in which the loop below writes the fields.
  std::string table = "Variable\tEstimator\tk\tRMSEP\tR squared\tMean bias\tMaximum bias\tn\tBest k\n";
  for (const evaluation_row& row : rows) {
    table += row.variable;
    table += row.weighted ? "\tweighted mean\t" : "\tmean\t";
    table += std::to_string(row.k);
    for (double figure : {row.rmsep, row.r_squared, row.mean_bias, row.maximum_bias}) {
      table += '\t';
      table += figure_field(figure);
    }
    table += '\t';
    table += std::to_string(row.n);
    table += row.best ? "\tyes\n" : "\tno\n";
  }
  return table;
}

}  // namespace turvek
