// The exact quantile of a multiset of values too large to hold, such as the
// distances of every pair of modern samples.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/memory.h"

namespace turvek {

// The exact q-quantile, R's default (type 7), of a multiset of values that
// is streamed again for every pass instead of being held: with the N values
// sorted ascending, h = (N - 1) q, the value at position floor(h) plus
// (h - floor(h)) times the step to the next, positions from 0.
//
// The first pass counts the values in a histogram over the top 16 bits of
// their order-preserving bit patterns, which finds the bucket that holds
// each wanted position. A later pass collects a bucket's values and selects
// inside it once it holds at most collect_limit values, and otherwise
// narrows it by the next 16 bits. A bucket whose smallest and largest value
// agree is settled at once, so piles of equal values cost no extra pass.
// Given a bracket that is likely to hold the quantile (from a sample), the
// first pass also collects the values inside it and counts those below,
// which mostly settles everything in that one pass. Values that are not
// numbers are left out.
class quantile_selection {
 public:
  static constexpr std::size_t default_collect_limit = std::size_t{1} << 21;

  quantile_selection(double q, int workers, std::size_t collect_limit = default_collect_limit);

  // Before the first pass: values from low to high, both included, are
  // collected in it, up to collect_limit for each worker, and up to values,
  // the most that a pass adds (the room is made for no more).
  void bracket(double low, double high, std::size_t values = SIZE_MAX);

  bool done() const { return done_; }
  void begin_pass();
  // Called by each worker with its own number, any number of times a pass.
  void add(int worker, std::span<const double> values);
  void end_pass();

  // After the first pass: the number of values counted.
  std::int64_t count() const { return count_; }
  // Once done: the quantile, not a number for an empty multiset.
  double value() const;
  int passes() const { return passes_; }

 private:
  struct target {
    std::int64_t rank;        // within the values that share the prefix
    std::uint64_t prefix = 0;  // the top bits of the keys still in question
    int bits = 0;
    std::int64_t in_prefix = 0;
    bool settled = false;
    std::uint64_t key = 0;
  };
  struct group {
    std::uint64_t prefix;
    int bits;
    bool collect;
  };
  // Words that start at 0 in memory that is first touched where it is
  // used: a histogram's values fill few of its buckets, and the pages of
  // the others then cost no memory.
  class counters {
   public:
    counters() = default;
    explicit counters(std::size_t count) : room_(count * sizeof(std::uint64_t)) {}  // throws std::bad_alloc
    std::uint64_t* data() const { return reinterpret_cast<std::uint64_t*>(room_.data()); }
    std::uint64_t& operator[](std::size_t i) const { return data()[i]; }

   private:
    zeroed_block room_;
  };
  struct tally {
    // Per bucket: the count and the highest key, and the lowest key with
    // every bit flipped, so that 0 stands for none in all three.
    counters counts, flipped_lowest, highest;
    // The buckets from first to last hold every value counted: only they
    // are merged, so that the merged tally's pages of the others are never
    // written.
    std::size_t first_bucket = SIZE_MAX;
    std::size_t last_bucket = 0;
    // When collecting; in the first pass, the keys inside the bracket that
    // are not yet in the shared room.
    std::vector<std::uint64_t> keys;
    std::int64_t below = 0;  // below the bracket
  };

  void add_first(tally& t, std::span<const double> values);
  std::size_t bracket_capacity() const;
  void move_to_room(std::vector<std::uint64_t>& keys);
  std::uint64_t bracket_offset(std::size_t position) const;
  std::uint64_t select_in_bracket(std::size_t rank) const;
  void settle(const group& g, tally& merged);
  void settle_in_bracket(std::int64_t below);

  double q_;
  int workers_;
  std::size_t collect_limit_;
  bool done_ = false;
  int passes_ = 0;
  std::int64_t count_ = 0;
  double fraction_ = 0;
  bool bracketed_ = false;
  std::uint64_t bracket_low_ = 0;
  std::uint64_t bracket_high_ = 0;
  std::size_t bracket_values_ = SIZE_MAX;
  // The keys inside the bracket from every worker, written about a
  // thousand at a time at the next free place: one array as large as the
  // keys are, not one for each worker and then the merged one. Each is kept
  // as its distance from the bracket's low end, in the fewest bytes that
  // hold the bracket's width (lowest byte first): a narrow bracket of
  // doubles takes six. Room that is never written takes no memory.
  zeroed_block bracket_keys_;
  int key_bytes_ = 8;
  std::atomic<std::size_t> bracket_used_{0};
  std::atomic<bool> bracket_overflow_{false};
  std::vector<target> targets_;
  std::vector<group> groups_;
  std::vector<std::vector<tally>> tallies_;  // [worker][group]
};

}  // namespace turvek
