#include "common/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <utility>

namespace turvek {
namespace {

#if defined(__linux__)
// Resident memory of this process in bytes.
std::int64_t resident_bytes() {
  std::int64_t size = 0;
  std::int64_t resident = 0;
  std::ifstream("/proc/self/statm") >> size >> resident;
  return resident * 4096;
}

// A block freed inside the allocator's heap used to stay resident: freeing
// one large block lifts the allocator's threshold for mapping, and the next
// block of that size came from the heap.
TEST(LargeBlock, ReleasedBlocksGiveTheirMemoryBack) {
  constexpr std::size_t bytes = std::size_t{24} << 20;
  for (int round = 0; round < 3; ++round) {
    const std::int64_t before = resident_bytes();
    {
      large_block block(bytes);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % 64, 0u);
      std::memset(block.data(), round + 1, bytes);
      EXPECT_EQ(block.data()[bytes - 1], round + 1);
      EXPECT_GT(resident_bytes() - before, static_cast<std::int64_t>(bytes / 2)) << "round " << round;
    }
    EXPECT_LT(resident_bytes() - before, static_cast<std::int64_t>(bytes / 4)) << "round " << round;
  }
}

// Only the pages written take memory, and they read as zeros until then.
TEST(ZeroedPages, TakeMemoryOnlyWhereWritten) {
  constexpr std::size_t bytes = std::size_t{24} << 20;
  const std::int64_t before = resident_bytes();
  auto* words = static_cast<std::uint64_t*>(allocate_zeroed_pages(bytes));
  for (std::size_t i = 0; i < bytes / 8; i += (1 << 17)) {
    EXPECT_EQ(words[i], 0u);
    words[i] = i + 1;  // one page in each megabyte
  }
  EXPECT_EQ(words[1 << 17], (1u << 17) + 1);
  EXPECT_LT(resident_bytes() - before, static_cast<std::int64_t>(bytes / 8));
  release_zeroed_pages(words, bytes);
}
#endif

TEST(LargeBlock, MovesOwnershipAndTakesOddSizes) {
  for (std::size_t bytes : {std::size_t{2}, std::size_t{4097}, (std::size_t{4} << 20) + 1}) {
    large_block first(bytes);
    first.data()[0] = 'a';
    first.data()[bytes - 1] = 'z';
    large_block second = std::move(first);
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.size(), bytes);
    EXPECT_EQ(second.data()[0], 'a');
    EXPECT_EQ(second.data()[bytes - 1], 'z');
  }
}

}  // namespace
}  // namespace turvek
