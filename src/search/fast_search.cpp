#include "common/exact_arithmetic.h"

#include "search/fast_search.h"

#include <algorithm>

#include "common/cancel.h"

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

// Pair-terms below which a chunk is ranked on the calling thread alone:
// about a millisecond of work.
constexpr double small_work_terms = 4e6;

}  // namespace

fast_search::fast_search(const loaded_run& run, const data_base& fossil, const std::vector<match_table>& tables,
                         worker_pool& pool, instruction_set set)
    : run_(run), fossil_(fossil), tables_(tables), pool_(pool), threads_(pool.size()), set_(set) {
  // Each tile is loaded from memory once per batch, so large batches keep
  // many threads from waiting on memory; but every thread gets a few.
  batch_ = std::clamp(fossil.sample_count() / (threads_ * 4), 8, 64);
  std::size_t max_pairs = 0;
  const measure_kind kind = run.measure().kind;
  for (std::size_t m = 0; m < run.modern_bases().size(); ++m) {
    packed_.push_back(pack_modern(kind, *run.modern_bases()[m], tables[m], pool_));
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
void fast_search::run_batch(worker& w, int first, int last, const std::atomic<bool>* cancel, Sink sink) const {
  const std::size_t batch = static_cast<std::size_t>(last - first);
  const measure_kind kind = run_.measure().kind;
  for (std::size_t m = 0; m < packed_.size(); ++m) {
    const packed_modern& modern = packed_[m];
    for (std::size_t i = 0; i < batch; ++i) {
      w.fossils[i].prepare(kind, fossil_.samples[static_cast<std::size_t>(first) + i], tables_[m]);
    }
    for (int g = 0; g < modern.groups; g += tile_groups_[m]) {
      check_cancel(cancel);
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
        sink(i, tile + i * tile_samples_, n, run_.modern_base_start(m) + static_cast<std::size_t>(g) * group_lanes);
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

void fast_search::rank(int first, int last, std::size_t count, comparison* ranked, progress_display& progress,
                       const std::atomic<bool>* cancel) {
  count = std::min(count, run_.modern_count());
  // Fewer samples at a time when many analogs are asked for, so that the
  // candidates of a thread's batch stay within bounds.
  const std::size_t room = selection_bytes / best_selection::bytes(count);
  const int batch = static_cast<int>(std::clamp<std::size_t>(room, 2, static_cast<std::size_t>(batch_)));
  for (worker& w : workers_) {
    w.selections.assign(static_cast<std::size_t>(batch), best_selection(count, run_.similarity(), set_));
  }
  const std::vector<int> starts = batch_starts(first, last, batch);
  const int batches = static_cast<int>(starts.size()) - 1;
  // Work too small to share runs on the calling thread alone: waking the
  // others would cost more than it saves.
  double terms = 0;
  for (const packed_modern& packed : packed_) terms += static_cast<double>(packed.samples) * packed.pairs;
  terms *= last - first;
  const std::size_t grain = terms < small_work_terms ? static_cast<std::size_t>(batches) : 1;
  pool_.for_each(static_cast<std::size_t>(batches), grain, [&](int thread, std::size_t b) {
    worker& w = workers_[static_cast<std::size_t>(thread)];
    const int begin = starts[b];
    const int end = starts[b + 1];
    for (int s = begin; s < end; ++s) w.selections[static_cast<std::size_t>(s - begin)].start();
    // Each tile's distances are ranked while they are still in cache.
    run_batch(w, begin, end, cancel, [&](std::size_t i, const double* distances, std::size_t n, std::size_t position) {
      w.selections[i].feed(distances, n, static_cast<std::int32_t>(position));
    });
    for (int s = begin; s < end; ++s) {
      w.selections[static_cast<std::size_t>(s - begin)].finish(ranked + static_cast<std::size_t>(s - first) * count);
    }
    progress.advance(end - begin);
    if (thread == 0) progress.refresh();
  });
}

}  // namespace turvek
