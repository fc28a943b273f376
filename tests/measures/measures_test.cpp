#include "measures/measures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace turvek {
namespace {

constexpr double M = missing_value;
const double nan_value = std::numeric_limits<double>::quiet_NaN();

sample make_sample(std::vector<double> values) {
  sample s;
  s.values = std::move(values);
  return s;
}

// Pairs position i of both samples, for every i, then the end pair.
match_table identity_table(std::size_t count) {
  match_table table;
  for (std::size_t i = 0; i < count; ++i) table.push_back({static_cast<int>(i), static_cast<int>(i)});
  table.push_back({-1, -1});
  return table;
}

double measure_of(measure_function measure, std::vector<double> x, std::vector<double> y) {
  sample fossil = make_sample(std::move(x));
  sample modern = make_sample(std::move(y));
  return measure(fossil, modern, identity_table(fossil.values.size()));
}

struct measure_case {
  const char* name;
  measure_function measure;
  double expected;
};

// x = (1, 4, 0, missing, 5, 9) and y = (4, 0, 0, 2, missing, 1): four pairs
// take part, (1, 4), (4, 0), (0, 0) and (9, 1); sorensen also counts the two
// with a missing value, as c and as b.
TEST(Measures, HandComputedValuesWithMissingValuesAndZeros) {
  const std::vector<double> x = {1, 4, 0, M, 5, 9};
  const std::vector<double> y = {4, 0, 0, 2, M, 1};
  const measure_case cases[] = {
      {"manhattan", manhattan, 3 + 4 + 0 + 8},
      {"euclidean", euclidean, std::sqrt(89.0)},
      {"squared_euclidean", squared_euclidean, 9 + 16 + 0 + 64},
      {"canberra", canberra, 0.6 + 1.0 + 0.8},  // (0, 0) adds nothing
      {"squared_chord", squared_chord, 1 + 4 + 0 + 4},
      {"squared_chisquared", squared_chisquared, 1.8 + 4.0 + 6.4},
      {"jaccard", jaccard, 2.0 / 3.0},  // a 2, b 1, c 0
      {"bob", bob, 2.0 / 3.0},
      {"sorensen", sorensen, 4.0 / 7.0},  // a 2, b 2, c 1
      {"simple_matching", simple_matching, 3.0 / 4.0},  // d 1
      {"dot_product", dot_product, 4 + 0 + 0 + 9},
      // Sx 14, Sy 5, Sxx 98, Syy 17, Sxy 13 over n = 4.
      {"correlation", correlation, (13 - 14.0 * 5 / 4) / std::sqrt((98 - 14.0 * 14 / 4) * (17 - 5.0 * 5 / 4))},
  };
  for (const measure_case& c : cases) EXPECT_DOUBLE_EQ(measure_of(c.measure, x, y), c.expected) << c.name;
}

TEST(Measures, NoPairTakingPartGivesZero) {
  const std::vector<std::vector<double>> fossils = {{}, {M, 3, M}};
  const std::vector<std::vector<double>> moderns = {{}, {2, M, M}};
  for (std::size_t k = 0; k < fossils.size(); ++k) {
    for (const measure_descriptor& entry : measure_catalogue()) {
      EXPECT_EQ(measure_of(entry.reference, fossils[k], moderns[k]), 0.0) << entry.name << " case " << k;
    }
  }
}

TEST(Measures, IdenticalSamples) {
  const std::vector<double> x = {0.5, 3, 12, 7};
  for (measure_function m : {manhattan, euclidean, squared_euclidean, squared_chord, canberra, squared_chisquared}) {
    EXPECT_EQ(measure_of(m, x, x), 0.0);
  }
  for (measure_function m : {jaccard, bob, sorensen, simple_matching}) EXPECT_EQ(measure_of(m, x, x), 1.0);
  EXPECT_NEAR(measure_of(correlation, x, x), 1.0, 1e-15);
}

TEST(Measures, CorrelationGuards) {
  EXPECT_EQ(measure_of(correlation, {0, 0, 0}, {1, 2, 3}), 0.0);  // fossil without spread
  EXPECT_EQ(measure_of(correlation, {2, 2, 2}, {1, 2, 3}), 0.0);
  EXPECT_EQ(measure_of(correlation, {1, 2, 3}, {5, 5, 5}), 0.0);  // modern without spread
  EXPECT_EQ(measure_of(correlation, {1, nan_value, 3}, {1, 2, 3}), 0.0);
  EXPECT_DOUBLE_EQ(measure_of(correlation, {1, 2, 3}, {6, 4, 2}), -1.0);
}

TEST(Measures, PresenceCountsOfTheEdgeCases) {
  // (5, missing) takes no part in jaccard; sorensen counts it as b.
  EXPECT_EQ(measure_of(jaccard, {5, 0}, {M, 3}), 0.0);
  EXPECT_EQ(measure_of(sorensen, {5, 0}, {M, 3}), 0.0);
  EXPECT_EQ(measure_of(sorensen, {M, 2}, {M, 2}), 1.0);  // a missing pair adds nothing
  EXPECT_EQ(measure_of(bob, {2, 4, 0}, {0, 4, 0}), 0.5);
  EXPECT_DOUBLE_EQ(measure_of(simple_matching, {2, 4, 0}, {0, 4, 0}), 2.0 / 3.0);
  // bob counts the fossil side's present variables only.
  EXPECT_EQ(measure_of(bob, {0, 4, 0}, {2, 4, 0}), 1.0);
  // Nothing present at all: zero denominators give 0.
  EXPECT_EQ(measure_of(jaccard, {0, 0}, {0, 0}), 0.0);
  EXPECT_EQ(measure_of(bob, {0, 0}, {3, 0}), 0.0);
  EXPECT_EQ(measure_of(sorensen, {0, M}, {M, 0}), 0.0);
  EXPECT_EQ(measure_of(simple_matching, {M}, {1}), 0.0);
  // A value that is not a number is not missing, and it is not 0.
  EXPECT_EQ(measure_of(jaccard, {nan_value}, {1}), 1.0);
}

TEST(Measures, ZeroSumsAndNegativeValues) {
  // x + y == 0 adds nothing, for double zeros and for opposite values alike.
  EXPECT_EQ(measure_of(canberra, {0, -1, 3}, {0, 1, 1}), 0.5);
  EXPECT_EQ(measure_of(squared_chisquared, {0, -1, 3}, {0, 1, 1}), 1.0);
  // The signed square root: sqrt(-4) counts as -2.
  EXPECT_EQ(measure_of(squared_chord, {-4, 9}, {4, 1}), 16.0 + 4.0);
  EXPECT_EQ(measure_of(manhattan, {-2}, {3}), 5.0);
  EXPECT_EQ(measure_of(dot_product, {-2, 0.5}, {3, 4}), -4.0);
  EXPECT_TRUE(std::isnan(measure_of(manhattan, {1, nan_value}, {1, 2})));
}

TEST(Measures, WalkFollowsTheTableAndStopsAtTheEndPair) {
  sample fossil = make_sample({10, 1, 2});
  sample modern = make_sample({2, 100});
  // Fossil variable 2 is modern variable 0; the pair after the end is never read.
  const match_table table = {{2, 0}, {-1, -1}, {0, 1}};
  EXPECT_EQ(manhattan(fossil, modern, table), 0.0);
  EXPECT_EQ(dot_product(fossil, modern, table), 4.0);
  EXPECT_EQ(manhattan(fossil, modern, {{-1, -1}}), 0.0);
}

// The measures recomputed with the textbook formulas over the pairs that
// take part, on data with zeros and missing values in both samples.
TEST(Measures, AgreeWithAStraightforwardComputationOnRandomData) {
  std::mt19937 generator(20050420);
  std::uniform_real_distribution<double> percentage(0.0, 60.0);
  std::uniform_int_distribution<int> kind(0, 9);
  auto draw = [&] {
    int k = kind(generator);
    return k < 3 ? 0.0 : k == 3 ? M : percentage(generator);
  };
  const std::size_t count = 200;
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<double> x(count), y(count);
    for (std::size_t i = 0; i < count; ++i) {
      x[i] = draw();
      y[i] = draw();
    }
    std::vector<double> xs, ys;  // the complete pairs
    double a = 0, b = 0, c = 0, d = 0, sa = 0, sb = 0, sc = 0;
    for (std::size_t i = 0; i < count; ++i) {
      bool xp = x[i] != M && x[i] != 0, yp = y[i] != M && y[i] != 0;
      sa += xp && yp;
      sb += xp && !yp;
      sc += !xp && yp;
      if (x[i] == M || y[i] == M) continue;
      xs.push_back(x[i]);
      ys.push_back(y[i]);
      a += xp && yp;
      b += xp && !yp;
      c += !xp && yp;
      d += !xp && !yp;
    }
    double l1 = 0, l2 = 0, canb = 0, chord = 0, chi = 0, dot = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      double u = xs[i], v = ys[i];
      l1 += std::abs(u - v);
      l2 += std::pow(u - v, 2);
      if (u + v > 0) {
        canb += std::abs(u - v) / (u + v);
        chi += std::pow(u - v, 2) / (u + v);
      }
      chord += std::pow(std::sqrt(u) - std::sqrt(v), 2);
      dot += u * v;
    }
    double n = static_cast<double>(xs.size()), mean_x = 0, mean_y = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      mean_x += xs[i] / n;
      mean_y += ys[i] / n;
    }
    double cov = 0, var_x = 0, var_y = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      cov += (xs[i] - mean_x) * (ys[i] - mean_y);
      var_x += std::pow(xs[i] - mean_x, 2);
      var_y += std::pow(ys[i] - mean_y, 2);
    }
    const measure_case cases[] = {
        {"manhattan", manhattan, l1},
        {"euclidean", euclidean, std::sqrt(l2)},
        {"squared_euclidean", squared_euclidean, l2},
        {"canberra", canberra, canb},
        {"squared_chord", squared_chord, chord},
        {"squared_chisquared", squared_chisquared, chi},
        {"jaccard", jaccard, a / (a + b + c)},
        {"bob", bob, a / (a + b)},
        {"sorensen", sorensen, 2 * sa / (2 * sa + sb + sc)},
        {"simple_matching", simple_matching, (a + d) / n},
        {"dot_product", dot_product, dot},
        {"correlation", correlation, cov / std::sqrt(var_x * var_y)},
    };
    for (const measure_case& mc : cases) {
      double value = measure_of(mc.measure, x, y);
      EXPECT_NEAR(value, mc.expected, 1e-9 * std::max(1.0, std::abs(mc.expected))) << mc.name << " trial " << trial;
    }
  }
}

