/*
 * Holds the quantile selection, the analog threshold and the leave-one-out evaluation against
 * slow, direct recomputations of the same figures. The helpers sort whole sets, measure pairs of
 * samples one by one and average the analogs' figures plainly, and the tests then compare the
 * results, exactly for quantiles and within small tolerances for evaluation rows. Random input
 * comes from generators with fixed seeds, so a failure repeats. Further tests with small inputs
 * worked out by hand cover the warnings about climate columns, sets too small to have a pair, and
 * the printed table.
 */
#include "analogs/evaluation.h"
#include "analogs/threshold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "data_base_builder.h"
#include "report/reconstruction.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::make_base;
using testing::output_of;

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// Type 7 by the book: sort everything, interpolate.
double sorted_quantile(std::vector<double> values, double q) {
  // A not-a-number has to go before the sort, because with it the plain less-than is no strict
  // weak order; it also must not count towards the quantile's position.
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
  if (values.empty()) return nan_value;
  std::sort(values.begin(), values.end());
  // The position among the sorted values, from 0 to size - 1. For {2, 1} and q = 0.25 it is 1 *
  // 0.25 = 0.25, which gives 1 + 0.25 * (2 - 1) = 1.25.
  const double h = static_cast<double>(values.size() - 1) * q;
  const std::size_t low = static_cast<std::size_t>(std::floor(h));
  // A whole position needs no neighbour. At q = 1 there is none, as low + 1 would be past the end,
  // and beside an infinite value the product 0 * infinity would be not-a-number.
  if (h == std::floor(h)) return values[low];
  return values[low] + (h - std::floor(h)) * (values[low + 1] - values[low]);
}

// Streams the values in pieces from the selection's workers in turn, pass
// after pass.
void run_passes(quantile_selection& selection, const std::vector<double>& values, int workers, std::size_t piece) {
  // The selection decides how many passes it needs, so the same values have to be streamed in full
  // each time.
  while (!selection.done()) {
    selection.begin_pass();
    for (std::size_t start = 0; start < values.size(); start += piece) {
      const std::size_t length = std::min(piece, values.size() - start);
      // With pieces of 7 and two workers, the pieces that start at 0, 7 and 14 go to workers 0, 1
      // and 0. The calls all come from this one thread; only the worker index changes.
      selection.add(static_cast<int>(start / piece % static_cast<std::size_t>(workers)),
                    std::span<const double>(values).subspan(start, length));
    }
    selection.end_pass();
  }
}

// Runs one selection over two workers in pieces of 7, so sets longer than that are split between
// them. When passes is given, it receives how many passes were taken.
double selected_quantile(const std::vector<double>& values, double q, std::size_t limit, int* passes = nullptr) {
  quantile_selection selection(q, 2, limit);
  run_passes(selection, values, 2, 7);
  if (passes != nullptr) *passes = selection.passes();
  return selection.value();
}

// The sets that the quantile tests share: values over about eight powers of ten, piles of ties,
// mixed signs with both zeros and infinities, near neighbours, and sets of two, one and no
// numbers.
std::vector<std::vector<double>> multisets() {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> spread, ties, signs, close;
  for (int i = 0; i < 1000; ++i) spread.push_back(unit(random) * std::pow(10.0, unit(random) * 8 - 4));
  for (int i = 0; i < 500; ++i) ties.push_back(std::floor(unit(random) * 4) / 3);  // piles of 0, 1/3, 2/3, 1
  for (int i = 0; i < 300; ++i) signs.push_back(unit(random) - 0.5);
  // The two not-a-numbers must not be counted: 304 numbers remain, so q = 0 gives -infinity and q
  // = 1 gives infinity.
  signs.insert(signs.end(), {0.0, -0.0, infinity, -infinity, nan_value, nan_value});
  // Neighbours in the last bits, so only the later passes tell them apart.
  for (int i = 0; i < 200; ++i) close.push_back(std::nextafter(1.0, 2.0) + static_cast<double>(i % 13) * 1e-15);
  // The last two sets hold no number at all, so their quantile is expected to be not-a-number.
  return {spread, ties, signs, close, {4.5}, {2.0, 1.0}, {}, {nan_value}};
}

