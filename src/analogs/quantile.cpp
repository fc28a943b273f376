#include "common/exact_arithmetic.h"

#include "analogs/quantile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

namespace turvek {
namespace {

const double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr int bucket_bits = 16;
constexpr std::size_t bucket_count = std::size_t{1} << bucket_bits;
constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
// Keys a worker gathers before it moves them to the shared room.
constexpr std::size_t keys_in_turn = 1024;

// Unsigned keys that sort as the doubles do: negative numbers have every
// bit flipped, positive ones only the sign bit.
std::uint64_t order_key(double value) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value + 0.0);  // -0 becomes 0
  return (bits & sign_bit) != 0 ? ~bits : bits | sign_bit;
}

double key_value(std::uint64_t key) {
  return std::bit_cast<double>((key & sign_bit) != 0 ? key & ~sign_bit : ~key);
}

bool in_group(std::uint64_t key, std::uint64_t prefix, int bits) {
  return bits == 0 || (key >> (64 - bits)) == prefix;
}

}  // namespace

quantile_selection::quantile_selection(double q, int workers, std::size_t collect_limit)
    : q_(q), workers_(std::max(1, workers)), collect_limit_(std::max<std::size_t>(1, collect_limit)) {}

void quantile_selection::bracket(double low, double high, std::size_t values) {
  bracketed_ = true;
  bracket_values_ = values;
  bracket_low_ = order_key(low);
  bracket_high_ = order_key(high);
  const std::uint64_t width = bracket_high_ >= bracket_low_ ? bracket_high_ - bracket_low_ : 0;
  key_bytes_ = std::max(1, static_cast<int>((std::bit_width(width) + 7) / 8));
}

void quantile_selection::begin_pass() {
  groups_.clear();
  if (passes_ == 0) {
    groups_.push_back({0, 0, false});
  } else {
    for (const target& t : targets_) {
      if (t.settled) continue;
      bool known = std::any_of(groups_.begin(), groups_.end(),
                               [&](const group& g) { return g.prefix == t.prefix && g.bits == t.bits; });
      if (!known) {
        bool collect = static_cast<std::size_t>(t.in_prefix) <= collect_limit_;
        groups_.push_back({t.prefix, t.bits, collect});
      }
    }
  }
  tallies_.clear();
  tallies_.resize(static_cast<std::size_t>(workers_));
  for (auto& worker : tallies_) worker.resize(groups_.size());
  for (auto& worker : tallies_) {
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      if (groups_[g].collect) continue;
      worker[g].counts = counters(bucket_count);
      worker[g].flipped_lowest = counters(bucket_count);
      worker[g].highest = counters(bucket_count);
    }
    if (bracketed_ && passes_ == 0) worker[0].keys.reserve(keys_in_turn);
  }
  // Room for as many keys as may be collected.
  if (bracketed_ && passes_ == 0) {
    bracket_keys_ = zeroed_block(bracket_capacity() * static_cast<std::size_t>(key_bytes_));
  }
}

// collect_limit for each worker: a large modern set brackets more than
// collect_limit pairs, and a second pass over them costs as much as the
// first. Never more than the values a pass adds: a small set on many
// workers would take room it cannot fill.
std::size_t quantile_selection::bracket_capacity() const {
  return std::min(collect_limit_ * static_cast<std::size_t>(workers_), bracket_values_);
}

// Takes the keys to the next free place of the shared room, or drops them
// all once the bracket holds more than the room takes.
void quantile_selection::move_to_room(std::vector<std::uint64_t>& keys) {
  if (!bracket_overflow_.load(std::memory_order_relaxed)) {
    const std::size_t at = bracket_used_.fetch_add(keys.size(), std::memory_order_relaxed);
    if (at + keys.size() > bracket_capacity()) {
      bracket_overflow_.store(true, std::memory_order_relaxed);
    } else {
      auto* place = reinterpret_cast<unsigned char*>(bracket_keys_.data()) + at * static_cast<std::size_t>(key_bytes_);
      for (std::uint64_t key : keys) {
        std::uint64_t offset = key - bracket_low_;
        for (int b = 0; b < key_bytes_; ++b, offset >>= 8) *place++ = static_cast<unsigned char>(offset);
      }
    }
  }
  keys.clear();
}

