#include "search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "data_base_builder.h"
#include "report/report.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::make_base;
using testing::output_of;
using testing::same_bits;
using testing::sample_entry;

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// Values as transformed data hold them: many zeros, small integers (so
// that distances tie), fractions, negatives, -0, and missing values where
// asked for.
double random_value(std::mt19937_64& random, bool with_missing) {
  const int kind = static_cast<int>(random() % 20);
  if (with_missing && kind == 0) return missing_value;
  if (kind <= 7) return 0.0;
  if (kind == 8) return -0.0;
  if (kind <= 11) return static_cast<double>(random() % 4);
  if (kind == 12) return -static_cast<double>(random() % 50) / 8.0;
  return std::uniform_real_distribution<double>(0.0, 60.0)(random);
}

std::vector<std::string> names_from(const std::vector<int>& numbers) {
  std::vector<std::string> names;
  for (int n : numbers) names.push_back("taxon " + std::to_string(100 + n));
  return names;  // sorted, as the working variables are
}

// missing_samples(s) says whether sample s may hold missing values.
template <typename MissingSamples>
std::unique_ptr<data_base> random_base(std::mt19937_64& random, const std::string& path, const std::vector<int>& taxa,
                                       int samples, MissingSamples missing_samples) {
  std::vector<sample_entry> specs;
  for (int s = 0; s < samples; ++s) {
    sample_entry drawn{path + "-" + std::to_string(s), {}, std::vector<meta_value>{path + std::to_string(s)}};
    for (std::size_t v = 0; v < taxa.size(); ++v) drawn.values.push_back(random_value(random, missing_samples(s)));
    specs.push_back(std::move(drawn));
  }
  return make_base(path, names_from(taxa), std::move(specs), {"Site"});
}

// Modern data bases that reach every path of the packed measures: without
// any missing value; with missing values in every other group of samples;
// with infinite and not-a-number values, in a group with missing values
// and one without; without samples. Fossil data
// bases with and without missing values, sharing different variables with
// each modern one.
testing::run_setup random_run(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  testing::run_setup settings;
  settings.report_meta_names = {"Site"};
  std::vector<int> all(40);
  std::iota(all.begin(), all.end(), 0);
  settings.modern_bases.push_back(random_base(random, "complete", {0, 1, 2, 3, 5, 8, 13, 21, 34}, 37,
                                              [](int) { return false; }));
  settings.modern_bases.push_back(random_base(random, "gaps", all, 70, [](int s) { return s / 16 % 2 == 1; }));
  auto odd = random_base(random, "odd", {1, 2, 3, 4}, 20, [](int s) { return s >= 16; });
  for (int s : {1, 17}) odd->samples[s].values[2] = infinity;
  for (int s : {3, 18}) odd->samples[s].values[0] = nan_value;
  for (int s : {4, 19}) odd->samples[s].values[1] = -infinity;
  settings.modern_bases.push_back(std::move(odd));
  settings.modern_bases.push_back(make_base("empty", names_from({1, 2}), {}));
  settings.fossil_bases.push_back(random_base(random, "core", all, 23, [](int s) { return s % 3 == 0; }));
  settings.fossil_bases.push_back(random_base(random, "core2", {0, 2, 3, 4, 5, 30, 39}, 11, [](int) { return false; }));
  for (const auto& base : settings.fossil_bases) {
    base->samples[1].values.assign(base->variable_names.size(), 0.0);  // all zeros: the guards of the ratios
    base->samples[3].values[2] = infinity;                             // with missing values in core
    base->samples[5].values[0] = nan_value;
  }
  return settings;
}

// Every ranking of a search, in the order the sinks get them.
struct collected_rankings : ranking_sink {
  std::vector<std::string> fossils;
  std::vector<std::vector<comparison>> rankings;
  void take(const sample& fossil, std::span<const comparison> ranked) override {
    fossils.push_back(fossil.name);
    rankings.emplace_back(ranked.begin(), ranked.end());
  }
};

collected_rankings rankings_of(const loaded_run& run, const search_options& options) {
  collected_rankings collected;
  output_of([&] { run_search(run, options, {&collected}); });
  return collected;
}