TEST(QuantileSelection, AgreesWithAFullSort) {
  for (const std::vector<double>& values : multisets()) {
    for (double q : {0.0, 0.05, 0.25, 0.5, 0.95, 0.999, 1.0}) {
      const double expected = sorted_quantile(values, q);
      // Limits of 1 and 5 are far below the hundreds of values in the larger sets; the result may
      // not depend on the limit.
      for (std::size_t limit : {std::size_t{1}, std::size_t{5}, quantile_selection::default_collect_limit}) {
        const double found = selected_quantile(values, q, limit);
        // Not-a-number never equals itself, so this case cannot go through EXPECT_EQ.
        if (std::isnan(expected)) {
          EXPECT_TRUE(std::isnan(found)) << values.size() << " " << q;
        } else {
          // The comparison is exact, so the selection has to find the same two neighbours and
          // interpolate them to the same double as the full sort.
          EXPECT_EQ(found, expected) << values.size() << " values, q " << q << ", limit " << limit;
        }
      }
    }
  }
}

// A bracket from low to high collects the values inside it in the first
// pass; the quantile is the same whether it falls inside, outside, or the
// bracket holds more than the limit. The brackets' widths take from one
// byte (piles of the same few values) to all eight (from -inf to inf).
TEST(QuantileSelection, ABracketGivesTheSameQuantile) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> many;  // more than one look at the highest byte leaves
  // All of these lie between 1 and 1 + 7e-9, so they agree in their leading bits and differ only
  // further down.
  for (int i = 0; i < 300000; ++i) many.push_back(1 + unit(random) * 1e-9 * static_cast<double>(i % 7 + 1));
  std::vector<std::vector<double>> sets = multisets();
  sets.push_back(many);
  for (const std::vector<double>& values : sets) {
    for (double q : {0.0, 0.05, 0.5, 0.999, 1.0}) {
      const double expected = sorted_quantile(values, q);
      // Without a number there is nothing to build the brackets around.
      if (std::isnan(expected)) continue;
      // In turn: the quantile alone, one representable step to either side, a thousandth to either
      // side, everything, and a bracket that starts above a finite quantile and so misses it. For
      // an infinite quantile the third has a not-a-number as one end, from infinity - infinity,
      // and the answer must still be right.
      const double brackets[][2] = {{expected, expected},
                                    {std::nextafter(expected, -infinity), std::nextafter(expected, infinity)},
                                    {expected - std::abs(expected) * 1e-3, expected + std::abs(expected) * 1e-3},
                                    {-infinity, infinity},
                                    {expected + 1, expected + 2}};
      for (const auto& [low, high] : brackets) {
        for (std::size_t limit : {std::size_t{3}, quantile_selection::default_collect_limit}) {
          quantile_selection selection(q, 3, limit);
          selection.bracket(low, high);
          // Only the large set is longer than a piece of 5000: its 60 pieces go round the three
          // workers, while every other set goes whole to worker 0.
          run_passes(selection, values, 3, 5000);
          EXPECT_EQ(selection.value(), expected)
              << values.size() << " values, q " << q << ", bracket " << low << " to " << high << ", limit " << limit;
        }
      }
    }
  }
  // More values inside than the limit, but not more than the limit for
  // each worker: still one pass.
  quantile_selection selection(0.5, 3, many.size() / 2);
  // The bracket holds all 300000 values, twice the limit of 150000, but each of the three workers
  // gets only 20 pieces, or 100000 values.
  selection.bracket(0.5, 1.5);
  run_passes(selection, many, 3, 5000);
  EXPECT_EQ(selection.passes(), 1);
  EXPECT_EQ(selection.value(), sorted_quantile(many, 0.5));
}

TEST(QuantileSelection, PilesOfEqualValuesNeedNoExtraPass) {
  std::vector<double> values(10000, 0.25);
  values.push_back(3);
  int passes = 0;
  // The position is 10000 * 0.5 = 5000, well inside the 10000 copies of 0.25. A limit of 1 could
  // not hold the pile, yet one pass has to be enough.
  EXPECT_EQ(selected_quantile(values, 0.5, 1, &passes), 0.25);
  EXPECT_EQ(passes, 1);
  // Two values in one bucket: the first pass finds the bucket, a second
  // collects it.
  EXPECT_EQ(selected_quantile({1.0, 1.0 + 1.0 / 1024}, 0.5, 16, &passes), 1.0 + 1.0 / 2048);
  // The position is 0.5, so both values are needed, and the result is halfway: 1 + 0.5 / 1024. A
  // limit of 16 has room for both, but with no bracket the first pass does not yet collect them.
  EXPECT_EQ(passes, 2);
}