// The passes over pairs of modern samples measure each unordered pair once,
// which is right only where the measure gives the same double either way
// round: every row that does not say its pairs are ordered. Not-a-number
// counts as one value, as everywhere that distances are ranked.
TEST(Measures, UnorderedRowsGiveTheSameDoubleEitherWayRound) {
  const double infinity = std::numeric_limits<double>::infinity();
  // Zeros of both signs, ties, negatives, a subnormal, squares and sums
  // that overflow, infinities and not-a-number of both signs.
  const double values[] = {0.0, -0.0, M,     1.0,       2.5,       -3.0,      1e-310,     1e200,
                           -1e200, 1e308, 0.1, infinity, -infinity, nan_value, -nan_value, 7.0};
  auto same_bits = [](double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  // Two data bases of 6 and 5 variables, and the table the other way round.
  const match_table table = {{0, 1}, {2, 2}, {3, 3}, {5, 4}, {-1, -1}};
  const match_table swapped = {{1, 0}, {2, 2}, {3, 3}, {4, 5}, {-1, -1}};
  std::mt19937_64 random(3);
  std::vector<int> differing(measure_catalogue().size(), 0);
  for (int trial = 0; trial < 20000; ++trial) {
    sample x = make_sample(std::vector<double>(6));
    sample y = make_sample(std::vector<double>(5));
    for (double& v : x.values) v = values[random() % std::size(values)];
    for (double& v : y.values) v = values[random() % std::size(values)];
    for (const measure_descriptor& entry : measure_catalogue()) {
      const double forth = entry.reference(x, y, table);
      const double back = entry.reference(y, x, swapped);
      if (!same_bits(forth, back)) ++differing[static_cast<std::size_t>(entry.kind)];
    }
  }
  for (const measure_descriptor& entry : measure_catalogue()) {
    EXPECT_EQ(differing[static_cast<std::size_t>(entry.kind)] > 0, entry.ordered_pairs) << entry.name;
  }
}

TEST(MeasureCatalogue, RowsInLookupOrder) {
  const std::vector<std::pair<std::string, bool>> rows = {
      {"manhattan", false},     {"euclidean", false},       {"squared_euclidean", false}, {"canberra", false},
      {"squared_chord", false}, {"squared_chisquared", false}, {"jaccard", true},         {"bob", true},
      {"sorensen", true},       {"simple_matching", true},  {"dot_product", true},        {"correlation", true},
  };
  const std::vector<measure_descriptor>& catalogue = measure_catalogue();
  ASSERT_EQ(catalogue.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(catalogue[i].name, rows[i].first);
    EXPECT_EQ(catalogue[i].similarity, rows[i].second) << rows[i].first;
    EXPECT_EQ(static_cast<std::size_t>(catalogue[i].kind), i) << rows[i].first;
    EXPECT_EQ(catalogue[i].ordered_pairs, rows[i].first == "bob") << rows[i].first;
    EXPECT_EQ(find_measure(rows[i].first), &catalogue[i]);
  }
}

TEST(MeasureCatalogue, LookupTakesTheFirstRowTheNameBegins) {
  const std::pair<const char*, measure_function> found[] = {
      {"Manhattan", manhattan}, {"squared", squared_euclidean}, {"s", squared_euclidean},
      {"c", canberra},          {"co", correlation},            {"e", euclidean},
      {"SQUARED_CH", squared_chord}, {"squared_chi", squared_chisquared}, {"SIM", simple_matching},
  };
  for (const auto& [name, measure] : found) EXPECT_EQ(find_measure(name)->reference, measure) << name;
  EXPECT_TRUE(find_measure("co")->similarity);
  EXPECT_TRUE(find_measure("Bob")->similarity);
  EXPECT_FALSE(find_measure("squared")->similarity);
  for (const char* name : {"", "manhattans", "chord", "x"}) EXPECT_EQ(find_measure(name), nullptr) << name;
}

}  // namespace
}  // namespace turvek