std::uint64_t quantile_selection::bracket_offset(std::size_t position) const {
  const auto* place =
      reinterpret_cast<const unsigned char*>(bracket_keys_.data()) + position * static_cast<std::size_t>(key_bytes_);
  std::uint64_t offset = 0;
  for (int b = key_bytes_ - 1; b >= 0; --b) offset = offset << 8 | place[b];
  return offset;
}

// The offset at position rank (from 0) of the bracket's keys in order, a
// byte at a time from the highest: each look counts the next byte of the
// keys that share the bytes chosen so far, until few enough are left to be
// selected among themselves. The keys stay where they are.
std::uint64_t quantile_selection::select_in_bracket(std::size_t rank) const {
  constexpr std::size_t few = std::size_t{1} << 16;
  const std::size_t used = bracket_used_.load();
  std::uint64_t chosen = 0;  // the bytes chosen, from the highest
  int known = 0;
  std::size_t sharing = used;
  while (sharing > few && known < key_bytes_) {
    std::array<std::size_t, 256> counts{};
    const int shift = 8 * (key_bytes_ - known - 1);
    for (std::size_t i = 0; i < used; ++i) {
      const std::uint64_t offset = bracket_offset(i);
      if (known > 0 && offset >> (shift + 8) != chosen) continue;
      ++counts[(offset >> shift) & 0xff];
    }
    std::size_t byte = 0;
    while (rank >= counts[byte]) rank -= counts[byte++];
    chosen = chosen << 8 | byte;
    sharing = counts[byte];
    ++known;
  }
  if (known == key_bytes_) return chosen;
  std::vector<std::uint64_t> left;
  left.reserve(sharing);
  const int shift = 8 * (key_bytes_ - known);
  for (std::size_t i = 0; i < used; ++i) {
    const std::uint64_t offset = bracket_offset(i);
    if (known == 0 || offset >> shift == chosen) left.push_back(offset);
  }
  const auto nth = left.begin() + static_cast<std::ptrdiff_t>(rank);
  std::nth_element(left.begin(), nth, left.end());
  return *nth;
}

// The first pass, over one histogram of every value, in locals: this is
// where the values of every pair are counted.
void quantile_selection::add_first(tally& t, std::span<const double> values) {
  std::uint64_t* const counts = t.counts.data();
  std::uint64_t* const flipped_lowest = t.flipped_lowest.data();
  std::uint64_t* const highest = t.highest.data();
  const std::uint64_t low = bracket_low_;
  const std::uint64_t high = bracketed_ ? bracket_high_ : 0;
  std::int64_t below = 0;
  std::size_t first_bucket = t.first_bucket;
  std::size_t last_bucket = t.last_bucket;
  for (double value : values) {
    if (std::isnan(value)) continue;
    const std::uint64_t key = order_key(value);
    const std::size_t bucket = key >> (64 - bucket_bits);
    first_bucket = std::min(first_bucket, bucket);
    last_bucket = std::max(last_bucket, bucket);
    ++counts[bucket];
    flipped_lowest[bucket] = std::max(flipped_lowest[bucket], ~key);
    highest[bucket] = std::max(highest[bucket], key);
    if (key < low) {
      ++below;
    } else if (key <= high) {
      t.keys.push_back(key);
      if (t.keys.size() == keys_in_turn) move_to_room(t.keys);
    }
  }
  t.below += bracketed_ ? below : 0;
  t.first_bucket = first_bucket;
  t.last_bucket = last_bucket;
}

void quantile_selection::add(int worker, std::span<const double> values) {
  std::vector<tally>& mine = tallies_[static_cast<std::size_t>(worker)];
  if (passes_ == 0) {
    add_first(mine[0], values);
    return;
  }
  for (double value : values) {
    if (std::isnan(value)) continue;
    const std::uint64_t key = order_key(value);
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      const group& grp = groups_[g];
      if (!in_group(key, grp.prefix, grp.bits)) continue;
      tally& t = mine[g];
      if (grp.collect) {
        t.keys.push_back(key);
        continue;
      }
      const std::size_t bucket = (key >> (64 - bucket_bits - grp.bits)) & (bucket_count - 1);
      t.first_bucket = std::min(t.first_bucket, bucket);
      t.last_bucket = std::max(t.last_bucket, bucket);
      ++t.counts[bucket];
      t.flipped_lowest[bucket] = std::max(t.flipped_lowest[bucket], ~key);
      t.highest[bucket] = std::max(t.highest[bucket], key);
    }
  }
}