// Modern samples over a few variables, with missing values and zeros.
testing::run_setup random_modern_set(std::mt19937_64& random, int samples_a, int samples_b) {
  std::uniform_real_distribution<double> unit(0, 1);
  // Draws the values of one sample; count must equal the number of variable names of the data base
  // it goes into.
  auto values = [&](int count) {
    std::vector<double> v;
    for (int i = 0; i < count; ++i) {
      double x = unit(random);
      // One draw decides both kind and size: about one value in five is 0, one in twenty is
      // missing, and the rest are halves from 5 to 19.5. For example, 0.6 gives floor(24) / 2 =
      // 12. The coarse steps make equal values likely.
      v.push_back(x < 0.2 ? 0 : x < 0.25 ? missing_value : std::floor(x * 40) / 2);
    }
    return v;
  };
  std::vector<testing::sample_entry> a, b;
  for (int i = 0; i < samples_a; ++i) a.push_back({"a" + std::to_string(i), values(4)});
  for (int i = 0; i < samples_b; ++i) b.push_back({"b" + std::to_string(i), values(3)});
  testing::run_setup settings;
  // The two data bases share only q and s, at different positions, so a pair across them needs a
  // real match table. The names p, r and t have no partner and draw the warnings that the
  // threshold test expects.
  settings.modern_bases.push_back(make_base("a.txt", {"p", "q", "r", "s"}, a));
  settings.modern_bases.push_back(make_base("b.txt", {"q", "s", "t"}, b));
  return settings;
}

// Every distance of the pairs the threshold counts, from the measure itself.
std::vector<double> pair_distances(const testing::run_setup& settings, measure_function measure, bool ordered) {
  // Pointers into the data bases of settings, in data base order and then sample order; they hold
  // only while those sample vectors stay unchanged.
  std::vector<const sample*> all;
  for (const auto& base : settings.modern_bases) {
    for (const sample& s : base->samples) all.push_back(&s);
  }
  std::vector<double> distances;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // An ordered measure is taken in both directions, from i to j and from j to i; any other
    // counts each pair once. For 23 samples that is 506 or 253 distances.
    for (std::size_t j = ordered ? 0 : i + 1; j < all.size(); ++j) {
      if (i == j) continue;
      // A table is built anew for every pair, and its warnings about unmatched names would come
      // again each time, so they are captured and dropped.
      output_capture quiet;
      match_table table = build_match_table(*all[i]->owner, *all[j]->owner);
      distances.push_back(measure(*all[i], *all[j], table));
    }
  }
  return distances;
}

