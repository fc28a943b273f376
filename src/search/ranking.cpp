#include "common/exact_arithmetic.h"

#include "search/ranking.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace turvek {

int compare_ascending(const comparison& a, const comparison& b) {
  if (a.distance < b.distance) return -1;
  if (a.distance > b.distance) return 1;
  return 0;
}

int compare_descending(const comparison& a, const comparison& b) {
  if (a.distance < b.distance) return 1;
  if (a.distance > b.distance) return -1;
  return 0;
}

std::uint64_t order_key(double distance, bool similarity) {
  if (std::isnan(distance)) return std::numeric_limits<std::uint64_t>::max();
  if (distance == 0.0) distance = 0.0;  // -0 ties with +0
  // Negative numbers have every bit flipped, positive ones only the sign
  // bit, so the unsigned order is the order of the doubles.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(distance);
  const std::uint64_t key = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
  // Reversed for a similarity; no number's key reaches not-a-number's
  // either way (that would take a key of 0, the bits of a not-a-number).
  return similarity ? ~key : key;
}

best_selection::best_selection(std::size_t count, bool similarity) : count_(count), similarity_(similarity) {
  candidates_.resize(capacity(count));
}

// Twice the count, and some: the buffer is compacted when full, which then
// happens at most once per count new candidates.
std::size_t best_selection::capacity(std::size_t count) { return 2 * count + 64; }

std::size_t best_selection::bytes(std::size_t count) { return capacity(count) * sizeof(candidate); }

void best_selection::start() {
  held_ = 0;
  bounded_ = false;
}

// Keeps the count best candidates; the count-th becomes the bound.
void best_selection::compact() {
  const auto first = candidates_.begin();
  const auto kth = first + static_cast<std::ptrdiff_t>(count_ - 1);
  std::nth_element(first, kth, first + static_cast<std::ptrdiff_t>(held_));
  held_ = count_;
  bounded_ = true;
  bound_ = kth->distance;
  bound_is_nan_ = std::isnan(bound_);
}

// Once count candidates are held, a distance enters only when it ranks
// before the bound, the count-th best so far; positions only grow, so a
// distance equal to the bound loses its tie. The test is on the doubles,
// so the common case (no entry) costs one comparison.
template <bool Similarity>
void best_selection::scan(const double* distances, std::size_t n, std::int32_t first_position) {
  for (std::size_t i = 0; i < n; ++i) {
    const double d = distances[i];
    if (bounded_) {
      // Behind a not-a-number every number enters.
      const bool enters = bound_is_nan_ ? !std::isnan(d) : Similarity ? d > bound_ : d < bound_;
      if (!enters) continue;
    }
    candidates_[held_++] = candidate{order_key(d, Similarity), first_position + static_cast<std::int32_t>(i), d};
    if (held_ == candidates_.size()) compact();
  }
}

void best_selection::feed(const double* distances, std::size_t n, std::int32_t first_position) {
  if (count_ == 0) return;
  if (similarity_) {
    scan<true>(distances, n, first_position);
  } else {
    scan<false>(distances, n, first_position);
  }
}

std::size_t best_selection::finish(comparison* ranked) {
  const std::size_t count = std::min(count_, held_);
  const auto first = candidates_.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(count);
  if (held_ > count) std::nth_element(first, last, first + static_cast<std::ptrdiff_t>(held_));
  std::sort(first, last);
  for (std::size_t r = 0; r < count; ++r) ranked[r] = comparison{candidates_[r].position, candidates_[r].distance};
  return count;
}

}  // namespace turvek
