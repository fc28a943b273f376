#include "analogs/modern_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>

#include "analogs/evaluation.h"
#include "analogs/threshold.h"
#include "data_base_builder.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::make_base;
using testing::sample_spec;

bool same_bits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Values as rule files and odd data leave them: zeros of both signs, missing
// values, negatives, ties, and now and then an infinity or not-a-number.
std::vector<sample_spec> random_samples(std::mt19937_64& random, const char* prefix, int count, int variables) {
  const double special[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
  std::uniform_int_distribution<int> kind(0, 199);
  std::uniform_real_distribution<double> value(-2.0, 40.0);
  std::vector<sample_spec> samples;
  for (int i = 0; i < count; ++i) {
    sample_spec drawn{std::string(prefix) + std::to_string(i), {}};
    for (int v = 0; v < variables; ++v) {
      const int k = kind(random);
      double x = value(random);
      if (k < 60) x = 0.0;
      else if (k < 70) x = -0.0;
      else if (k < 90) x = missing_value;
      else if (k < 110) x = 2.0;
      else if (k < 114) x = special[k - 110];
      drawn.values.push_back(x);
    }
    samples.push_back(std::move(drawn));
  }
  return samples;
}

// Three modern data bases that share some of their variables, of sizes that
// end inside a group of kernel lanes.
testing::run_spec three_bases() {
  std::mt19937_64 random(4242);
  testing::run_spec settings;
  settings.modern_bases.push_back(make_base("a.txt", {"p", "q", "r", "s", "t"}, random_samples(random, "A", 150, 5)));
  settings.modern_bases.push_back(make_base("b.txt", {"q", "r", "s", "u"}, random_samples(random, "B", 90, 4)));
  settings.modern_bases.push_back(make_base("c.txt", {"p", "s", "t", "u"}, random_samples(random, "C", 37, 4)));
  return settings;
}

// The tiles hold every pair the measure needs once, each distance the
// reference measure's bit for bit, whatever the number of threads; and
// every measure but bob gives the same double either way round, which lets
// the tiles hold each unordered pair once.
TEST(ModernPairs, TilesHoldEveryPairOnceAsTheReferenceMeasureGivesIt) {
  const testing::run_spec settings = three_bases();
  worker_pool every_thread(hardware_threads());
  for (const measure_descriptor& entry : measure_catalogue()) {
    SCOPED_TRACE(entry.name);
    const loaded_run run = settings.run(entry);
    std::unique_ptr<modern_set> set;
    testing::output_of([&] { set = std::make_unique<modern_set>(run); });
    const std::size_t n = set->size();
    ASSERT_EQ(n, 277u);
    std::vector<double> reference(n * n);
    for (std::size_t r = 0; r < n; ++r)
      for (std::size_t c = 0; c < n; ++c) reference[r * n + c] = set->distance(r, c);
    int asymmetric = 0;
    for (std::size_t r = 0; r < n; ++r)
      for (std::size_t c = r + 1; c < n; ++c) asymmetric += !same_bits(reference[r * n + c], reference[c * n + r]);
    EXPECT_EQ(asymmetric > 0, entry.ordered_pairs);
    for (worker_pool* pool : {&testing::pool_of(1), &testing::pool_of(2), &testing::pool_of(7), &every_thread}) {
      std::vector<int> seen(n * n, 0);
      int mismatches = 0;
      std::mutex guard;
      for_each_modern_tile(*set, *pool, [&](int, const modern_tile& tile) {
        const std::lock_guard lock(guard);
        for (std::size_t r = tile.first_row; r < tile.first_row + tile.rows; ++r) {
          for (std::size_t c = tile.first_column; c < tile.first_column + tile.columns; ++c) {
            if (c == r || (c < r && !entry.ordered_pairs)) continue;
            ++seen[r * n + c];
            if (!same_bits(tile.at(r, c), reference[r * n + c]) && ++mismatches <= 3) {
              ADD_FAILURE() << "row " << r << " column " << c << ": " << tile.at(r, c) << " against "
                            << reference[r * n + c] << ", " << pool->size() << " threads";
            }
          }
        }
      });
      EXPECT_EQ(mismatches, 0);
      for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
          const bool wanted = c > r || (c < r && entry.ordered_pairs);
          ASSERT_EQ(seen[r * n + c], wanted ? 1 : 0) << "row " << r << " column " << c << ", " << pool->size()
                                                      << " threads";
        }
      }
    }
  }
}

