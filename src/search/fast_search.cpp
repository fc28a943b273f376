#include "search/fast_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace turvek {
namespace {

// Modern rows a tile may hold: the batch of fossil samples runs against one
// tile while it stays in the core's second-level cache, next to the batch's
// own values.
constexpr std::size_t tile_bytes = 128 * 1024;

// And at most this many groups, so that the distances of a tile, for every
// sample of the batch, stay small next to them.
constexpr std::size_t max_tile_groups = 8;

// Room for the candidates of the rankings of one thread's batch.
constexpr std::size_t selection_bytes = 4u << 20;

}  // namespace

best_selection::best_selection(std::size_t count, bool similarity) : count_(count), similarity_(similarity) {
  candidates_.resize(capacity(count));
}

// Twice the count, and some: the buffer is compacted when full, which then
// happens at most once per count new candidates.
std::size_t best_selection::capacity(std::size_t count) { return 2 * count + 64; }

std::size_t best_selection::bytes(std::size_t count) { return capacity(count) * sizeof(candidate); }

void best_selection::start() {
  held_ = 0;
  bounded_ = false;
}

// A key whose unsigned order is the ranking's order of distances: -0 ties
// with +0 as the comparators have it, and every not-a-number gets the
// largest key.
std::uint64_t best_selection::key_of(double distance) const {
  if (std::isnan(distance)) return std::numeric_limits<std::uint64_t>::max();
  if (distance == 0.0) distance = 0.0;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(distance);
  const std::uint64_t key = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
  return similarity_ ? ~key : key;
}

// Keeps the count best candidates; the count-th becomes the bound.
void best_selection::compact() {
  const auto first = candidates_.begin();
  const auto kth = first + static_cast<std::ptrdiff_t>(count_ - 1);
  std::nth_element(first, kth, first + static_cast<std::ptrdiff_t>(held_));
  held_ = count_;
  bounded_ = true;
  bound_ = kth->distance;
  bound_is_nan_ = std::isnan(bound_);
}

// Once count candidates are held, a distance enters only when it ranks
// before the bound, the count-th best so far; positions only grow, so a
// distance equal to the bound loses its tie. The test is on the doubles,
// so the common case (no entry) costs one comparison.
template <bool Similarity>
void best_selection::scan(const double* distances, std::size_t n, std::int32_t first_position) {
  for (std::size_t i = 0; i < n; ++i) {
    const double d = distances[i];
    if (bounded_) {
      // Behind a not-a-number every number enters.
      const bool enters = bound_is_nan_ ? !std::isnan(d) : Similarity ? d > bound_ : d < bound_;
      if (!enters) continue;
    }
    candidates_[held_++] = candidate{key_of(d), first_position + static_cast<std::int32_t>(i), d};
    if (held_ == candidates_.size()) compact();
  }
}

void best_selection::feed(const double* distances, std::size_t n, std::int32_t first_position) {
  if (count_ == 0) return;
  if (similarity_) {
    scan<true>(distances, n, first_position);
  } else {
    scan<false>(distances, n, first_position);
  }
}

std::size_t best_selection::finish(std::int32_t* positions, double* distances) {
  const std::size_t count = std::min(count_, held_);
  const auto first = candidates_.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(count);
  if (held_ > count) std::nth_element(first, last, first + static_cast<std::ptrdiff_t>(held_));
  std::sort(first, last);
  for (std::size_t r = 0; r < count; ++r) {
    positions[r] = candidates_[r].position;
    distances[r] = candidates_[r].distance;
  }
  return count;
}

fast_search::fast_search(measure_kind kind, const data_base& fossil,
                         const std::vector<std::unique_ptr<data_base>>& modern_bases,
                         const std::vector<match_table>& tables, worker_pool& pool, instruction_set set)
    : kind_(kind), fossil_(fossil), tables_(tables), pool_(pool), threads_(pool.size()), set_(set) {
  // Each tile is loaded from memory once per batch, so large batches keep
  // many threads from waiting on memory; but every thread gets a few.
  batch_ = std::clamp(fossil.sample_count() / (threads_ * 4), 8, 64);
  std::size_t max_pairs = 0;
  for (std::size_t m = 0; m < modern_bases.size(); ++m) {
    offsets_.push_back(modern_samples_.size());
    for (const sample& s : modern_bases[m]->samples) modern_samples_.push_back(&s);
    packed_.push_back(pack_modern(kind, *modern_bases[m], tables[m], pool_));
    const packed_modern& packed = packed_.back();
    max_pairs = std::max(max_pairs, static_cast<std::size_t>(packed.pairs));
    const std::size_t groups = std::clamp<std::size_t>(tile_bytes / std::max<std::size_t>(1, packed.group_bytes()), 1,
                                                       max_tile_groups);
    tile_groups_.push_back(static_cast<int>(std::min<std::size_t>(groups, std::max(packed.groups, 1))));
    tile_samples_ = std::max(tile_samples_, static_cast<std::size_t>(tile_groups_.back()) * group_lanes);
  }
  workers_.resize(static_cast<std::size_t>(threads_));
  for (worker& w : workers_) {
    w.fossils.resize(static_cast<std::size_t>(batch_));
    for (prepared_fossil& f : w.fossils) f.reserve(max_pairs);
    w.tile = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(batch_) * tile_samples_);
  }
}

