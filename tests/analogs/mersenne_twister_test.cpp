#include "analogs/mersenne_twister.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace turvek {
namespace {

TEST(MersenneTwister, GivesTheStandardEnginesNumbers) {
  // The standard's own check: the 10,000th number of the default seed.
  mersenne_twister_64 standard_seed(5489);
  standard_seed.skip(9999);
  EXPECT_EQ(standard_seed(), 9981545732273789042ULL);

  // Skips of every length around a twist of the state's 312 words, between
  // numbers taken across many twists.
  const std::uint64_t skips[] = {0, 1, 2, 155, 156, 311, 312, 313, 623, 624, 1000, 20000};
  for (std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{20050420}, ~std::uint64_t{0}}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 reference(seed);
    mersenne_twister_64 twister(seed);
    for (int round = 0; round < 60; ++round) {
      const std::uint64_t skip = skips[round % std::size(skips)];
      reference.discard(skip);
      twister.skip(skip);
      for (int n = 0; n < 97; ++n) ASSERT_EQ(twister(), reference()) << "round " << round << ", number " << n;
    }
  }
}

}  // namespace
}  // namespace turvek
