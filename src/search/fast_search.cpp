#include "common/exact_arithmetic.h"

#include "search/fast_search.h"

#include <algorithm>
#include <optional>
#include <utility>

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

// Fossil samples a thread takes at a time against each tile. A tile comes
// from memory once for every batch: where the packed modern data outgrow
// the last-level cache, larger batches fetch them fewer times (a quarter
// more pair-terms a second for the products on 32 MB of packed data, an
// eighth more for the squared differences); where they stay in the cache,
// smaller ones keep the batch's prepared samples and distances in the
// second-level cache beside the tile.
constexpr int cached_batch = 64;
constexpr int uncached_batch = 256;
constexpr std::size_t cached_modern_bytes = 8u << 20;

// Room for the candidates of the rankings of one thread's batch.
constexpr std::size_t selection_bytes = 4u << 20;

// Pair-terms below which a chunk is ranked on the calling thread alone:
// about a millisecond of work.
constexpr double small_work_terms = 4e6;

}  // namespace

std::vector<std::shared_ptr<const packed_modern>> packed_modern_bases(const loaded_run& run,
                                                                      const std::vector<match_table>& tables,
                                                                      worker_pool& pool, packed_store* store) {
  std::optional<packed_store> own;
  if (store == nullptr) store = &own.emplace(run);
  std::vector<std::shared_ptr<const packed_modern>> packed;
  for (std::size_t m = 0; m < run.modern_bases().size(); ++m) packed.push_back(store->packed(m, tables[m], pool));
  return packed;
}

fast_search::fast_search(const loaded_run& run, const data_base& fossil, const std::vector<match_table>& tables,
                         std::vector<std::shared_ptr<const packed_modern>> packed, worker_pool& pool,
                         instruction_set set, int batch)
    : run_(run),
      fossil_(fossil),
      tables_(tables),
      pool_(pool),
      threads_(pool.size()),
      set_(set),
      packed_(std::move(packed)) {
  tile_groups_.assign(packed_.size(), 1);
  std::size_t packed_bytes = 0;
  for (std::size_t m = 0; m < packed_.size(); ++m) {
    if (!packed_[m]) continue;
    const packed_modern& modern = *packed_[m];
    packed_bytes += static_cast<std::size_t>(modern.groups) * modern.group_bytes();
    max_pairs_ = std::max(max_pairs_, static_cast<std::size_t>(modern.pairs));
    const std::size_t groups = std::clamp<std::size_t>(tile_bytes / std::max<std::size_t>(1, modern.group_bytes()), 1,
                                                       max_tile_groups);
    tile_groups_[m] = static_cast<int>(std::min<std::size_t>(groups, std::max(modern.groups, 1)));
    tile_samples_ = std::max(tile_samples_, static_cast<std::size_t>(tile_groups_[m]) * group_lanes);
  }
  // Large batches keep the threads from waiting on memory, but every thread
  // gets a few.
  const int most = packed_bytes > cached_modern_bytes ? uncached_batch : cached_batch;
  batch_ = batch > 0 ? batch : std::clamp(fossil.sample_count() / (threads_ * 4), 8, most);
  workers_.resize(static_cast<std::size_t>(threads_));
}

// A worker's room is made at its first batch, on its own thread: a page
// fault for nearly every prepared sample would otherwise be taken one after
// the other on the calling thread while the others wait.
void fast_search::make_room(worker& w) const {
  w.fossils.resize(static_cast<std::size_t>(batch_));
  for (prepared_fossil& f : w.fossils) f.reserve(run_.measure().kind, max_pairs_);
  w.tile = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(batch_) * tile_samples_);
}

