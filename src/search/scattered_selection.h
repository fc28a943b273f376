// The best of one sample's distances when they come in pieces in any order
// of position, as the tiles of a pass over pairs of samples bring them: a
// bounded heap in room that the caller holds, count elements per sample, so
// that every sample of a large set can be ranked at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/ranking.h"

namespace turvek {

class scattered_selection {
 public:
  // room: count elements; held: how many of them are taken, 0 at first.
  scattered_selection(comparison* room, std::size_t count, std::uint32_t& held, bool similarity)
      : room_(room), count_(count), held_(held), similarity_(similarity) {}

  // The distances of positions [first_position, first_position + n).
  void feed(const double* distances, std::size_t n, std::int32_t first_position);

  // The count best of all fed (all of them when fewer were) in the total
  // order of every ranking (ranking.h), at the start of room; returns how
  // many. Nothing may be fed after.
  std::size_t finish();

 private:
  template <bool Similarity>
  void feed_in(const double* distances, std::size_t n, std::int32_t first_position);

  comparison* room_;
  std::size_t count_;
  std::uint32_t& held_;
  bool similarity_;
};

}  // namespace turvek
