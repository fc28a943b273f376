#include "common/exact_arithmetic.h"

#include "analogs/threshold.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "common/memory.h"

namespace turvek {
namespace {

const double infinity = std::numeric_limits<double>::infinity();

}  // namespace

bool no_close_analog(double best_distance, const analog_threshold& threshold, bool similarity) {
  if (std::isnan(best_distance)) return true;
  return similarity ? best_distance < threshold.value : best_distance > threshold.value;
}

namespace {

// The position of the q-quantile (floor of h, type 7) among count values.
std::size_t quantile_position(std::size_t count, double q) {
  return static_cast<std::size_t>(std::floor(q * static_cast<double>(count - 1)));
}

// The value at the position the values would have sorted; reorders them.
template <typename Value>
Value selected(std::vector<Value>& values, std::size_t position) {
  const auto nth = values.begin() + static_cast<std::ptrdiff_t>(position);
  std::nth_element(values.begin(), nth, values.end());
  return *nth;
}

// A bracket end from the sample's floats, one float step further out: the
// distance each float was rounded from lies within half a step of it.
double outside(float value, float direction) { return static_cast<double>(std::nextafter(value, direction)); }

// A bracket around the quantile from a sample of the pairs: wide enough
// (six standard errors of the sample quantile, and a little) that it holds
// the quantile of all pairs nearly always; when it does not, the histogram
// goes on and the result is the same. A large sample comes in clusters of a
// sample and a group of lanes, whose pairs share their first sample: then
// the standard error is read off the spread of the quantile between parts
// of the clusters in the order drawn, and never taken below that of as many
// pairs drawn one by one.
void bracket_from_sample(const modern_set& set, double quantile, double pairs, worker_pool& pool,
                         std::size_t collect_limit, quantile_selection& selection) {
  // No more keys than pairs are ever collected.
  const std::size_t values = pairs < 0x1p63 ? static_cast<std::size_t>(pairs) : SIZE_MAX;
  if (pairs <= static_cast<double>(collect_limit)) {
    selection.bracket(-infinity, infinity, values);  // everything fits: one pass
    return;
  }
  constexpr double most = 1 << 20;
  constexpr double most_single = 1 << 16;
  const double wanted = std::clamp(pairs / 64, std::min(pairs, 4096.0), most);
  const bool clustered = wanted > most_single;
  const std::size_t draws = static_cast<std::size_t>(clustered ? std::ceil(wanted / group_lanes) : wanted);
  std::vector<float> sample = sample_pair_distances(set, draws, clustered, pool);
  auto is_nan = [](float d) { return std::isnan(d); };
  // Each part's quantile, the parts cut in the order drawn; selected in
  // place, so that the values stay within their part.
  constexpr std::size_t parts = 16;
  std::vector<float> part_quantiles(clustered ? parts : 0, std::numeric_limits<float>::quiet_NaN());
  pool.for_each(part_quantiles.size(), 1, [&](int, std::size_t p) {
    const auto first = sample.begin() + static_cast<std::ptrdiff_t>(p * draws / parts * group_lanes);
    const auto last = sample.begin() + static_cast<std::ptrdiff_t>((p + 1) * draws / parts * group_lanes);
    const auto numbers_end = std::partition(first, last, std::not_fn(is_nan));
    if (numbers_end == first) return;
    const auto nth = first + static_cast<std::ptrdiff_t>(
                                 quantile_position(static_cast<std::size_t>(numbers_end - first), quantile));
    std::nth_element(first, nth, numbers_end);
    part_quantiles[p] = *nth;
  });
  part_quantiles.erase(std::remove_if(part_quantiles.begin(), part_quantiles.end(), is_nan), part_quantiles.end());
  sample.erase(std::remove_if(sample.begin(), sample.end(), is_nan), sample.end());
  if (sample.empty()) return;
  const double m = static_cast<double>(sample.size());
  double error = std::sqrt(quantile * (1 - quantile) / m);
  if (part_quantiles.size() >= 2) {
    // The share of the sample below each part's quantile (half of the values
    // equal to it counted below), and their spread.
    std::vector<double> shares(part_quantiles.size());
    pool.for_each(shares.size(), 1, [&](int, std::size_t p) {
      std::size_t below = 0;
      std::size_t through = 0;
      for (float d : sample) {
        below += d < part_quantiles[p];
        through += d <= part_quantiles[p];
      }
      shares[p] = static_cast<double>(below + through) / (2 * m);
    });
    const double count = static_cast<double>(shares.size());
    double mean = 0;
    for (double share : shares) mean += share / count;
    double squares = 0;
    for (double share : shares) squares += (share - mean) * (share - mean);
    error = std::max(error, std::sqrt(squares / (count - 1) / count));
  }
  const double spread = 6 * error + 4 / m;
  const double low = std::floor((quantile - spread) * (m - 1));
  const double high = std::ceil((quantile + spread) * (m - 1));
  constexpr float down = -std::numeric_limits<float>::infinity();
  constexpr float up = std::numeric_limits<float>::infinity();
  selection.bracket(low <= 0 ? -infinity : outside(selected(sample, static_cast<std::size_t>(low)), down),
                    high >= m - 1 ? infinity : outside(selected(sample, static_cast<std::size_t>(high)), up), values);
}

// Locks over stripes of rows of the leave-one-out ranking: a tile ranks
// pieces of its own rows and, turned over, of its columns' rows, which
// other tiles rank at the same time.
class row_locks {
 public:
  explicit row_locks(std::size_t rows) : locks_((rows + stripe - 1) / stripe) {}

