#include "common/exact_arithmetic.h"

#include "search/ranking.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>  // declares the AVX builtins
#endif
#include <limits>
#include <span>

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

// Up to this many analogs, the heap. The buffer's bound is the count-th
// best at its last compaction, so that for 10 of 5,000 distances in random
// order about 250 enter it and it is compacted two or three times; into
// the heap, whose bound tightens with each that enters, about 67. With
// many analogs nearly every distance enters either way, and the buffer
// takes each in constant time.
constexpr std::size_t most_for_heap = 64;

best_selection::best_selection(std::size_t count, bool similarity, instruction_set set)
    : count_(count), similarity_(similarity), wide_(set == instruction_set::avx2), heap_(count <= most_for_heap) {
  candidates_.resize(capacity(count));
}

// The buffer: twice the count, and some; it is compacted when full, which
// then happens at most once per count new candidates.
std::size_t best_selection::capacity(std::size_t count) { return count <= most_for_heap ? count : 2 * count + 64; }

std::size_t best_selection::bytes(std::size_t count) { return capacity(count) * sizeof(candidate); }

void best_selection::start() {
  held_ = 0;
  bounded_ = false;
}

void best_selection::bound_by(const candidate& c) {
  bounded_ = true;
  bound_ = c.distance;
  bound_is_nan_ = std::isnan(bound_);
}

// A candidate that ranks before the bound, if there is one. Once the heap
// holds count, such a candidate ranks before its top, the worst, and takes
// its place.
void best_selection::take(const candidate& c) {
  const auto first = candidates_.begin();
  if (!heap_) {
    candidates_[held_++] = c;
    if (held_ == candidates_.size()) compact();
    return;
  }
  if (held_ < count_) {
    candidates_[held_++] = c;
    std::push_heap(first, first + static_cast<std::ptrdiff_t>(held_));
    if (held_ == count_) bound_by(candidates_.front());
    return;
  }
  // c takes the top's place and sinks to where it belongs: one walk down,
  // where popping and pushing would take two.
  std::size_t at = 0;
  for (std::size_t child = 1; child < held_; child = 2 * at + 1) {
    if (child + 1 < held_ && candidates_[child] < candidates_[child + 1]) ++child;
    if (!(c < candidates_[child])) break;
    candidates_[at] = candidates_[child];
    at = child;
  }
  candidates_[at] = c;
  bound_by(candidates_.front());
}

// Keeps the buffer's count best candidates; the count-th becomes the bound.
void best_selection::compact() {
  const auto first = candidates_.begin();
  const auto kth = first + static_cast<std::ptrdiff_t>(count_ - 1);
  std::nth_element(first, kth, first + static_cast<std::ptrdiff_t>(held_));
  held_ = count_;
  bound_by(*kth);
}

namespace {

typedef double vd __attribute__((vector_size(32)));
typedef std::int64_t vm __attribute__((vector_size(32)));

// Distances the scan compares with the bound before it looks at any one.
constexpr std::size_t block = 16;

// Which of the block's distances rank before bound, a number: four
// compares of four distances each with Wide (AVX2), of two each in SSE2
// code.
template <bool Similarity>
[[gnu::always_inline]] inline void compare_block(const double* distances, double bound, vm (&before)[block / 4]) {
  const vd bounds = {bound, bound, bound, bound};
  for (std::size_t v = 0; v < block / 4; ++v) {
    vd d;
    std::memcpy(&d, distances + 4 * v, sizeof d);
    before[v] = Similarity ? d > bounds : d < bounds;
  }
}

// Whether any of them does, in one test.
template <bool Similarity, bool Wide>
[[gnu::always_inline]] inline bool any_before(const double* distances, double bound) {
  vm before[block / 4];
  compare_block<Similarity>(distances, bound, before);
  const vm any = (before[0] | before[1]) | (before[2] | before[3]);
#if defined(__x86_64__) && !defined(__clang__)  // clang: the plain test, as in measure_terms.h
  if constexpr (Wide) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // inlined: no vector crosses a call
    typedef long long vq __attribute__((vector_size(32)));  // the builtin's type
    const vq bits = __builtin_bit_cast(vq, any);
    return __builtin_ia32_ptestz256(bits, bits) == 0;
#pragma GCC diagnostic pop
  }
#endif
  return ((any[0] | any[1]) | (any[2] | any[3])) != 0;
}

// The same as bits, bit j for the block's distance j.
template <bool Similarity, bool Wide>
[[gnu::always_inline]] inline unsigned before_bits(const double* distances, double bound) {
  vm before[block / 4];
  compare_block<Similarity>(distances, bound, before);
  unsigned bits = 0;
  for (std::size_t v = 0; v < block / 4; ++v) {
#if defined(__x86_64__) && !defined(__clang__)
    if constexpr (Wide) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
      bits |= static_cast<unsigned>(__builtin_ia32_movmskpd256(__builtin_bit_cast(vd, before[v]))) << (4 * v);
#pragma GCC diagnostic pop
      continue;
    }
#endif
    for (std::size_t l = 0; l < 4; ++l) bits |= static_cast<unsigned>(before[v][l] & 1) << (4 * v + l);
  }
  return bits;
}

}  // namespace