collected_rankings reference_rankings_of(const loaded_run& run) {
  search_options reference;
  reference.reference = true;
  return rankings_of(run, reference);
}

// With every modern sample ranked, the rankings are the same exactly when
// every distance is the same double.
void expect_same_rankings(const collected_rankings& expected, const collected_rankings& fast, const loaded_run& run,
                          const std::string& what) {
  ASSERT_EQ(fast.fossils, expected.fossils) << what;
  int mismatches = 0;
  for (std::size_t f = 0; f < fast.rankings.size(); ++f) {
    ASSERT_EQ(fast.rankings[f].size(), run.modern_count()) << what;
    for (std::size_t r = 0; r < run.modern_count(); ++r) {
      const comparison& want = expected.rankings[f][r];
      const comparison& got = fast.rankings[f][r];
      if ((got.modern_position != want.modern_position || !same_bits(got.distance, want.distance)) &&
          ++mismatches <= 3) {
        ADD_FAILURE() << what << ": " << fast.fossils[f] << " rank " << r << ": reference " << want.modern_position
                      << " at " << want.distance << ", fast " << got.modern_position << " at " << got.distance;
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << what;
}

TEST(FastSearch, DistancesAreTheReferenceBitForBit) {
  testing::run_setup settings = random_run(20240611);
  settings.closest = 1000;
  for (const measure_descriptor& measure : measure_catalogue()) {
    const loaded_run run = settings.run(measure);
    const collected_rankings expected = reference_rankings_of(run);
    ASSERT_EQ(expected.rankings.size(), run.fossil_count());
    // Both instruction sets, whatever this machine would choose.
    for (auto [threads, set] : {std::pair{1, instruction_set::baseline}, std::pair{2, instruction_set::avx2},
                                std::pair{5, best_instruction_set()}}) {
      if (set == instruction_set::avx2 && best_instruction_set() != instruction_set::avx2) continue;
      search_options options;
      options.pool = &testing::pool_of(threads);
      options.kernels = set;
      const collected_rankings fast = rankings_of(run, options);
      expect_same_rankings(expected, fast, run,
                           std::string(measure.name) + " threads " + std::to_string(threads) + " set " +
                               std::to_string(static_cast<int>(set)));
    }
  }
}

// Ranked as packed data that outgrow the cache: batches larger than the
// search chooses for small data, more fossil samples against each tile,
// and the last batches in slices of the modern samples (across the data
// bases' bounds, with rankings cut to the closest of each slice where
// fewer are asked for) merged again: exactly the reference's rankings.
TEST(FastSearch, LargeAndSplitBatchesRankAsTheReference) {
  testing::run_setup settings = random_run(20261222);
  std::mt19937_64 random(7);
  std::vector<int> all(40);
  std::iota(all.begin(), all.end(), 0);
  settings.fossil_bases.clear();
  settings.fossil_bases.push_back(random_base(random, "long core", all, 1400, [](int s) { return s % 5 == 0; }));
  for (int closest : {3, 1000}) {
    settings.closest = closest;
    for (const measure_descriptor& measure : measure_catalogue()) {
      const loaded_run run = settings.run(measure);
      const collected_rankings expected = reference_rankings_of(run);
      for (int threads : {1, 2, 7}) {
        search_options options;
        options.pool = &testing::pool_of(threads);
        options.uncached = true;
        const std::string what =
            std::string(measure.name) + " closest " + std::to_string(closest) + " threads " + std::to_string(threads);
        const collected_rankings fast = rankings_of(run, options);
        if (closest > 127) {
          expect_same_rankings(expected, fast, run, what);
          continue;
        }
        ASSERT_EQ(fast.fossils, expected.fossils) << what;
        for (std::size_t f = 0; f < fast.rankings.size(); ++f) {
          ASSERT_EQ(fast.rankings[f].size(), 3u) << what;
          for (std::size_t r = 0; r < 3; ++r) {
            ASSERT_EQ(fast.rankings[f][r].modern_position, expected.rankings[f][r].modern_position) << what;
            ASSERT_TRUE(same_bits(fast.rankings[f][r].distance, expected.rankings[f][r].distance)) << what;
          }
        }
      }
    }
  }
}

std::string report_of(const loaded_run& run, int threads) {
  return output_of([&] {
    report_writer report(run, "");
    search_options options;
    options.reference = threads == 0;
    options.pool = threads == 0 ? nullptr : &testing::pool_of(threads);
    run_search(run, options, {&report});
    report.finish();
  });
}

TEST(FastSearch, ReportsAreTheReferenceForEveryThreadCount) {
  testing::run_setup settings = random_run(7);
  for (int closest : {3, 200}) {  // 200: more than the 127 modern samples
    settings.closest = closest;
    for (const measure_descriptor& measure : measure_catalogue()) {
      const loaded_run run = settings.run(measure);
      const std::string reference = report_of(run, 0);
      for (int threads : {1, 3, 8}) {
        EXPECT_EQ(report_of(run, threads), reference) << measure.name << " closest " << closest << " threads " << threads;
      }
    }
  }
}

// Enough work that the ranking is shared among the workers and the
// rankings are handed out on a thread of their own while the rest is ranked.
testing::run_setup large_run() {
  std::mt19937_64 random(99);
  testing::run_setup settings;
  settings.report_meta_names = {"Site"};
  std::vector<int> taxa(60);
  std::iota(taxa.begin(), taxa.end(), 0);
  settings.modern_bases.push_back(random_base(random, "modern", taxa, 700, [](int s) { return s % 50 == 7; }));
  settings.fossil_bases.push_back(random_base(random, "core", taxa, 400, [](int) { return false; }));
  settings.fossil_bases.push_back(random_base(random, "core2", taxa, 300, [](int s) { return s % 2 == 0; }));
  settings.closest = 5;
  return settings;
}

TEST(FastSearch, SharedRankingsReachTheSinksInFossilOrder) {
  const loaded_run run = large_run().run(*find_measure("squared_chord"));
  search_options reference;
  reference.reference = true;
  const collected_rankings expected = rankings_of(run, reference);
  const std::string expected_report = report_of(run, 0);
  for (int threads : {2, 7, 8}) {
    search_options options;
    options.pool = &testing::pool_of(threads);
    const collected_rankings fast = rankings_of(run, options);
    ASSERT_EQ(fast.fossils, expected.fossils) << threads;
    for (std::size_t f = 0; f < fast.rankings.size(); ++f) {
      ASSERT_EQ(fast.rankings[f].size(), expected.rankings[f].size());
      for (std::size_t r = 0; r < fast.rankings[f].size(); ++r) {
        ASSERT_EQ(fast.rankings[f][r].modern_position, expected.rankings[f][r].modern_position) << f << " " << r;
        ASSERT_TRUE(same_bits(fast.rankings[f][r].distance, expected.rankings[f][r].distance)) << f << " " << r;
      }
    }
    EXPECT_EQ(report_of(run, threads), expected_report) << threads;
  }
}

// A sink that cannot go on (a report that cannot be written) ends the
// search with its own error once the workers are done, whichever thread
// it runs on, and no ranking after its failure reaches it.
TEST(FastSearch, ASinkThatFailsEndsTheSearch) {
  struct failing_sink : collected_rankings {
    void take(const sample& fossil, std::span<const comparison> ranked) override {
      if (fossils.size() == 123) fatal_error("Error: write failed");
      collected_rankings::take(fossil, ranked);
    }
  };
  const loaded_run run = large_run().run(*find_measure("squared_chord"));
  for (int threads : {1, 2, 8}) {
    failing_sink sink;
    search_options options;
    options.pool = &testing::pool_of(threads);
    EXPECT_EQ(testing::fatal_output_of([&] { run_search(run, options, {&sink}); }), "Error: write failed\n");
    ASSERT_EQ(sink.fossils.size(), 123u) << threads;
    EXPECT_EQ(sink.fossils.back(), "core-122");
  }
}

}  // namespace
}  // namespace turvek