TEST(FindThreshold, IsTheQuantileOfAllModernPairs) {
  std::mt19937_64 random(11);
  testing::run_setup settings = random_modern_set(random, 14, 9);
  struct measure_case {
    measure_function measure;
    // The flag says that larger means closer. Of these, bob is the one measured in both directions
    // below.
    bool similarity;
  } cases[] = {{squared_chord, false}, {manhattan, false}, {bob, true}, {jaccard, true}, {correlation, true}};
  for (const measure_case& c : cases) {
    std::string warnings;
    const loaded_run run = settings.run(c.measure);
    std::unique_ptr<modern_set> set;
    // Building the set is what draws the warnings, so they are captured here and compared after
    // the loops over q, threads and limit.
    warnings = output_of([&] { set = std::make_unique<modern_set>(run, testing::pool_of(2)); });
    const std::vector<double> distances = pair_distances(settings, c.measure, c.measure == bob);
    for (double q : {0.05, 0.5}) {
      // Close analogs of a similarity are at its high end, so q = 0.05 becomes the 0.95 quantile.
      const double quantile = c.similarity ? 1 - q : q;
      for (int threads : {1, 3}) {
        // All pairs fit; a sample of them brackets the quantile; neither
        // (the histogram's later passes).
        for (std::size_t limit : {quantile_selection::default_collect_limit, std::size_t{120}, std::size_t{2}}) {
          analog_threshold threshold = find_threshold(*set, q, testing::pool_of(threads), nullptr, nullptr, limit);
          // Exact equality for one and three threads alike: how the pairs are shared out must not
          // change a single bit.
          EXPECT_EQ(threshold.value, sorted_quantile(distances, quantile));
          EXPECT_EQ(threshold.quantile, quantile);
          EXPECT_EQ(threshold.pairs, static_cast<std::int64_t>(distances.size()));
          // With 120, fewer than the 253 or 506 pairs, a good bracket still has to settle it in
          // one pass. With 2 the number of passes is left open.
          if (limit > 2) {
            EXPECT_EQ(threshold.passes, 1);
          }
        }
      }
    }
    // 14 + 9 = 23 samples; this confirms that the reference list itself holds the intended pairs.
    EXPECT_EQ(c.measure == bob ? 23 * 22 : 23 * 22 / 2, static_cast<int>(distances.size()));
    // The pair of data bases warns once, whatever the measure.
    EXPECT_EQ(warnings,
              "Warning: data from a.txt contains variable \"p\" not found in b.txt\n"
              "Warning: data from a.txt contains variable \"r\" not found in b.txt\n"
              "Warning: data from b.txt contains variable \"t\" not found in a.txt\n");
  }
}

TEST(FindThreshold, FewModernSamples) {
  testing::run_setup settings;
  settings.modern_bases.push_back(make_base("m", {"t"}, {{"only", {1}}}));
  const loaded_run one_run = settings.run(manhattan);
  modern_set one(one_run, testing::pool_of(1));
  // One sample makes no pair, so there is no distance to take a quantile of: the value is
  // not-a-number and the count is 0.
  analog_threshold threshold = find_threshold(one, 0.05, testing::pool_of(1), nullptr);
  EXPECT_TRUE(std::isnan(threshold.value));
  EXPECT_EQ(threshold.pairs, 0);
  settings.modern_bases[0] = make_base("m", {"t"}, {{"x", {1}}, {"y", {4}}});
  const loaded_run two_run = settings.run(manhattan);
  modern_set two(two_run, testing::pool_of(1));
  // The only distance is |4 - 1| = 3, which is then every quantile.
  EXPECT_EQ(find_threshold(two, 0.05, testing::pool_of(1), nullptr).value, 3);
}

TEST(NoCloseAnalog, WorseThanTheThreshold) {
  const analog_threshold threshold{2.0, 0.05, 10, 1};
  // A distance equal to the threshold still counts as close; only one beyond it does not.
  EXPECT_FALSE(no_close_analog(2.0, threshold, false));
  EXPECT_TRUE(no_close_analog(2.5, threshold, false));
  EXPECT_FALSE(no_close_analog(2.0, threshold, true));  // a similarity: at least the threshold is close
  EXPECT_TRUE(no_close_analog(1.5, threshold, true));
  // Every comparison with not-a-number is false, so a bare test for "worse than" would call this
  // analog close in both directions. It has to count as no close analog.
  EXPECT_TRUE(no_close_analog(nan_value, threshold, false));
  EXPECT_TRUE(no_close_analog(nan_value, threshold, true));
}

// Leave-one-out by the book: every other sample measured, sorted, averaged.
struct straight_prediction {
  std::vector<double> mean, weighted;  // by k - 1; not a number: none
};