struct selection_scan {
  // Once count candidates are held, a distance enters only when it ranks
  // before the bound, the count-th best so far; positions only grow, so a
  // distance equal to the bound loses its tie. The test is on the doubles.
  // Behind a not-a-number every number enters.
  template <bool Similarity>
  [[gnu::always_inline]] static bool enters(const best_selection& s, double d) {
    if (!s.bounded_) return true;
    return s.bound_is_nan_ ? !std::isnan(d) : Similarity ? d > s.bound_ : d < s.bound_;
  }

  template <bool Similarity>
  [[gnu::always_inline]] static void offer(best_selection& s, double d, std::int32_t position) {
    if (enters<Similarity>(s, d)) s.take(best_selection::candidate{order_key(d, Similarity), position, d});
  }

  // Most distances of a long scan do not enter, so while the bound is a
  // number they are compared with it a block at a time. In a block where
  // some do, those enter in order, each compared again with the bound as
  // the ones before it left it (the heap's top, or the buffer's count-th
  // best after a compaction). The bound of numbers stays a number.
  template <bool Similarity, bool Wide>
  [[gnu::always_inline]] static void scan(best_selection& s, const double* distances, std::size_t n,
                                          std::int32_t first_position) {
    std::size_t i = 0;
    while (i < n) {
      if (!(s.bounded_ && !s.bound_is_nan_ && i + block <= n)) {
        offer<Similarity>(s, distances[i], first_position + static_cast<std::int32_t>(i));
        ++i;
        continue;
      }
      if (any_before<Similarity, Wide>(distances + i, s.bound_)) {
        unsigned bits = before_bits<Similarity, Wide>(distances + i, s.bound_);
        while (bits != 0) {
          const int j = std::countr_zero(bits);
          bits &= bits - 1;
          const double d = distances[i + static_cast<std::size_t>(j)];
          offer<Similarity>(s, d, first_position + static_cast<std::int32_t>(i) + j);
        }
      }
      i += block;
    }
  }

  template <bool Similarity, bool Wide>
  [[gnu::always_inline]] static void scan_each(std::span<best_selection> selections, const double* distances,
                                               std::size_t stride, std::size_t n, std::int32_t first_position) {
    for (std::size_t i = 0; i < selections.size(); ++i) {
      scan<Similarity, Wide>(selections[i], distances + i * stride, n, first_position);
    }
  }

  // The same source compiled for each instruction set; one call scans a
  // whole tile's rows.
  template <bool Similarity>
  static void baseline(std::span<best_selection> selections, const double* distances, std::size_t stride,
                       std::size_t n, std::int32_t first_position) {
    scan_each<Similarity, false>(selections, distances, stride, n, first_position);
  }
#if defined(__x86_64__)
  template <bool Similarity>
  __attribute__((target("avx2"))) static void avx2(std::span<best_selection> selections, const double* distances,
                                                    std::size_t stride, std::size_t n, std::int32_t first_position) {
    scan_each<Similarity, true>(selections, distances, stride, n, first_position);
  }
#else
  template <bool Similarity>
  static void avx2(std::span<best_selection> selections, const double* distances, std::size_t stride,
                   std::size_t n, std::int32_t first_position) {
    scan_each<Similarity, false>(selections, distances, stride, n, first_position);
  }
#endif
};

void best_selection::feed(const double* distances, std::size_t n, std::int32_t first_position) {
  feed_each(std::span<best_selection>(this, 1), distances, 0, n, first_position);
}

void best_selection::feed_each(std::span<best_selection> selections, const double* distances, std::size_t stride,
                               std::size_t n, std::int32_t first_position) {
  if (selections.empty() || selections.front().count_ == 0) return;
  const best_selection& s = selections.front();
  if (s.wide_) {
    if (s.similarity_) {
      selection_scan::avx2<true>(selections, distances, stride, n, first_position);
    } else {
      selection_scan::avx2<false>(selections, distances, stride, n, first_position);
    }
  } else if (s.similarity_) {
    selection_scan::baseline<true>(selections, distances, stride, n, first_position);
  } else {
    selection_scan::baseline<false>(selections, distances, stride, n, first_position);
  }
}

std::size_t best_selection::finish(comparison* ranked) {
  const std::size_t count = std::min(count_, held_);
  const auto first = candidates_.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(count);
  if (heap_) {
    std::sort_heap(first, last);
  } else {
    if (held_ > count) std::nth_element(first, last, first + static_cast<std::ptrdiff_t>(held_));
    std::sort(first, last);
  }
  for (std::size_t r = 0; r < count; ++r) ranked[r] = comparison{candidates_[r].position, candidates_[r].distance};
  return count;
}

}  // namespace turvek
