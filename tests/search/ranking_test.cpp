/*
 * Checks how distances are ordered and how the closest few are picked from a row of them. The
 * comparators order numbers, order_key turns a distance into an integer that sorts the same way,
 * and both selections are compared with the full sort in sorted_positions. best_selection is
 * started, fed pieces in order of position and finished into the caller's array, while
 * scattered_selection takes pieces in any order and ranks inside the caller's array. Selected
 * distances are compared by their bits, so the sign of a zero counts.
 */
#include "search/ranking.h"
#include "search/scattered_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "test_support.h"

namespace turvek {
namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

using testing::same_bits;

TEST(Comparators, ReturnValues) {
  const comparison one{0, 1.0}, two{1, 2.0}, other_one{2, 1.0}, nan{3, nan_value};
  EXPECT_EQ(compare_ascending(one, two), -1);
  EXPECT_EQ(compare_ascending(two, one), 1);
  EXPECT_EQ(compare_ascending(one, other_one), 0);
  // A comparison with not-a-number gives 0, just as a tie does, so the comparators alone cannot
  // put such distances last.
  EXPECT_EQ(compare_ascending(nan, one), 0);
  EXPECT_EQ(compare_descending(one, two), 1);
  EXPECT_EQ(compare_descending(two, one), -1);
  EXPECT_EQ(compare_descending(one, other_one), 0);
  EXPECT_EQ(compare_descending(one, nan), 0);
}

// The order key is the comparators' order on numbers, in both directions,
// with every not-a-number after every number.
TEST(OrderKey, AgreesWithTheComparators) {
  // 1e-320 lies below the normal range of a double; if it were flushed to zero it would tie with
  // the zeros and fail here.
  const double values[] = {-infinity, -1e300, -2.5, -1e-320, -0.0, 0.0, 1e-320, 0.5, 3.0, 1e300, infinity,
                           nan_value, -nan_value};
  for (double x : values) {
    for (double y : values) {
      const comparison a{0, x}, b{1, y};
      for (bool similarity : {false, true}) {
        const std::uint64_t kx = order_key(x, similarity), ky = order_key(y, similarity);
        if (std::isnan(x) || std::isnan(y)) {
          // The comparators give 0 here, so the key is checked by itself: it is smaller only when
          // x is a number and y is not, and of two not-a-numbers neither comes first.
          EXPECT_EQ(kx < ky, !std::isnan(x)) << x << " " << y;
          continue;
        }
        const int order = similarity ? compare_descending(a, b) : compare_ascending(a, b);
        EXPECT_EQ(kx < ky, order < 0) << x << " " << y << " similarity " << similarity;
        // -0.0 and 0.0 compare equal and so must share one key.
        EXPECT_EQ(kx == ky, order == 0) << x << " " << y << " similarity " << similarity;
      }
    }
  }
}

// The selection against a full sort in the ranking's total order.
std::vector<std::int32_t> sorted_positions(const std::vector<double>& distances, bool similarity) {
  std::vector<std::int32_t> order(distances.size());
  std::iota(order.begin(), order.end(), 0);
  // Stability keeps equal distances in order of position, since the predicate looks only at the
  // values.
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    double x = distances[a], y = distances[b];
    // A plain < is false both ways for not-a-number, which would make it tie with every number and
    // break the strict weak ordering the sort requires.
    if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
    return similarity ? x > y : x < y;
  });
  return order;
}

