#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace turvek {

// The 64-bit Mersenne twister, output for output the same as
// std::mt19937_64 with the same seed. The bootstrap draws millions of
// numbers in turn: in a build for any x86-64, the library's twist takes a
// branch on each state word's low bit, which goes either way at random
// (about 8 ns a number here); written without it, about 2 ns, and passing
// over numbers without tempering them about 0.5 ns.
class mersenne_twister_64 {
 public:
  explicit mersenne_twister_64(std::uint64_t seed) {
    state_[0] = seed;
    for (std::size_t i = 1; i < words; ++i) {
      state_[i] = 6364136223846793005ULL * (state_[i - 1] ^ (state_[i - 1] >> 62)) + i;
    }
  }

  std::uint64_t operator()() {
    if (next_ == words) twist();
    std::uint64_t y = state_[next_++];
    y ^= (y >> 29) & 0x5555555555555555ULL;
    y ^= (y << 17) & 0x71D67FFFEDA60000ULL;
    y ^= (y << 37) & 0xFFF7EEE000000000ULL;
    return y ^ (y >> 43);
  }

  // As count calls whose numbers are not used.
  void skip(std::uint64_t count) {
    while (count > 0) {
      if (next_ == words) twist();
      const std::uint64_t step = std::min<std::uint64_t>(count, words - next_);
      next_ += static_cast<std::size_t>(step);
      count -= step;
    }
  }

 private:
  static constexpr std::size_t words = 312;
  static constexpr std::size_t shift = 156;

  static std::uint64_t mixed(std::uint64_t word, std::uint64_t following, std::uint64_t ahead) {
    const std::uint64_t y = (word & 0xFFFFFFFF80000000ULL) | (following & 0x7FFFFFFFULL);
    return ahead ^ (y >> 1) ^ ((0 - (y & 1)) & 0xB5026F5AA96619E9ULL);
  }

  void twist() {
    for (std::size_t k = 0; k < words - shift; ++k) state_[k] = mixed(state_[k], state_[k + 1], state_[k + shift]);
    for (std::size_t k = words - shift; k < words - 1; ++k) {
      state_[k] = mixed(state_[k], state_[k + 1], state_[k + shift - words]);
    }
    state_[words - 1] = mixed(state_[words - 1], state_[0], state_[shift - 1]);
    next_ = 0;
  }

  std::array<std::uint64_t, words> state_;
  std::size_t next_ = words;
};

}  // namespace turvek
