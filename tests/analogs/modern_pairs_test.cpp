#include "analogs/modern_pairs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "data_base_builder.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::make_base;
using testing::sample_spec;

// Values with zeros, missing values and negatives, as rule files can leave them.
std::vector<sample_spec> random_samples(std::mt19937_64& random, const char* prefix, int count, int variables) {
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_real_distribution<double> value(-2.0, 40.0);
  std::vector<sample_spec> samples;
  for (int i = 0; i < count; ++i) {
    sample_spec drawn{std::string(prefix) + std::to_string(i), {}};
    for (int v = 0; v < variables; ++v) {
      int k = kind(random);
      drawn.values.push_back(k < 4 ? 0.0 : k == 4 ? missing_value : value(random));
    }
    samples.push_back(std::move(drawn));
  }
  return samples;
}

// Long rows go through the packed kernels, short ones through the
// reference measure: both must give the reference's bits, across two modern
// data bases that share only some variables.
TEST(ModernPairs, RowsMatchTheReferenceMeasureBitForBit) {
  std::mt19937_64 random(4242);
  testing::run_spec settings;
  settings.modern_bases.push_back(make_base("a.txt", {"p", "q", "r", "s", "t"}, random_samples(random, "A", 150, 5)));
  settings.modern_bases.push_back(make_base("b.txt", {"q", "r", "s", "u"}, random_samples(random, "B", 90, 4)));
  const data_base* bases[] = {settings.modern_bases[0].get(), settings.modern_bases[1].get()};
  match_table tables[2][2];
  testing::output_of([&] {
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) tables[a][b] = build_match_table(*bases[a], *bases[b]);
  });
  for (const measure_descriptor& entry : measure_catalogue()) {
    SCOPED_TRACE(entry.name);
    std::string printed;
    std::unique_ptr<modern_set> set;
    const loaded_run run = settings.run(entry);
    printed = testing::output_of([&] { set = std::make_unique<modern_set>(run, testing::pool_of(2)); });
    ASSERT_EQ(set->size(), 240u);
    for (std::size_t row : {0u, 7u, 149u, 150u, 239u}) {
      for (std::size_t first : {0u, 1u, 17u, 100u, 160u}) {
        std::vector<double> out(set->size() - first);
        set->distances_from(row, first, out);
        for (std::size_t n = 0; n < out.size(); ++n) {
          const sample& from = run.modern_sample(row);
          const sample& to = run.modern_sample(first + n);
          const match_table& table = tables[row >= 150][first + n >= 150];
          double want = entry.reference(from, to, table);
          ASSERT_EQ(std::memcmp(&out[n], &want, sizeof want), 0)
              << "row " << row << " to " << first + n << ": " << out[n] << " against " << want;
        }
      }
    }
  }
}

}  // namespace
}  // namespace turvek