// Runs the fossil samples [first, last) against each modern tile in turn
// from run position from on, two at a time where they can share the loads,
// and hands each tile's distances to sink(distances, stride, n, first run
// position), the distances of sample first + i at distances + i * stride.
template <typename Sink>
void fast_search::run_batch(worker& w, int first, int last, std::size_t from, const std::atomic<bool>* cancel,
                            Sink sink) const {
  const std::size_t batch = static_cast<std::size_t>(last - first);
  const measure_kind kind = run_.measure().kind;
  if (w.fossils.empty()) make_room(w);
  for (std::size_t m = 0; m < packed_.size(); ++m) {
    if (!packed_[m]) continue;
    const packed_modern& modern = *packed_[m];
    const std::size_t start = run_.modern_base_start(m);
    if (start + static_cast<std::size_t>(modern.samples) <= from) continue;
    for (std::size_t i = 0; i < batch; ++i) {
      w.fossils[i].prepare(kind, fossil_.samples[static_cast<std::size_t>(first) + i], tables_[m]);
    }
    const int first_group = from > start ? static_cast<int>((from - start) / group_lanes) : 0;
    for (int g = first_group; g < modern.groups; g += tile_groups_[m]) {
      check_cancel(cancel);
      const int end = std::min(modern.groups, g + tile_groups_[m]);
      const std::size_t n = static_cast<std::size_t>(std::min(modern.samples, end * group_lanes) - g * group_lanes);
      double* tile = w.tile.get();
      packed_distances(set_, modern, std::span<const prepared_fossil>(w.fossils.data(), batch), g, end, tile,
                       tile_samples_);
      sink(static_cast<const double*>(tile), tile_samples_, n, start + static_cast<std::size_t>(g) * group_lanes);
    }
  }
}

void fast_search::for_each_tile(int thread, int first, int last, std::size_t from, const std::atomic<bool>* cancel,
                                const std::function<void(const distance_tile&)>& visit) {
  run_batch(workers_[static_cast<std::size_t>(thread)], first, last, from, cancel,
            [&](const double* distances, std::size_t stride, std::size_t n, std::size_t position) {
              visit(distance_tile{first, last - first, position, n, stride, distances});
            });
}

// Batches of batch samples, smaller towards the end so that the threads
// finish together: each takes at most a share of what is left, in whole
// calls of the widest kernels, since a batch of fewer runs narrower ones
// and reads every modern tile again all the same. One thread has no one to
// wait for.
std::vector<int> fast_search::batch_starts(int first, int last, int batch) const {
  const int call = widest_kernel_call;
  std::vector<int> starts{first};
  while (starts.back() < last) {
    const int left = last - starts.back();
    const int share = threads_ > 1 ? left / (2 * threads_) / call * call : batch;
    starts.push_back(starts.back() + std::min({left, batch, std::max(share, call)}));
  }
  return starts;
}

bool fast_search::shared(int first, int last) const {
  double terms = 0;
  for (const auto& packed : packed_) {
    if (packed) terms += static_cast<double>(packed->samples) * packed->pairs;
  }
  return pool_.size() > 1 && terms * (last - first) >= small_work_terms;
}

void fast_search::rank(int first, int last, std::size_t count, comparison* ranked, progress_display& progress,
                       const std::atomic<bool>* cancel, const std::function<void(int, int)>& done) {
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
  const std::size_t grain = shared(first, last) ? 1 : static_cast<std::size_t>(batches);
  pool_.for_each(static_cast<std::size_t>(batches), grain, [&](int thread, std::size_t b) {
    worker& w = workers_[static_cast<std::size_t>(thread)];
    const int begin = starts[b];
    const int end = starts[b + 1];
    for (int s = begin; s < end; ++s) w.selections[static_cast<std::size_t>(s - begin)].start();
    // Each tile's distances are ranked while they are still in cache.
    run_batch(w, begin, end, 0, cancel,
              [&](const double* distances, std::size_t stride, std::size_t n, std::size_t position) {
                best_selection::feed_each(std::span<best_selection>(w.selections.data(),
                                                                    static_cast<std::size_t>(end - begin)),
                                          distances, stride, n, static_cast<std::int32_t>(position));
              });
    for (int s = begin; s < end; ++s) {
      w.selections[static_cast<std::size_t>(s - begin)].finish(ranked + static_cast<std::size_t>(s - first) * count);
    }
    if (done) done(begin, end);
    progress.advance(end - begin);
    if (thread == 0) progress.refresh();
  });
}

}  // namespace turvek