// Both instruction sets' scans, whatever this machine would choose; pieces
// of random length start and end blocks of the scan anywhere.
TEST(BestSelection, TotalOrderWithTiesSignedZerosAndNotANumber) {
  std::mt19937_64 random(99);
  // Ten values for up to 5000 distances make ties frequent at the cut.
  const double choices[] = {0.0, -0.0, 1.0, 2.0, -1.0, nan_value, -nan_value, infinity, -infinity, 0.5};
  std::vector<instruction_set> sets = {instruction_set::baseline};
  if (best_instruction_set() == instruction_set::avx2) sets.push_back(instruction_set::avx2);
  for (std::size_t total : {1, 2, 10, 300, 5000}) {
    std::vector<double> distances(total);
    for (double& d : distances) d = choices[random() % 10];
    // Where AVX2 is not available, front and back are the same set.
    for (auto [similarity, set] : std::vector<std::pair<bool, instruction_set>>{
             {false, sets.front()}, {true, sets.front()}, {false, sets.back()}, {true, sets.back()}}) {
      const std::vector<std::int32_t> expected = sorted_positions(distances, similarity);
      for (std::size_t count : {std::size_t{1}, std::size_t{3}, total / 2, total, total + 4}) {
        // total / 2 is 0 for a single distance.
        if (count == 0) continue;
        best_selection selection(count, similarity, set);
        std::vector<comparison> best(count);
        // Twice, fed in pieces of random length the second time.
        for (int pass = 0; pass < 2; ++pass) {
          // The second pass reuses the selection, so start has to clear what the first one left
          // behind.
          selection.start();
          for (std::size_t at = 0; at < total;) {
            std::size_t piece = pass == 0 ? total : std::min(total - at, 1 + random() % 40);
            selection.feed(distances.data() + at, piece, static_cast<std::int32_t>(at));
            at += piece;
          }
          const std::size_t got = selection.finish(best.data());
          ASSERT_EQ(got, std::min(count, total));
          for (std::size_t r = 0; r < got; ++r) {
            EXPECT_EQ(best[r].modern_position, expected[r]) << "total " << total << " count " << count << " similarity "
                                                            << similarity << " set " << static_cast<int>(set)
                                                            << " rank " << r;
            // Zeros of either sign rank as ties, so a zero returned with the wrong sign would pass
            // the position check and fail only here.
            EXPECT_TRUE(same_bits(best[r].distance, distances[static_cast<std::size_t>(best[r].modern_position)]));
          }
        }
      }
    }
  }
}

// Pieces in any order of position, as the tiles of a pass over pairs bring
// them, give the same ranking as the whole row in order.
TEST(ScatteredSelection, PiecesInAnyOrderRankAsTheWholeRow) {
  std::mt19937_64 random(17);
  const double choices[] = {0.0, -0.0, 1.0, 2.0, -1.0, nan_value, -nan_value, infinity, -infinity, 0.5};
  for (std::size_t total : {1, 2, 10, 300, 5000}) {
    std::vector<double> distances(total);
    for (double& d : distances) d = choices[random() % 10];
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    for (std::size_t at = 0; at < total;) {
      const std::size_t piece = std::min(total - at, 1 + random() % 40);
      // Each piece carries its start, so positions in the row survive the shuffle.
      pieces.push_back({at, piece});
      at += piece;
    }
    std::shuffle(pieces.begin(), pieces.end(), random);
    for (bool similarity : {false, true}) {
      const std::vector<std::int32_t> expected = sorted_positions(distances, similarity);
      for (std::size_t count : {std::size_t{1}, std::size_t{3}, total / 2, total, total + 4}) {
        if (count == 0) continue;
        std::vector<comparison> room(count);
        // The selection works in memory of the caller: room has space for count entries, and held
        // starts at 0.
        std::uint32_t held = 0;
        scattered_selection selection(room.data(), count, held, similarity);
        for (const auto& [at, piece] : pieces) {
          selection.feed(distances.data() + at, piece, static_cast<std::int32_t>(at));
        }
        const std::size_t got = selection.finish();
        ASSERT_EQ(got, std::min(count, total));
        for (std::size_t r = 0; r < got; ++r) {
          EXPECT_EQ(room[r].modern_position, expected[r])
              << "total " << total << " count " << count << " similarity " << similarity << " rank " << r;
          EXPECT_TRUE(same_bits(room[r].distance, distances[static_cast<std::size_t>(room[r].modern_position)]));
        }
      }
    }
  }
}

}  // namespace
}  // namespace turvek
