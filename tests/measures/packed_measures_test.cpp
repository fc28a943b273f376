#include "measures/packed_measures.h"

#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "data_base_builder.h"
#include "test_support.h"

namespace turvek {
namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

bool same_bits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Zeros (both signs), small integers that tie, negatives, fractions, and
// missing values where asked for.
double random_value(std::mt19937_64& random, bool with_missing) {
  switch (random() % 10) {
    case 0:
      return with_missing ? missing_value : 1.0;
    case 1:
    case 2:
      return 0.0;
    case 3:
      return -0.0;
    case 4:
      return static_cast<double>(random() % 3);
    case 5:
      return -static_cast<double>(random() % 40) / 8.0;
    default:
      return std::uniform_real_distribution<double>(0.0, 60.0)(random);
  }
}

std::vector<double> random_values(std::mt19937_64& random, std::size_t count, bool with_missing) {
  std::vector<double> values(count);
  for (double& v : values) v = random_value(random, with_missing);
  return values;
}

// 72 modern samples, four and a half groups: two complete, two with
// missing values, and half a group complete but for samples with infinite
// and not-a-number values (so that kernels which take two alike groups at
// once meet every kind of neighbour). Fossil samples with and without missing
// values, all zeros, and infinite or not-a-number values. The short table:
// fossil variable 0 has no modern partner, modern variables 0 and 5 none on
// the fossil side; the pair after the end pair is never read. A long one,
// of pairs pairs, takes up one to five 64-bit words of presence bits.
struct kernel_fixture {
  std::size_t modern_variables = 9;
  std::size_t fossil_variables = 11;
  match_table table = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 6}, {7, 7}, {8, 8}, {9, 4}, {10, 2}, {-1, -1}, {0, 0}};
  std::unique_ptr<data_base> modern;
  std::vector<sample> fossils;

  explicit kernel_fixture(std::size_t pairs = 0) {
    std::mt19937_64 random(5150 + pairs);
    if (pairs > 0) {
      // Fossil variable k + 1 with modern variable k, in a shuffled order.
      modern_variables = pairs;
      fossil_variables = pairs + 1;
      std::vector<int> modern_order(pairs);
      for (std::size_t k = 0; k < pairs; ++k) modern_order[k] = static_cast<int>(k);
      std::shuffle(modern_order.begin(), modern_order.end(), random);
      table.clear();
      for (std::size_t k = 0; k < pairs; ++k) table.push_back({static_cast<int>(k + 1), modern_order[k]});
      table.push_back({-1, -1});
    }
    std::vector<testing::sample_entry> specs;
    for (int s = 0; s < 72; ++s) {
      const int group = s / group_lanes;
      specs.push_back({"m" + std::to_string(s), random_values(random, modern_variables, group == 2 || group == 3)});
    }
    specs[66].values[3] = infinity;
    specs[66].values[6] = nan_value;
    specs[69].values[2] = -infinity;
    modern = testing::make_base("modern", {}, std::move(specs));
    for (int f = 0; f < 8; ++f) {
      sample fossil;
      fossil.values = random_values(random, fossil_variables, f % 2 == 1);
      fossils.push_back(std::move(fossil));
    }
    fossils[2].values.assign(fossil_variables, 0.0);
    fossils[4].values[3] = infinity;
    fossils[5].values[7] = nan_value;
  }
};

// Every kernel against the reference measure of its row, bit for bit: both
// instruction sets, one fossil sample, two and batches (complete and not),
// runs that start past the first group, and tables of every length the
// kernels treat apart.
void expect_reference_bits(const kernel_fixture& data) {
  std::vector<instruction_set> sets = {instruction_set::baseline};
  if (best_instruction_set() == instruction_set::avx2) sets.push_back(instruction_set::avx2);
  const std::size_t pairs = data.table.size();
  for (const measure_descriptor& entry : measure_catalogue()) {
    const packed_modern packed = pack_modern(entry.kind, *data.modern, data.table, testing::pool_of(2));
    ASSERT_EQ(packed.groups, 5);
    std::vector<prepared_fossil> prepared(data.fossils.size());
    for (std::size_t f = 0; f < prepared.size(); ++f) {
      prepared[f].reserve(entry.kind, data.table.size());
      prepared[f].prepare(entry.kind, data.fossils[f], data.table);
    }
    for (instruction_set set : sets) {
      for (int first_group : {0, 1}) {
        const std::size_t first_sample = static_cast<std::size_t>(first_group) * group_lanes;
        // The first few mismatches of each run are enough to see a fault.
        auto check = [&](std::size_t f, std::span<const double> out, const char* how) {
          int mismatches = 0;
          for (std::size_t s = first_sample; s < data.modern->samples.size(); ++s) {
            const double reference = entry.reference(data.fossils[f], data.modern->samples[s], data.table);
            const double packed_value = out[s - first_sample];
            if (!same_bits(packed_value, reference) && ++mismatches <= 3) {
              ADD_FAILURE() << entry.name << " " << how << " table " << pairs << " set " << static_cast<int>(set)
                            << " fossil " << f << " modern " << s << ": packed " << packed_value << ", reference "
                            << reference;
            }
          }
          EXPECT_EQ(mismatches, 0) << entry.name << " " << how << " fossil " << f;
        };
        const std::size_t room = static_cast<std::size_t>(packed.groups) * group_lanes;
        for (std::size_t f = 0; f < prepared.size(); ++f) {
          std::vector<double> out(room);
          packed_distances(set, packed, prepared[f], first_group, packed.groups, out.data());
          check(f, out, "one");
        }
        // Batches as a search hands them over: pairs of every kind (both
        // complete, one with missing values, both), eight, four and the
        // pairs and the one left over; complete samples side by side, then
        // ones with missing values, infinities and not-a-numbers, alone or
        // mixed.
        for (const std::vector<std::size_t>& order :
             {std::vector<std::size_t>{0, 2}, {0, 1}, {1, 4}, {3, 5}, {6, 7}, {0, 2, 4, 6, 1, 3, 5, 7}, {0, 2, 1, 3},
              {6, 7, 4, 5, 0, 2, 3}, {0, 1, 2, 3, 4}}) {
          std::vector<prepared_fossil> batch;
          for (std::size_t f : order) batch.push_back(prepared[f]);
          std::vector<double> out(room * batch.size());
          packed_distances(set, packed, batch, first_group, packed.groups, out.data(), room);
          for (std::size_t k = 0; k < order.size(); ++k) {
            check(order[k], std::span<const double>(out).subspan(k * room, room), "in a batch");
          }
        }
      }
    }
  }
}

TEST(PackedMeasures, EveryRowIsItsReferenceBitForBit) {
  for (std::size_t pairs : {0, 64, 100, 190, 256, 300}) expect_reference_bits(kernel_fixture(pairs));
}

}  // namespace
}  // namespace turvek