// Returns the rows for one variable in the order evaluate gives them: the mean for k = 1 to depth,
// then the weighted mean for the same k. The best flag stays false here, since the caller checks
// it separately. depth may not exceed the number of other samples, because the first k of them are
// read without a check.
std::vector<evaluation_row> straight_evaluation(const testing::run_setup& settings, measure_function measure,
                                                bool similarity, const std::string& variable, std::size_t depth) {
  std::vector<const sample*> all;
  for (const auto& base : settings.modern_bases) {
    for (const sample& s : base->samples) all.push_back(&s);
  }
  // Looks the column up by name in the sample's own data base, as positions may differ between
  // bases. The result is not-a-number when the column or the meta line is absent or the text is no
  // number.
  auto figure = [&](const sample& s) {
    const std::vector<std::string>& names = s.owner->meta_variable_names;
    auto column = std::find(names.begin(), names.end(), variable) - names.begin();
    if (column == static_cast<long>(names.size()) || !s.meta_values) return nan_value;
    std::optional<double> value = meta_number((*s.meta_values)[column]);
    return value ? *value : nan_value;
  };
  std::vector<double> observed;
  std::vector<straight_prediction> predicted;
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::vector<std::pair<double, std::size_t>> others;
    for (std::size_t j = 0; j < all.size(); ++j) {
      if (j == i) continue;
      output_capture quiet;
      others.push_back({measure(*all[i], *all[j], build_match_table(*all[i]->owner, *all[j]->owner)), j});
    }
    // A not-a-number goes last whichever way the measure runs. The stable sort leaves ties in
    // order of position, which is how rankings break them too.
    std::stable_sort(others.begin(), others.end(), [&](const auto& x, const auto& y) {
      if (std::isnan(x.first) || std::isnan(y.first)) return !std::isnan(x.first) && std::isnan(y.first);
      return similarity ? x.first > y.first : x.first < y.first;
    });
    straight_prediction p;
    for (std::size_t k = 1; k <= depth; ++k) {
      double sum = 0, count = 0, weighted = 0, weights = 0;
      for (std::size_t r = 0; r < k; ++r) {
        double value = figure(*all[others[r].second]);
        // An analog without a figure keeps its place among the k; the next one does not move up to
        // replace it.
        if (std::isnan(value)) continue;
        sum += value;
        ++count;
        double d = others[r].first;
        // A similarity is its own weight, with negative ones taken as 0. A distance weighs its
        // reciprocal, and the floor of 1e-6 limits an identical sample to a weight of 1000000
        // instead of dividing by zero.
        double w = similarity ? (d > 0 ? d : 0) : 1 / std::max(d, 1e-6);
        // For a distance, std::max passes the not-a-number through, and it would spoil both sums.
        // Such an analog still counts in the plain mean.
        if (std::isnan(d)) w = 0;
        weighted += w * value;
        weights += w;
      }
      p.mean.push_back(count > 0 ? sum / count : nan_value);
      // Can be not-a-number even where the plain mean exists, namely when all the weights are 0.
      p.weighted.push_back(weights > 0 ? weighted / weights : nan_value);
    }
    observed.push_back(figure(*all[i]));
    predicted.push_back(p);
  }
  std::vector<evaluation_row> rows;
  for (int e = 0; e < 2; ++e) {
    for (std::size_t k = 1; k <= depth; ++k) {
      std::vector<double> obs, pred;
      for (std::size_t i = 0; i < all.size(); ++i) {
        double p = (e == 0 ? predicted[i].mean : predicted[i].weighted)[k - 1];
        // A sample counts only with both an observed figure and a prediction, so n can differ
        // between values of k and between estimators.
        if (std::isnan(observed[i]) || std::isnan(p)) continue;
        obs.push_back(observed[i]);
        pred.push_back(p);
      }
      const double n = static_cast<double>(obs.size());
      double mo = 0, mp = 0, squares = 0, bias = 0;
      for (std::size_t i = 0; i < obs.size(); ++i) {
        mo += obs[i] / n;
        mp += pred[i] / n;
        squares += (pred[i] - obs[i]) * (pred[i] - obs[i]);
        bias += pred[i] - obs[i];
      }
      double sxy = 0, sxx = 0, syy = 0;
      for (std::size_t i = 0; i < obs.size(); ++i) {
        sxy += (pred[i] - mp) * (obs[i] - mo);
        sxx += (pred[i] - mp) * (pred[i] - mp);
        syy += (obs[i] - mo) * (obs[i] - mo);
      }
      // Needs at least one sample left in obs, as the smallest and largest of an empty list cannot
      // be read.
      const double low = *std::min_element(obs.begin(), obs.end());
      const double high = *std::max_element(obs.begin(), obs.end());
      double interval_sum[10] = {}, interval_n[10] = {};
      for (std::size_t i = 0; i < obs.size(); ++i) {
        // Ten equal intervals over the observed range; a value on a border belongs to the lower
        // one. For 10, 20 and 40 the width is 3, so 20 passes 13, 16 and 19 and lands in interval
        // 3, while 40 stops in the last, 9.
        int b = 0;
        while (b < 9 && obs[i] > low + (b + 1) * (high - low) / 10) ++b;
        interval_sum[b] += pred[i] - obs[i];
        ++interval_n[b];
      }
      double maximum = 0;
      for (int b = 0; b < 10; ++b) {
        // Compares sizes but keeps the sign, so the maximum bias can be negative. Of two equal
        // sizes the first interval's stays.
        if (interval_n[b] > 0 && std::abs(interval_sum[b] / interval_n[b]) > std::abs(maximum)) {
          maximum = interval_sum[b] / interval_n[b];
        }
      }
      rows.push_back({variable, e == 1, k, std::sqrt(squares / n), sxy * sxy / (sxx * syy), bias / n, maximum,
                      obs.size(), false});
    }
  }
  return rows;
}

