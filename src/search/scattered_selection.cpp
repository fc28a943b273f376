#include "common/exact_arithmetic.h"

#include "search/scattered_selection.h"

#include <algorithm>

namespace turvek {
namespace {

template <bool Similarity>
bool ranks_first(const comparison& a, const comparison& b) {
  return ranks_before(a.distance, static_cast<std::size_t>(a.modern_position), b.distance,
                      static_cast<std::size_t>(b.modern_position), Similarity);
}

}  // namespace

// A heap with the worst held distance on top. Once it is full, a distance
// enters only when it ranks before that one. Most do not, so a stretch of
// distances that all lose at once, on the doubles, is passed over in a few
// vector compares; the others are weighed one by one, the total order
// settling ties and not-a-number.
template <bool Similarity>
void scattered_selection::feed_in(const double* distances, std::size_t n, std::int32_t first_position) {
  const auto before = ranks_first<Similarity>;
  std::size_t i = 0;
  for (; i < n && held_ < count_; ++i) {
    room_[held_++] = comparison{first_position + static_cast<std::int32_t>(i), distances[i]};
    std::push_heap(room_, room_ + held_, before);
  }
  constexpr std::size_t stretch = 8;
  while (i < n) {
    const double bound = room_[0].distance;
    if (i + stretch <= n) {
      bool any = false;
      for (std::size_t k = 0; k < stretch; ++k) {
        const double d = distances[i + k];
        any |= !(Similarity ? d < bound : d > bound);
      }
      if (!any) {
        i += stretch;
        continue;
      }
    }
    for (const std::size_t end = std::min(n, i + stretch); i < end; ++i) {
      const double d = distances[i];
      const comparison& worst = room_[0];
      if (Similarity ? d < worst.distance : d > worst.distance) continue;
      const comparison entry{first_position + static_cast<std::int32_t>(i), d};
      if (!(Similarity ? d > worst.distance : d < worst.distance) && !before(entry, worst)) continue;
      std::pop_heap(room_, room_ + count_, before);
      room_[count_ - 1] = entry;
      std::push_heap(room_, room_ + count_, before);
    }
  }
}

void scattered_selection::feed(const double* distances, std::size_t n, std::int32_t first_position) {
  if (count_ == 0) return;
  if (similarity_) {
    feed_in<true>(distances, n, first_position);
  } else {
    feed_in<false>(distances, n, first_position);
  }
}

std::size_t scattered_selection::finish() {
  if (similarity_) {
    std::sort_heap(room_, room_ + held_, ranks_first<true>);
  } else {
    std::sort_heap(room_, room_ + held_, ranks_first<false>);
  }
  return held_;
}

}  // namespace turvek
