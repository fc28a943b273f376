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

// The end of a search over packed data that outgrow the cache: batches of
// fewer samples than this fetch every tile from memory for too little work
// (a batch of 8 ranked at 0.55 to 0.6 times the rate of one of 64), so the
// last samples are ranked in batches of this size, each split into slices
// of the modern samples that the threads share.
constexpr int split_batch = 64;
// Room for the slices' rankings of one call, which are merged once a
// batch's slices are all done.
constexpr std::size_t split_bytes = 4u << 20;

// Merges the rankings of one sample's slices of the modern samples, each
// in rank order (slice l's sizes[l] of them at lists + l * count), into
// the count best of them all at out. The order is total, so these are the
// ranking of the whole. next: room for slices positions.
void merge_rankings(const comparison* lists, const std::size_t* sizes, std::size_t slices, std::size_t count,
                    bool similarity, std::vector<std::size_t>& next, comparison* out) {
  std::fill(next.begin(), next.end(), 0);
  for (std::size_t r = 0; r < count; ++r) {
    const comparison* best = nullptr;
    std::size_t from = 0;
    for (std::size_t l = 0; l < slices; ++l) {
      if (next[l] == sizes[l]) continue;
      const comparison& c = lists[l * count + next[l]];
      if (best == nullptr || ranks_before(c.distance, static_cast<std::size_t>(c.modern_position), best->distance,
                                          static_cast<std::size_t>(best->modern_position), similarity)) {
        best = &c;
        from = l;
      }
    }
    if (best == nullptr) return;  // fewer than count in all
    out[r] = *best;
    ++next[from];
  }
}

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
                         instruction_set set, int batch, std::optional<bool> uncached)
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
  uncached_ = uncached.value_or(packed_bytes > cached_modern_bytes);
  const int most = uncached_ ? uncached_batch : cached_batch;
  batch_ = batch > 0 ? batch : std::clamp(fossil.sample_count() / (threads_ * 4), 8, most);
  room_samples_ = uncached_ ? std::max(batch_, split_batch) : batch_;
  workers_.resize(static_cast<std::size_t>(threads_));
}

// A worker's room is made at its first batch, on its own thread: a page
// fault for nearly every prepared sample would otherwise be taken one after
// the other on the calling thread while the others wait.
void fast_search::make_room(worker& w) const {
  w.fossils.resize(static_cast<std::size_t>(room_samples_));
  for (prepared_fossil& f : w.fossils) f.reserve(run_.measure().kind, max_pairs_);
  w.tile = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(room_samples_) * tile_samples_);
}