// Runs the fossil samples [first, last) against each modern tile in turn,
// two at a time where they can share the loads, and hands each sample's
// distances of a tile to sink(i, distances, n, first run position).
template <typename Sink>
void fast_search::run_batch(worker& w, int first, int last, Sink sink) const {
  const std::size_t batch = static_cast<std::size_t>(last - first);
  for (std::size_t m = 0; m < packed_.size(); ++m) {
    const packed_modern& modern = packed_[m];
    for (std::size_t i = 0; i < batch; ++i) {
      w.fossils[i].prepare(kind_, fossil_.samples[static_cast<std::size_t>(first) + i], tables_[m]);
    }
    for (int g = 0; g < modern.groups; g += tile_groups_[m]) {
      const int end = std::min(modern.groups, g + tile_groups_[m]);
      const std::size_t n = static_cast<std::size_t>(std::min(modern.samples, end * group_lanes) - g * group_lanes);
      double* tile = w.tile.get();
      std::size_t i = 0;
      for (; i + 1 < batch; i += 2) {
        packed_distances(set_, modern, w.fossils[i], w.fossils[i + 1], g, end, tile + i * tile_samples_,
                         tile + (i + 1) * tile_samples_);
      }
      if (i < batch) packed_distances(set_, modern, w.fossils[i], g, end, tile + i * tile_samples_);
      for (i = 0; i < batch; ++i) {
        sink(i, tile + i * tile_samples_, n, offsets_[m] + static_cast<std::size_t>(g) * group_lanes);
      }
    }
  }
}

// Batches of batch_ samples, smaller towards the end so that the threads
// finish together: each takes at most a share of what is left.
std::vector<int> fast_search::batch_starts(int first, int last, int batch) const {
  std::vector<int> starts{first};
  while (starts.back() < last) {
    const int left = last - starts.back();
    starts.push_back(starts.back() + std::clamp(left / (2 * threads_), std::min(left, 2), batch));
  }
  return starts;
}

void fast_search::distances(int first, int last, double* rows) {
  const std::vector<int> starts = batch_starts(first, last, batch_);
  const int batches = static_cast<int>(starts.size()) - 1;
  const std::size_t total = modern_total();
  pool_.for_each(static_cast<std::size_t>(batches), 1, [&](int thread, std::size_t b) {
    worker& w = workers_[static_cast<std::size_t>(thread)];
    const int begin = starts[b];
    const int end = starts[b + 1];
    double* batch_rows = rows + static_cast<std::size_t>(begin - first) * total;
    run_batch(w, begin, end, [&](std::size_t i, const double* distances, std::size_t n, std::size_t position) {
      std::copy(distances, distances + n, batch_rows + i * total + position);
    });
  });
}

void fast_search::rank(int first, int last, bool similarity, std::size_t count, comparison* ranked,
                       progress_display& progress) {
  count = std::min(count, modern_total());
  // Fewer samples at a time when many analogs are asked for, so that the
  // candidates of a thread's batch stay within bounds.
  const std::size_t room = selection_bytes / best_selection::bytes(count);
  const int batch = static_cast<int>(std::clamp<std::size_t>(room, 2, static_cast<std::size_t>(batch_)));
  for (worker& w : workers_) {
    w.selections.assign(static_cast<std::size_t>(batch), best_selection(count, similarity));
    w.positions.resize(count);
    w.best.resize(count);
  }
  const std::vector<int> starts = batch_starts(first, last, batch);
  const int batches = static_cast<int>(starts.size()) - 1;
  pool_.for_each(static_cast<std::size_t>(batches), 1, [&](int thread, std::size_t b) {
    worker& w = workers_[static_cast<std::size_t>(thread)];
    const int begin = starts[b];
    const int end = starts[b + 1];
    for (int s = begin; s < end; ++s) w.selections[static_cast<std::size_t>(s - begin)].start();
    // Each tile's distances are ranked while they are still in cache.
    run_batch(w, begin, end, [&](std::size_t i, const double* distances, std::size_t n, std::size_t position) {
      w.selections[i].feed(distances, n, static_cast<std::int32_t>(position));
    });
    for (int s = begin; s < end; ++s) {
      const std::size_t got = w.selections[static_cast<std::size_t>(s - begin)].finish(w.positions.data(), w.best.data());
      comparison* out = ranked + static_cast<std::size_t>(s - first) * count;
      for (std::size_t r = 0; r < got; ++r) out[r] = comparison{modern_samples_[w.positions[r]], w.best[r]};
    }
    progress.advance(end - begin);
    if (thread == 0) progress.refresh();
  });
}

}  // namespace turvek