void quantile_selection::end_pass() {
  const bool bracket_pass = bracketed_ && passes_ == 0;
  if (bracket_pass) {
    for (std::vector<tally>& worker : tallies_) move_to_room(worker[0].keys);
  }
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    tally merged = std::move(tallies_[0][g]);
    for (std::size_t w = 1; w < tallies_.size(); ++w) {
      tally& other = tallies_[w][g];
      merged.below += other.below;
      if (groups_[g].collect) {
        merged.keys.insert(merged.keys.end(), other.keys.begin(), other.keys.end());
        other.keys = std::vector<std::uint64_t>();  // its room given back: assigning {} would keep it
        continue;
      }
      merged.first_bucket = std::min(merged.first_bucket, other.first_bucket);
      merged.last_bucket = std::max(merged.last_bucket, other.last_bucket);
      for (std::size_t b = other.first_bucket; b <= other.last_bucket; ++b) {
        merged.counts[b] += other.counts[b];
        merged.flipped_lowest[b] = std::max(merged.flipped_lowest[b], other.flipped_lowest[b]);
        merged.highest[b] = std::max(merged.highest[b], other.highest[b]);
      }
    }
    if (passes_ == 0) {
      // Now the positions are known: floor(h) and, when h has a fraction,
      // the one after it.
      for (std::size_t b = merged.first_bucket; b <= merged.last_bucket; ++b) {
        count_ += static_cast<std::int64_t>(merged.counts[b]);
      }
      if (count_ > 0) {
        const double h = static_cast<double>(count_ - 1) * q_;
        const double low = std::floor(h);
        fraction_ = h - low;
        const auto first = std::clamp(static_cast<std::int64_t>(low), std::int64_t{0}, count_ - 1);
        targets_.push_back({first});
        if (fraction_ > 0 && first + 1 < count_) targets_.push_back({first + 1});
        for (target& t : targets_) t.in_prefix = count_;
      }
      if (bracket_pass && !bracket_overflow_) settle_in_bracket(merged.below);
    }
    settle(groups_[g], merged);
  }
  tallies_.clear();
  bracket_keys_ = zeroed_block();
  ++passes_;
  done_ = std::all_of(targets_.begin(), targets_.end(), [](const target& t) { return t.settled; });
}

// A wanted position among the collected values of the bracket is settled
// by selection there; the others go on by the histogram.
void quantile_selection::settle_in_bracket(std::int64_t below) {
  const auto inside = static_cast<std::int64_t>(bracket_used_.load());
  for (target& t : targets_) {
    if (t.rank < below || t.rank >= below + inside) continue;
    t.key = bracket_low_ + select_in_bracket(static_cast<std::size_t>(t.rank - below));
    t.settled = true;
  }
}

void quantile_selection::settle(const group& g, tally& merged) {
  for (target& t : targets_) {
    if (t.settled || t.prefix != g.prefix || t.bits != g.bits) continue;
    if (g.collect) {
      // Selection leaves a permutation, so a second target selects again.
      std::vector<std::uint64_t>& keys = merged.keys;
      auto nth = keys.begin() + t.rank;
      std::nth_element(keys.begin(), nth, keys.end());
      t.key = *nth;
      t.settled = true;
      continue;
    }
    std::int64_t before = 0;
    std::size_t bucket = merged.first_bucket;
    while (before + static_cast<std::int64_t>(merged.counts[bucket]) <= t.rank) {
      before += static_cast<std::int64_t>(merged.counts[bucket]);
      ++bucket;
    }
    t.rank -= before;
    t.in_prefix = static_cast<std::int64_t>(merged.counts[bucket]);
    if (~merged.flipped_lowest[bucket] == merged.highest[bucket]) {
      t.key = merged.highest[bucket];
      t.settled = true;
      continue;
    }
    t.prefix = (t.prefix << bucket_bits) | bucket;
    t.bits += bucket_bits;
  }
}

double quantile_selection::value() const {
  if (targets_.empty()) return not_a_number;
  const double low = key_value(targets_[0].key);
  if (targets_.size() == 1) return low;
  return low + fraction_ * (key_value(targets_[1].key) - low);
}

}  // namespace turvek