// Runs the fossil samples [first, last) against each modern tile in turn
// from run position from on, two at a time where they can share the loads,
// and hands each tile's distances to sink(distances, stride, n, first run
// position), the distances of sample first + i at distances + i * stride.
template <typename Sink>
void fast_search::run_batch(worker& w, int first, int last, std::size_t from, std::size_t until,
                            const std::atomic<bool>* cancel, Sink sink) const {
  const std::size_t batch = static_cast<std::size_t>(last - first);
  const measure_kind kind = run_.measure().kind;
  if (w.fossils.empty()) make_room(w);
  for (std::size_t m = 0; m < packed_.size(); ++m) {
    if (!packed_[m]) continue;
    const packed_modern& modern = *packed_[m];
    const std::size_t start = run_.modern_base_start(m);
    if (start + static_cast<std::size_t>(modern.samples) <= from) continue;
    if (start >= until) break;
    for (std::size_t i = 0; i < batch; ++i) {
      w.fossils[i].prepare(kind, fossil_.samples[static_cast<std::size_t>(first) + i], tables_[m]);
    }
    const int first_group = from > start ? static_cast<int>((from - start) / group_lanes) : 0;
    const int last_group = until - start >= static_cast<std::size_t>(modern.samples)
                               ? modern.groups
                               : static_cast<int>((until - start + group_lanes - 1) / group_lanes);
    for (int g = first_group; g < last_group; g += tile_groups_[m]) {
      check_cancel(cancel);
      const int end = std::min(last_group, g + tile_groups_[m]);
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
  run_batch(workers_[static_cast<std::size_t>(thread)], first, last, from, run_.modern_count(), cancel,
            [&](const double* distances, std::size_t stride, std::size_t n, std::size_t position) {
              visit(distance_tile{first, last - first, position, n, stride, distances});
            });
}

// Batches of batch samples, smaller towards the end so that the threads
// finish together: each takes at most a share of what is left, in whole
// calls of the widest kernels, since a batch of fewer runs narrower ones
// and reads every modern tile again all the same. One thread has no one to
// wait for. When the ranking is shared, over packed data that outgrow the
// cache, once the share falls below split_batch, the rest goes in batches
// of split_batch, each in slices of the modern samples: enough pieces for
// every thread to the end, of about the work of the smallest batches,
// without their fetching of every tile for a few samples.
fast_search::batch_plan fast_search::plan_batches(int first, int last, int batch, std::size_t count,
                                                  bool shared) const {
  const int call = widest_kernel_call;
  batch_plan plan;
  plan.starts.push_back(first);
  const std::size_t ranking_bytes = count * sizeof(comparison) * static_cast<std::size_t>(split_batch);
  bool may_split = shared && uncached_ && count > 0 && best_selection::bytes(count) * split_batch <= selection_bytes;
  while (plan.starts.back() < last) {
    const int left = last - plan.starts.back();
    const int share = threads_ > 1 ? left / (2 * threads_) / call * call : batch;
    if (may_split && share < split_batch) {
      // Four pieces a thread, and at least split_batch / call slices a
      // batch, so that a piece is about the work of call samples.
      const std::size_t batches = static_cast<std::size_t>((left + split_batch - 1) / split_batch);
      const std::size_t pieces = 4 * static_cast<std::size_t>(threads_);
      const std::size_t wanted =
          std::max<std::size_t>(static_cast<std::size_t>(split_batch / call), (pieces + batches - 1) / batches);
      plan.slice_from = modern_slices(std::min(wanted, split_bytes / (ranking_bytes * batches)));
      // Fewer slices would end the search on larger pieces than the
      // smallest batches.
      if (plan.slice_from.size() > static_cast<std::size_t>(split_batch / call)) {
        plan.split_from = plan.starts.size() - 1;
        for (int start = plan.starts.back() + split_batch; start < last; start += split_batch) {
          plan.starts.push_back(start);
        }
        plan.starts.push_back(last);
        return plan;
      }
      plan.slice_from.clear();
      may_split = false;  // too few groups, or too little room for the slices' rankings
    }
    plan.starts.push_back(plan.starts.back() + std::min({left, batch, std::max(share, call)}));
  }
  plan.split_from = plan.starts.size() - 1;
  return plan;
}

// The run positions where slices of the modern samples begin, and the
// end: whole groups, about as many of the packed data bases' groups in
// each.
std::vector<std::size_t> fast_search::modern_slices(std::size_t slices) const {
  std::size_t groups = 0;
  for (const auto& packed : packed_) {
    if (packed) groups += static_cast<std::size_t>(packed->groups);
  }
  slices = std::clamp<std::size_t>(slices, 1, std::max<std::size_t>(1, groups));
  std::vector<std::size_t> from;
  std::size_t before = 0;  // groups of the data bases before m
  for (std::size_t m = 0; m < packed_.size() && from.size() < slices; ++m) {
    if (!packed_[m]) continue;
    const std::size_t own = static_cast<std::size_t>(packed_[m]->groups);
    // Slice s begins at group s * groups / slices of all of them.
    for (std::size_t s = from.size(); s < slices && s * groups / slices < before + own; ++s) {
      from.push_back(run_.modern_base_start(m) + (s * groups / slices - before) * group_lanes);
    }
    before += own;
  }
  from.push_back(run_.modern_count());
  return from;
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
  const std::size_t selections = std::clamp<std::size_t>(room, 2, static_cast<std::size_t>(room_samples_));
  for (worker& w : workers_) w.selections.assign(selections, best_selection(count, run_.similarity(), set_));
  // Work too small to share runs on the calling thread alone: waking the
  // others would cost more than it saves.
  const bool share = shared(first, last);
  const batch_plan plan = plan_batches(first, last, batch, count, share);
  const std::size_t batches = plan.starts.size() - 1;
  const std::size_t whole = plan.split_from;
  const std::size_t slices = whole < batches ? plan.slice_from.size() - 1 : 1;
  const std::size_t pieces = whole + (batches - whole) * slices;
  // The slices' rankings of each split batch, sample by sample, and how
  // many slices of each batch are still to come.
  std::vector<comparison> sliced;
  std::vector<std::size_t> sliced_count;
  std::vector<std::atomic<std::size_t>> slices_left(batches - whole);
  if (whole < batches) {
    const std::size_t samples = static_cast<std::size_t>(plan.starts[batches] - plan.starts[whole]);
    sliced.resize(samples * slices * count);
    sliced_count.resize(samples * slices);
    for (auto& left : slices_left) left.store(slices, std::memory_order_relaxed);
  }
  auto finished = [&](int thread, int begin, int end) {
    if (done) done(begin, end);
    progress.advance(end - begin);
    if (thread == 0) progress.refresh();
  };
  pool_.for_each(pieces, share ? 1 : pieces, [&](int thread, std::size_t piece) {
    worker& w = workers_[static_cast<std::size_t>(thread)];
    const std::size_t b = piece < whole ? piece : whole + (piece - whole) / slices;
    const std::size_t slice = piece < whole ? 0 : (piece - whole) % slices;
    const int begin = plan.starts[b];
    const int end = plan.starts[b + 1];
    const std::size_t from = piece < whole ? 0 : plan.slice_from[slice];
    const std::size_t until = piece < whole ? run_.modern_count() : plan.slice_from[slice + 1];
    for (int s = begin; s < end; ++s) w.selections[static_cast<std::size_t>(s - begin)].start();
    // Each tile's distances are ranked while they are still in cache.
    run_batch(w, begin, end, from, until, cancel,
              [&](const double* distances, std::size_t stride, std::size_t n, std::size_t position) {
                best_selection::feed_each(std::span<best_selection>(w.selections.data(),
                                                                    static_cast<std::size_t>(end - begin)),
                                          distances, stride, n, static_cast<std::int32_t>(position));
              });
    if (piece < whole) {
      for (int s = begin; s < end; ++s) {
        w.selections[static_cast<std::size_t>(s - begin)].finish(ranked + static_cast<std::size_t>(s - first) * count);
      }
      finished(thread, begin, end);
      return;
    }
    // Sample s's ranking of this slice at sliced + (at(s) * slices + slice) * count.
    const auto at = [&](int s) { return static_cast<std::size_t>(s - plan.starts[whole]); };
    for (int s = begin; s < end; ++s) {
      const std::size_t into = at(s) * slices + slice;
      sliced_count[into] = w.selections[static_cast<std::size_t>(s - begin)].finish(sliced.data() + into * count);
    }
    // The thread that ranks a batch's last slice merges them: the slices
    // are in position order, and each ranking is in the one total order.
    if (slices_left[b - whole].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::vector<std::size_t> next(slices);
    for (int s = begin; s < end; ++s) {
      merge_rankings(sliced.data() + at(s) * slices * count, sliced_count.data() + at(s) * slices, slices, count,
                     run_.similarity(), next, ranked + static_cast<std::size_t>(s - first) * count);
    }
    finished(thread, begin, end);
  });
}

}  // namespace turvek
