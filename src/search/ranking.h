// One element of a fossil sample's ranking, and the order of every ranking.
#pragma once

#include <cmath>
#include <cstddef>

#include "database/data_base.h"

namespace turvek {

struct comparison {
  const sample* modern_sample;
  double distance;
};

// The total order of every ranking: numbers by the measure's direction
// (ascending, or descending for a similarity), then every not-a-number,
// equal distances by position. The comparators alone are no strict weak
// order once a distance is not a number.
inline bool ranks_before(double x, std::size_t i, double y, std::size_t j, bool similarity) {
  const bool x_nan = std::isnan(x);
  const bool y_nan = std::isnan(y);
  if (x_nan != y_nan) return y_nan;
  if (!x_nan && x != y) return similarity ? x > y : x < y;
  return i < j;
}

// -1, 0, +1 as the first distance is less than, neither, greater than the
// second (reversed for compare_descending); not-a-number compares equal.
int compare_ascending(const comparison& a, const comparison& b);
int compare_descending(const comparison& a, const comparison& b);

}  // namespace turvek