TEST(Evaluate, AgreesWithAStraightRecomputation) {
  std::mt19937_64 random(5);
  testing::run_setup settings = random_modern_set(random, 25, 15);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const auto& base : settings.modern_bases) base->meta_variable_names = {"Depth", "SST"};
  for (const auto& base : settings.modern_bases) {
    for (sample& s : base->samples) {
      // One draw settles the state of SST: below 0.1 an empty text, up to 0.15 the missing code
      // -999, above 0.95 no meta line, which takes Depth away as well. About one sample in five
      // therefore has no SST figure.
      double x = unit(random);
      meta_value sst = x < 0.1 ? meta_value("") : x < 0.15 ? meta_value("-999") : meta_value(std::to_string(30 * x));
      if (x > 0.95) {
        s.meta_values = std::nullopt;  // no meta line at all
      } else {
        // The order has to follow meta_variable_names, Depth and then SST. The report asks for
        // them the other way round, so a mix-up of the two orders would show.
        s.meta_values = std::vector<meta_value>{std::to_string(std::floor(unit(random) * 4000)), sst};
      }
    }
  }
  settings.report_meta_names = {"SST", "Depth"};
  for (auto [measure, similarity] : {std::pair{&squared_chord, false}, std::pair{&sorensen, true}}) {
    const loaded_run run = settings.run(measure);
    const std::vector<numeric_variable> variables = numeric_variables(run);
    ASSERT_EQ(variables.size(), 2u);
    std::unique_ptr<modern_set> set;
    output_of([&] { set = std::make_unique<modern_set>(run, testing::pool_of(2)); });
    leave_one_out ranked(set->size(), 6, similarity, 2);
    // Here the call matters for what it does to ranked: its pass over the pairs feeds each
    // sample's analogs, which evaluate then reads. The threshold itself is not used.
    find_threshold(*set, 0.05, testing::pool_of(2), &ranked);
    std::vector<evaluation_row> rows = evaluate(ranked, variables, similarity);
    // Two variables, two estimators and k from 1 to 6: 24 rows.
    ASSERT_EQ(rows.size(), 2u * 2 * 6);
    std::vector<evaluation_row> expected = straight_evaluation(settings, measure, similarity, "SST", 6);
    std::vector<evaluation_row> depth = straight_evaluation(settings, measure, similarity, "Depth", 6);
    expected.insert(expected.end(), depth.begin(), depth.end());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const evaluation_row& got = rows[r];
      const evaluation_row& want = expected[r];
      SCOPED_TRACE(want.variable + (want.weighted ? " weighted k " : " mean k ") + std::to_string(want.k));
      EXPECT_EQ(got.variable, want.variable);
      EXPECT_EQ(got.weighted, want.weighted);
      EXPECT_EQ(got.k, want.k);
      EXPECT_EQ(got.n, want.n);
      // The sums may be added up in another order than in the recomputation, so the last digits
      // can differ; the tolerance grows with the figure.
      EXPECT_NEAR(got.rmsep, want.rmsep, 1e-9 * std::abs(want.rmsep));
      EXPECT_NEAR(got.r_squared, want.r_squared, 1e-9);
      EXPECT_NEAR(got.mean_bias, want.mean_bias, 1e-9 * std::max(1.0, std::abs(want.rmsep)));
      EXPECT_NEAR(got.maximum_bias, want.maximum_bias, 1e-9 * std::max(1.0, std::abs(want.maximum_bias)));
    }
    // One best k in each block of a variable and an estimator: the lowest RMSEP.
    for (std::size_t block = 0; block < rows.size(); block += 6) {
      // min_element returns the first of equal values, so on a tie the smaller k is the best one.
      auto lowest = std::min_element(rows.begin() + block, rows.begin() + block + 6,
                                     [](const auto& x, const auto& y) { return x.rmsep < y.rmsep; });
      for (std::size_t r = block; r < block + 6; ++r) EXPECT_EQ(rows[r].best, rows.begin() + r == lowest);
    }
  }
}

