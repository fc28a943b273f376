#include "search/fast_search.h"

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
#include "search/search.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::make_base;
using testing::output_of;
using testing::sample_spec;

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
  std::vector<sample_spec> specs;
  for (int s = 0; s < samples; ++s) {
    sample_spec drawn{path + "-" + std::to_string(s), {}, std::vector<meta_value>{path + std::to_string(s)}};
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
run_settings random_run(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  run_settings settings;
  settings.output_name.clear();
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

bool same_bits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(FastSearch, DistancesAreTheReferenceBitForBit) {
  run_settings settings = random_run(20240611);
  for (const measure_descriptor& entry : measure_catalogue()) {
    const measure_kind kind = entry.kind;
    for (const auto& fossil_base : settings.fossil_bases) {
      std::vector<match_table> tables;
      output_of([&] {
        for (const auto& modern : settings.modern_bases) tables.push_back(build_match_table(*fossil_base, *modern));
      });
      // Both instruction sets, whatever this machine would choose.
      for (auto [threads, set] : {std::pair{1, instruction_set::baseline}, std::pair{2, instruction_set::avx2},
                                  std::pair{5, best_instruction_set()}}) {
        if (set == instruction_set::avx2 && best_instruction_set() != instruction_set::avx2) continue;
        fast_search search(kind, *fossil_base, settings.modern_bases, tables, testing::pool_of(threads), set);
        const std::size_t total = search.modern_total();
        std::vector<double> rows(total * fossil_base->samples.size());
        search.distances(0, fossil_base->sample_count(), rows.data());
        int mismatches = 0;
        for (std::size_t f = 0; f < fossil_base->samples.size(); ++f) {
          std::size_t n = 0;
          for (std::size_t m = 0; m < settings.modern_bases.size(); ++m) {
            for (const sample& modern : settings.modern_bases[m]->samples) {
              double reference = entry.reference(fossil_base->samples[f], modern, tables[m]);
              double fast = rows[f * total + n++];
              if (!same_bits(reference, fast) && ++mismatches <= 3) {
                ADD_FAILURE() << entry.name << " " << fossil_base->samples[f].name << " " << modern.name << " threads "
                              << threads << " set " << static_cast<int>(set) << ": reference " << reference
                              << ", fast " << fast;
              }
            }
          }
        }
        EXPECT_EQ(mismatches, 0) << entry.name;
      }
    }
  }
}

std::string report_of(run_settings& settings, const measure_descriptor& measure, int threads) {
  return output_of([&] {
    report_writer report(settings);
    if (threads == 0) {
      run_reference_search(settings, measure, report);
    } else {
      run_search(settings, measure, report, testing::pool_of(threads));
    }
    report.finish();
  });
}

TEST(FastSearch, ReportsAreTheReferenceForEveryThreadCount) {
  run_settings settings = random_run(7);
  for (int closest : {3, 200}) {  // 200: more than the 127 modern samples
    settings.closest = closest;
    for (const measure_descriptor& entry : measure_catalogue()) {
      const std::string reference = report_of(settings, entry, 0);
      for (int threads : {1, 3, 8}) {
        EXPECT_EQ(report_of(settings, entry, threads), reference)
            << entry.name << " closest " << closest << " threads " << threads;
      }
    }
  }
}

// The selection against a full sort in the ranking's total order.
std::vector<std::int32_t> sorted_positions(const std::vector<double>& distances, bool similarity) {
  std::vector<std::int32_t> order(distances.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    double x = distances[a], y = distances[b];
    if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
    return similarity ? x > y : x < y;
  });
  return order;
}

TEST(BestSelection, TotalOrderWithTiesSignedZerosAndNotANumber) {
  std::mt19937_64 random(99);
  const double choices[] = {0.0, -0.0, 1.0, 2.0, -1.0, nan_value, -nan_value, infinity, -infinity, 0.5};
  for (std::size_t total : {1, 2, 10, 300, 5000}) {
    std::vector<double> distances(total);
    for (double& d : distances) d = choices[random() % 10];
    for (bool similarity : {false, true}) {
      const std::vector<std::int32_t> expected = sorted_positions(distances, similarity);
      for (std::size_t count : {std::size_t{1}, std::size_t{3}, total / 2, total, total + 4}) {
        if (count == 0) continue;
        best_selection selection(count, similarity);
        std::vector<std::int32_t> positions(count);
        std::vector<double> best(count);
        // Twice, fed in pieces of random length the second time.
        for (int pass = 0; pass < 2; ++pass) {
          selection.start();
          for (std::size_t at = 0; at < total;) {
            std::size_t piece = pass == 0 ? total : std::min(total - at, 1 + random() % 40);
            selection.feed(distances.data() + at, piece, static_cast<std::int32_t>(at));
            at += piece;
          }
          const std::size_t got = selection.finish(positions.data(), best.data());
          ASSERT_EQ(got, std::min(count, total));
          EXPECT_TRUE(std::equal(positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(got),
                                 expected.begin()))
              << "total " << total << " count " << count << " similarity " << similarity;
          for (std::size_t r = 0; r < got; ++r) EXPECT_TRUE(same_bits(best[r], distances[positions[r]]));
        }
      }
    }
  }
}

}  // namespace
}  // namespace turvek
