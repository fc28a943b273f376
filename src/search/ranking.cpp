#include "search/ranking.h"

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

}  // namespace turvek