TEST(NumericVariables, TextsInAClimateColumnAreSaid) {
  // Empty, NA and -999 say plainly that there is no figure; 26,5 in a file
  // that writes decimal points and a note do not, and would drop silently.
  testing::run_setup settings;
  settings.modern_bases.push_back(make_base("m", {"t"},
                                            {{"a", {0}, {{"10", "x"}}},
                                             {"b", {1}, {{"26,5", "y"}}},
                                             {"c", {2}, {{"", "z"}}},
                                             {"d", {3}, {{" NA ", "w"}}},
                                             {"e", {4}, {{"-999", "v"}}},
                                             {"f", {5}, {{"see note", "u"}}}},
                                            {"T", "Site"}));
  settings.report_meta_names = {"T", "Site"};
  const loaded_run run = settings.run(manhattan);
  std::vector<numeric_variable> variables;
  // The count of 2 is "26,5" and "see note"; the three ways of writing a missing figure are not
  // counted.
  EXPECT_EQ(output_of([&] { variables = numeric_variables(run); }),
            "Warning: 2 values of T in the modern meta data are not numbers; the first is \"26,5\"; those samples "
            "are left out of its figures\n");
  ASSERT_EQ(variables.size(), 1u);  // Site holds no number: no climate variable, no warning
  EXPECT_EQ(variables[0].figures[0], 10);
  for (std::size_t i = 1; i < 6; ++i) EXPECT_TRUE(std::isnan(variables[0].figures[i])) << i;
}

// A column whose every value is missing would vanish from the tables: said.
// One of texts (a biome) is no climate variable and says nothing.
TEST(NumericVariables, AClimateColumnWithoutAnyFigureIsSaid) {
  testing::run_setup settings;
  settings.modern_bases.push_back(
      make_base("m", {"t"}, {{"a", {0}, {{"-999", "tundra", "1"}}}, {"b", {1}, {{"NA", "", "2"}}}}, {"T", "Biome", "P"}));
  settings.report_meta_names = {"T", "Biome", "P"};
  const loaded_run run = settings.run(manhattan);
  std::vector<numeric_variable> variables;
  EXPECT_EQ(output_of([&] { variables = numeric_variables(run); }),
            "Warning: every value of T in the modern meta data is missing; it is not reconstructed or evaluated\n");
  // T is dropped with a warning and Biome without one, which leaves P.
  ASSERT_EQ(variables.size(), 1u);
  EXPECT_EQ(variables[0].name, "P");
}

// A climate variable one modern data base names otherwise: its samples
// have no figure, which is said; a base without samples says nothing.
TEST(NumericVariables, AVariableAModernDataBaseLacksIsSaid) {
  testing::run_setup settings;
  settings.modern_bases.push_back(make_base("one.txt", {"t"}, {{"a", {0}, {{"26.5"}}}}, {"SST"}));
  settings.modern_bases.push_back(make_base("two.txt", {"t"}, {{"b", {1}, {{"20"}}}}, {"sst"}));
  settings.modern_bases.push_back(make_base("empty.txt", {"t"}, {}, {"x"}));
  settings.report_meta_names = {"SST"};
  const loaded_run run = settings.run(manhattan);
  std::vector<numeric_variable> variables;
  EXPECT_EQ(output_of([&] { variables = numeric_variables(run); }),
            "Warning: modern data base two.txt has no meta variable \"SST\"; its samples are left out of that "
            "variable's figures\n");
  ASSERT_EQ(variables.size(), 1u);
  // Figures are indexed over all modern samples in data base order, so 1 is sample b of two.txt;
  // the name sst does not match SST.
  EXPECT_TRUE(std::isnan(variables[0].figures[1]));
}

