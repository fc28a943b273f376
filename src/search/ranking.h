// The ranking of modern samples for one sample: one element per analog, one
// total order, and one selection of the best ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "measures/packed_measures.h"

namespace turvek {

// One element of a ranking: the analog's position among the run's modern
// samples and its distance.
struct comparison {
  std::int32_t modern_position;
  double distance;
};

// -1, 0, +1 as the first distance is less than, neither, greater than the
// second (reversed for compare_descending); not-a-number compares equal.
int compare_ascending(const comparison& a, const comparison& b);
int compare_descending(const comparison& a, const comparison& b);

// The total order of every ranking, as an unsigned key: numbers in the
// order of the comparator (compare_ascending, or compare_descending for a
// similarity), -0 tied with +0 as the comparators have it, then every
// not-a-number. Equal keys rank by position. The comparators alone are no
// strict weak order once a distance is not a number.
std::uint64_t order_key(double distance, bool similarity);

inline bool ranks_before(double x, std::size_t i, double y, std::size_t j, bool similarity) {
  const std::uint64_t kx = order_key(x, similarity);
  const std::uint64_t ky = order_key(y, similarity);
  return kx != ky ? kx < ky : i < j;
}

// The best count of a sample's distances in that order. The distances come
// in pieces, in order of position. For a few analogs the best so far are a
// heap with the worst on top, which is the bound every distance must beat;
// for many, partial selection through a buffer of candidates makes it
// O(positions) plus the sort of the count best.
class best_selection {
 public:
  // Scans with the instruction set's compares. Throws std::bad_alloc.
  best_selection(std::size_t count, bool similarity, instruction_set set = best_instruction_set());

  // The room one selection takes for count.
  static std::size_t bytes(std::size_t count);

  // Forgets every distance fed so far.
  void start();

  // The distances of positions [first_position, first_position + n).
  void feed(const double* distances, std::size_t n, std::int32_t first_position);

  // The same for each of selections, alike in count, order and
  // instruction set: the i-th takes the n distances at distances + i * stride.
  static void feed_each(std::span<best_selection> selections, const double* distances, std::size_t stride,
                        std::size_t n, std::int32_t first_position);

  // The count best in rank order (all of them when fewer were fed) into
  // ranked; returns how many.
  std::size_t finish(comparison* ranked);

 private:
  struct candidate {
    std::uint64_t key;
    std::int32_t position;
    double distance;
    bool operator<(const candidate& other) const {
      return key != other.key ? key < other.key : position < other.position;
    }
  };
  static std::size_t capacity(std::size_t count);
  friend struct selection_scan;  // ranking.cpp: the scan for each instruction set
  void take(const candidate& c);
  void compact();
  void bound_by(const candidate& c);

  std::size_t count_;
  bool similarity_;
  bool wide_;  // AVX2: four distances per compare
  bool heap_;  // the few analogs' heap, else the buffer
  std::vector<candidate> candidates_;
  std::size_t held_ = 0;
  bool bounded_ = false;
  bool bound_is_nan_ = false;
  double bound_ = 0.0;
};

}  // namespace turvek