// The leave-one-out rankings that the tiles feed in pieces, each unordered
// pair to both of its samples, are those of whole rows of reference
// distances ranked one after the other; and the threshold is the same.
TEST(ModernPairs, RankingsFromTilesAreThoseOfWholeRows) {
  const testing::run_spec settings = three_bases();
  worker_pool every_thread(hardware_threads());
  for (const measure_descriptor& entry : measure_catalogue()) {
    SCOPED_TRACE(entry.name);
    const loaded_run run = settings.run(entry);
    std::unique_ptr<modern_set> set;
    testing::output_of([&] { set = std::make_unique<modern_set>(run); });
    const std::size_t n = set->size();
    for (int closest : {4, 1000}) {
      leave_one_out expected(n, closest, entry.similarity, 1);
      std::vector<double> row(n);
      for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) row[c] = set->distance(r, c);
        expected.rank_row(0, r, row);
      }
      const double threshold = find_threshold(*set, 0.05, testing::pool_of(1), nullptr).value;
      for (worker_pool* pool : {&testing::pool_of(1), &testing::pool_of(2), &testing::pool_of(7), &every_thread}) {
        leave_one_out ranked(n, closest, entry.similarity, pool->size());
        EXPECT_TRUE(same_bits(find_threshold(*set, 0.05, *pool, &ranked).value, threshold));
        ASSERT_EQ(ranked.depth(), expected.depth());
        int mismatches = 0;
        for (std::size_t r = 0; r < n; ++r) {
          for (std::size_t k = 0; k < ranked.depth(); ++k) {
            const comparison& got = ranked.ranking(r)[k];
            const comparison& want = expected.ranking(r)[k];
            if ((got.modern_position != want.modern_position || !same_bits(got.distance, want.distance)) &&
                ++mismatches <= 3) {
              ADD_FAILURE() << "row " << r << " rank " << k << ": " << got.modern_position << " at " << got.distance
                            << " against " << want.modern_position << " at " << want.distance << ", "
                            << pool->size() << " threads";
            }
          }
        }
        EXPECT_EQ(mismatches, 0) << "closest " << closest;
      }
    }
  }
}

// The pairs that bracket the threshold are drawn the same way on every run,
// one by one or in clusters of a sample and a group of lanes, each distance
// the reference measure's, whatever the number of threads.
TEST(ModernPairs, SampledPairsAreTheSameEveryTime) {
  const testing::run_spec settings = three_bases();
  for (measure_function measure : {squared_chord, bob}) {
    const loaded_run run = settings.run(measure);
    std::unique_ptr<modern_set> set;
    testing::output_of([&] { set = std::make_unique<modern_set>(run); });
    const std::size_t clusters = 3000;
    const std::vector<double> once = sample_pair_distances(*set, clusters, true, testing::pool_of(1));
    ASSERT_EQ(once.size(), clusters * group_lanes);
    const std::vector<double> again = sample_pair_distances(*set, clusters, true, testing::pool_of(7));
    const std::vector<double> single = sample_pair_distances(*set, clusters, false, testing::pool_of(2));
    ASSERT_EQ(single.size(), clusters);
    std::mt19937_64 random(20050420);
    std::uniform_int_distribution<std::size_t> first(0, set->size() - 1), second(0, set->size() - 2);
    for (std::size_t k = 0; k < clusters; ++k) {
      std::size_t i = first(random), j = second(random);
      if (j >= i) ++j;
      if (measure != bob && i > j) std::swap(i, j);
      const std::size_t start = run.modern_base_start(run.modern_base_of(j));
      const std::size_t end = start + run.modern_bases()[run.modern_base_of(j)]->samples.size();
      const std::size_t group = start + (j - start) / group_lanes * group_lanes;
      ASSERT_TRUE(same_bits(single[k], set->distance(i, j))) << k;
      for (std::size_t l = 0; l < group_lanes; ++l) {
        const std::size_t other = group + l;
        const double got = once[k * group_lanes + l];
        ASSERT_TRUE(same_bits(got, again[k * group_lanes + l])) << k << " " << l;
        if (other == i || other >= end) {
          ASSERT_TRUE(std::isnan(got)) << k << " " << l;
        } else {
          ASSERT_TRUE(same_bits(got, set->distance(i, other))) << k << " " << l;
        }
      }
    }
  }
}

}  // namespace
}  // namespace turvek