  // Holds the stripe of one row at a time, taken as rows come.
  class holder {
   public:
    explicit holder(row_locks& locks) : locks_(locks) {}
    holder(const holder&) = delete;
    holder& operator=(const holder&) = delete;
    ~holder() { release(); }
    void take(std::size_t row) {
      const std::size_t s = row / stripe;
      if (s == held_) return;
      release();
      locks_.locks_[s].lock();
      held_ = s;
    }

   private:
    void release() {
      if (held_ != none) locks_.locks_[held_].unlock();
      held_ = none;
    }
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    row_locks& locks_;
    std::size_t held_ = none;
  };

 private:
  static constexpr std::size_t stripe = 64;
  std::vector<std::mutex> locks_;
};

// The distances a tile adds to the histogram: each unordered pair once as
// row r < column c, or with ordered pairs every pair r != c.
void count_tile(const modern_tile& tile, bool ordered, int worker, quantile_selection& selection) {
  const std::size_t end = tile.first_column + tile.columns;
  for (std::size_t r = tile.first_row; r < tile.first_row + tile.rows; ++r) {
    const std::span<const double> row = tile.row(r);
    const std::size_t after = std::clamp(r + 1, tile.first_column, end) - tile.first_column;
    if (ordered) selection.add(worker, row.first(std::clamp(r, tile.first_column, end) - tile.first_column));
    selection.add(worker, row.subspan(after));
  }
}

// The rankings a tile feeds: each row's piece, and for unordered pairs each
// column's piece from the rows before it, which no other tile holds.
void rank_tile(const modern_tile& tile, bool ordered, leave_one_out& ranking, row_locks& locks) {
  const std::size_t end = tile.first_column + tile.columns;
  row_locks::holder lock(locks);
  for (std::size_t r = tile.first_row; r < tile.first_row + tile.rows; ++r) {
    const std::size_t first = ordered ? tile.first_column : std::clamp(r + 1, tile.first_column, end);
    lock.take(r);
    ranking.rank_piece(r, first, tile.row(r).subspan(first - tile.first_column));
  }
  if (ordered) return;
  double column[modern_tile_rows];  // a tile has no more rows
  for (std::size_t c = std::max(tile.first_column, tile.first_row + 1); c < end; ++c) {
    const std::size_t rows = std::min(tile.rows, c - tile.first_row);
    for (std::size_t r = 0; r < rows; ++r) column[r] = tile.at(tile.first_row + r, c);
    lock.take(c);
    ranking.rank_piece(c, tile.first_row, std::span<const double>(column, rows));
  }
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
  // The sample and its draws took free room inside the heaps, which stays
  // resident once they are freed: given back before the pass, whose keys
  // and rankings make the run's peak.
  give_back_free_memory();
  std::optional<row_locks> locks;
  if (evaluation != nullptr) locks.emplace(set.size());
  while (!selection.done()) {
    const bool rank = evaluation != nullptr && selection.passes() == 0;
    selection.begin_pass();
    for_each_modern_tile(
        set, pool,
        [&](int worker, const modern_tile& tile) {
          count_tile(tile, ordered, worker, selection);
          if (rank) rank_tile(tile, ordered, *evaluation, *locks);
        },
        cancel);
    selection.end_pass();
  }
  if (evaluation != nullptr) evaluation->finish(&pool);
  return {selection.value(), quantile, selection.count(), selection.passes()};
}

}  // namespace turvek
