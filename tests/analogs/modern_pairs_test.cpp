#include "analogs/modern_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>

#include "analogs/cross_validation.h"
#include "analogs/evaluation.h"
#include "analogs/threshold.h"
#include "data_base_builder.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::make_base;
using testing::sample_entry;

bool same_bits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Values as rule files and odd data leave them: zeros of both signs, missing
// values, negatives, ties, and now and then an infinity or not-a-number.
std::vector<sample_entry> random_samples(std::mt19937_64& random, const char* prefix, int count, int variables) {
  const double special[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
  std::uniform_int_distribution<int> kind(0, 199);
  std::uniform_real_distribution<double> value(-2.0, 40.0);
  std::vector<sample_entry> samples;
  for (int i = 0; i < count; ++i) {
    sample_entry drawn{std::string(prefix) + std::to_string(i), {}};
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
testing::run_setup three_bases() {
  std::mt19937_64 random(4242);
  testing::run_setup settings;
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
  const testing::run_setup settings = three_bases();
  worker_pool every_thread(hardware_threads());
  for (const measure_descriptor& entry : measure_catalogue()) {
    SCOPED_TRACE(entry.name);
    const loaded_run run = settings.run(entry);
    std::unique_ptr<modern_set> set;
    testing::output_of([&] { set = std::make_unique<modern_set>(run, testing::pool_of(2)); });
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

// The rankings of whole rows of reference distances, ranked one after the
// other, and those that the tiles feed in pieces, each unordered pair to
// both of its samples, for every thread count: the same, and the threshold
// the same.
void expect_rankings_from_tiles(const modern_set& set, int closest, const modern_exclusions* exclusions,
                                std::size_t plain_depth, const std::vector<worker_pool*>& pools) {
  const std::size_t n = set.size();
  const bool similarity = set.run().similarity();
  leave_one_out expected(n, closest, similarity, 1, exclusions, plain_depth);
  std::vector<double> row(n);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) row[c] = set.distance(r, c);
    expected.rank_row(0, r, row);
  }
  const double threshold = find_threshold(set, 0.05, testing::pool_of(1), nullptr).value;
  for (worker_pool* pool : pools) {
    leave_one_out ranked(n, closest, similarity, pool->size(), exclusions, plain_depth);
    EXPECT_TRUE(same_bits(find_threshold(set, 0.05, *pool, &ranked).value, threshold));
    int mismatches = 0;
    auto compare = [&](std::span<const comparison> got, std::span<const comparison> want, std::size_t r,
                       const char* which) {
      ASSERT_EQ(got.size(), want.size()) << which << " row " << r;
      for (std::size_t k = 0; k < got.size(); ++k) {
        if ((got[k].modern_position != want[k].modern_position || !same_bits(got[k].distance, want[k].distance)) &&
            ++mismatches <= 3) {
          ADD_FAILURE() << which << " row " << r << " rank " << k << ": " << got[k].modern_position << " at "
                        << got[k].distance << " against " << want[k].modern_position << " at " << want[k].distance
                        << ", " << pool->size() << " threads, closest " << closest;
        }
      }
    };
    for (std::size_t r = 0; r < n; ++r) {
      compare(ranked.ranking(r), expected.ranking(r), r, "ranking");
      compare(ranked.plain_ranking(r), expected.plain_ranking(r), r, "plain ranking");
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(ModernPairs, RankingsFromTilesAreThoseOfWholeRows) {
  const testing::run_setup settings = three_bases();
  worker_pool every_thread(hardware_threads());
  for (const measure_descriptor& entry : measure_catalogue()) {
    SCOPED_TRACE(entry.name);
    const loaded_run run = settings.run(entry);
    std::unique_ptr<modern_set> set;
    testing::output_of([&] { set = std::make_unique<modern_set>(run, testing::pool_of(2)); });
    for (int closest : {4, 1000}) {
      expect_rankings_from_tiles(*set, closest, nullptr, 0,
                                 {&testing::pool_of(1), &testing::pool_of(2), &testing::pool_of(7), &every_thread});
    }
  }
}

// Under h-block and by site, with the plain rankings of the bootstrap
// beside: pieces of rows are left out as whole rows leave them out.
TEST(ModernPairs, RankingsUnderASchemeFromTilesAreThoseOfWholeRows) {
  testing::run_setup settings = three_bases();
  std::mt19937_64 random(77);
  std::uniform_real_distribution<double> degrees(-20, 20);
  for (const auto& base : settings.modern_bases) {
    base->meta_variable_names = {"Lat", "Lon", "Site"};
    int i = 0;
    for (sample& s : base->samples) {
      // Some samples without a place or a site, which the schemes cannot use.
      if (++i % 17 == 0) continue;
      s.meta_values = std::vector<meta_value>{std::to_string(degrees(random)), std::to_string(degrees(random)),
                                              "site " + std::to_string(random() % 40)};
    }
  }
  for (measure_function measure : {squared_chord, bob, jaccard}) {
    const loaded_run run = settings.run(measure);
    std::unique_ptr<modern_set> set;
    testing::output_of([&] { set = std::make_unique<modern_set>(run, testing::pool_of(2)); });
    for (const char* scheme : {"hblock:800", "group:Site"}) {
      SCOPED_TRACE(std::string(run.measure().name) + " " + scheme);
      std::optional<modern_exclusions> exclusions;
      testing::output_of([&] {
        exclusions.emplace(run, *parse_cross_validation(scheme), coordinate_names{"Lat", "Lon"});
      });
      // The scheme leaves out some samples entirely and some pairs, not all.
      std::size_t unusable = 0, left_out = 0;
      for (std::size_t r = 0; r < set->size(); ++r) {
        unusable += !exclusions->usable(r);
        for (std::size_t c = 0; c < set->size(); ++c) left_out += exclusions->usable(r) && exclusions->leaves_out(r, c);
      }
      EXPECT_GT(unusable, 0u);
      EXPECT_GT(left_out, 2 * set->size());
      EXPECT_LT(left_out, set->size() * set->size() / 2);
      expect_rankings_from_tiles(*set, 5, &*exclusions, 12, {&testing::pool_of(1), &testing::pool_of(7)});
    }
  }
}

// Two modern data bases in other units pair their samples wrongly in the
// threshold and the evaluation, fossil samples or none: said once a pair.
TEST(ModernPairs, ModernDataBasesInDifferentUnitsWarn) {
  testing::run_setup settings;
  settings.modern_bases.push_back(make_base("percent", {"a", "b"}, {{"p1", {40, 60}}, {"p2", {100, 0}}}));
  settings.modern_bases.push_back(make_base("proportions", {"a", "b"}, {{"q1", {0.25, 0.75}}}));
  settings.modern_bases.push_back(make_base("more", {"a", "b"}, {{"r1", {30, 70}}}));
  const std::string warning =
      "Warning: a typical sample of percent sums to 100, one of proportions to 1; are both in the same units?\n"
      "Warning: a typical sample of proportions sums to 1, one of more to 100; are both in the same units?\n";
  for (measure_function measure : {squared_chord, jaccard}) {
    const loaded_run run = settings.run(measure);
    EXPECT_EQ(testing::output_of([&] { modern_set set(run, testing::pool_of(2)); }),
              measure == jaccard ? "" : warning);
  }
}

// The pairs that bracket the threshold are drawn the same way on every run,
// one by one or in clusters of a sample and a group of lanes, each distance
// the reference measure's rounded to a float, whatever the number of threads.
TEST(ModernPairs, SampledPairsAreTheSameEveryTime) {
  const testing::run_setup settings = three_bases();
  for (measure_function measure : {squared_chord, bob}) {
    const loaded_run run = settings.run(measure);
    std::unique_ptr<modern_set> set;
    testing::output_of([&] { set = std::make_unique<modern_set>(run, testing::pool_of(2)); });
    const std::size_t clusters = 3000;
    const std::vector<float> once = sample_pair_distances(*set, clusters, true, testing::pool_of(1));
    ASSERT_EQ(once.size(), clusters * group_lanes);
    const std::vector<float> again = sample_pair_distances(*set, clusters, true, testing::pool_of(7));
    const std::vector<float> single = sample_pair_distances(*set, clusters, false, testing::pool_of(2));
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
      const auto rounded = [&](std::size_t a, std::size_t b) {
        return static_cast<double>(static_cast<float>(set->distance(a, b)));
      };
      ASSERT_TRUE(same_bits(single[k], rounded(i, j))) << k;
      for (std::size_t l = 0; l < group_lanes; ++l) {
        const std::size_t other = group + l;
        const float got = once[k * group_lanes + l];
        ASSERT_TRUE(same_bits(got, again[k * group_lanes + l])) << k << " " << l;
        if (other == i || other >= end) {
          ASSERT_TRUE(std::isnan(got)) << k << " " << l;
        } else {
          ASSERT_TRUE(same_bits(got, rounded(i, other))) << k << " " << l;
        }
      }
    }
  }
}

}  // namespace
}  // namespace turvek