// A meta file of semicolons that writes 26,5 and 1.250: the point may stand
// between thousands, and the figure would be a thousand times too small.
TEST(NumericVariables, TwoDecimalMarksInADecimalCommaFileAreSaid) {
  // The same texts are read under both settings: with a decimal comma 26,5 is a figure and the
  // mixed marks are warned of, without it 26,5 is no number.
  for (bool decimal_comma : {true, false}) {
    testing::run_setup settings;
    auto base = make_base("m.csv", {"t"}, {{"a", {0}, {{"26,5", "1.250"}}}, {"b", {1}, {{"20", "480"}}}}, {"T", "P"});
    base->meta_path = "m_meta.csv";
    base->meta_decimal_comma = decimal_comma;
    settings.modern_bases.push_back(std::move(base));
    settings.report_meta_names = {"T", "P"};
    const loaded_run run = settings.run(manhattan);
    std::vector<numeric_variable> variables;
    EXPECT_EQ(output_of([&] { variables = numeric_variables(run); }),
              decimal_comma ? "Warning: m_meta.csv writes figures with a decimal comma (\"26,5\" of T) and with a point "
                              "(\"1.250\" of P); a point is read as a decimal point, not as a thousands separator\n"
                            : "Warning: 1 values of T in the modern meta data are not numbers; the first is \"26,5\"; "
                              "those samples are left out of its figures\n");
    // T remains a variable even where 26,5 is rejected, because its other value, 20, is a number.
    ASSERT_EQ(variables.size(), 2u);
    EXPECT_EQ(variables[1].figures[0], 1.25);
  }
}

TEST(Evaluate, HandComputedTable) {
  // One variable t; manhattan distances are the differences of t. Values 0,
  // 1, 3 with figures 10, 20, 40: leaving out each in turn with k = 1 gives
  // predictions 20, 10, 20 against 10, 20, 40.
  testing::run_setup settings;
  settings.modern_bases.push_back(make_base(
      "m", {"t"}, {{"a", {0}, {{"10"}}}, {"b", {1}, {{"20"}}}, {"c", {3}, {{"40"}}}}, {"T"}));
  settings.report_meta_names = {"T"};
  const loaded_run run = settings.run(manhattan);
  modern_set set(run, testing::pool_of(1));
  // A depth of 5 is asked for, but with three samples each has two others, so it is cut to 2.
  leave_one_out ranked(set.size(), 5, false, 1);  // only two others
  ASSERT_EQ(ranked.depth(), 2u);
  find_threshold(set, 0.05, testing::pool_of(1), &ranked);
  // For the mean with k = 1 the RMSEP is sqrt((100 + 100 + 400) / 3) = 14.142136 and the mean bias
  // -20 / 3. The weighted row with k = 1 is the same, since a single weight cancels out. With k =
  // 2 the mean's errors are 20, 5 and -25, which add up to 0 although the RMSEP is larger.
  EXPECT_EQ(evaluation_table(evaluate(ranked, numeric_variables(run), false)),
            "Variable\tEstimator\tk\tRMSEP\tR squared\tMean bias\tMaximum bias\tn\tBest k\n"
            // errors 10, -10, -20; each observed value in an interval of its own
            "T\tmean\t1\t14.142136\t0.035714\t-6.666667\t-20.000000\t3\tyes\n"
            // predictions 30, 25, 15, a straight line of the observed values
            "T\tmean\t2\t18.708287\t1.000000\t0.000000\t-25.000000\t3\tno\n"
            "T\tweighted mean\t1\t14.142136\t0.035714\t-6.666667\t-20.000000\t3\tyes\n"
            // weights 1 and 1/3: (20 + 40 / 3) / (4 / 3) = 25; 1 and 1/2: 20;
            // 1/2 and 1/3: 16; errors 15, 0, -24
            "T\tweighted mean\t2\t16.340135\t0.936768\t-3.000000\t-24.000000\t3\tno\n");
}

}  // namespace
}  // namespace turvek
