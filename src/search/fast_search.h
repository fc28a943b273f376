// The analog search of one fossil data base over the packed modern data
// bases, in parallel over fossil samples. Each fossil sample's distances are
// the reference measure's bit for bit, and its ranking is the reference
// ranking, whatever the number of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/parallel.h"
#include "database/data_base.h"
#include "measures/packed_measures.h"
#include "search/loaded_run.h"
#include "search/packed_store.h"
#include "search/progress.h"
#include "search/ranking.h"

namespace turvek {

// Modern data base m packed for tables[m], for each m: from the store (made
// for this run) when one is given, else packed afresh. Throws
// std::bad_alloc.
std::vector<std::shared_ptr<const packed_modern>> packed_modern_bases(const loaded_run& run,
                                                                      const std::vector<match_table>& tables,
                                                                      worker_pool& pool, packed_store* store);

class fast_search {
 public:
  // packed[m]: modern data base m packed for its match table with the
  // fossil data base (tables[m]), or null for a data base the search leaves
  // out. batch: the fossil samples a thread takes at a time, or 0 for the
  // search's own choice. uncached: whether the packed data are ranked as
  // data that outgrow the last-level cache (larger batches, and the last
  // ones split into slices of the modern samples), or unset to judge by
  // their size. Throws std::bad_alloc.
  fast_search(const loaded_run& run, const data_base& fossil, const std::vector<match_table>& tables,
              std::vector<std::shared_ptr<const packed_modern>> packed, worker_pool& pool,
              instruction_set set = best_instruction_set(), int batch = 0,
              std::optional<bool> uncached = std::nullopt);

  // Fossil samples a thread takes at a time, all against one modern tile
  // before the next tile.
  int batch() const { return batch_; }

  // The distances of fossil samples [first_fossil, first_fossil + fossils)
  // to modern samples [first_modern, first_modern + modern) (run positions,
  // within one modern data base): the distance of fossil sample f and
  // modern sample s at distances[(f - first_fossil) * stride + s -
  // first_modern], the fossil sample being the measure's first operand.
  struct distance_tile {
    int first_fossil;
    int fossils;
    std::size_t first_modern;
    std::size_t modern;
    std::size_t stride;
    const double* distances;
  };

  // Runs fossil samples [first, last), at most batch() of them, against
  // the modern samples from run position from on (of the data bases not
  // left out), tile by tile in the room of the given thread, which no
  // other call may use at the same time; visit sees each tile while it is
  // still in cache. A tile may begin before from, at the start of its group
  // of group_lanes samples. Checks cancel between tiles.
  void for_each_tile(int thread, int first, int last, std::size_t from, const std::atomic<bool>* cancel,
                     const std::function<void(const distance_tile&)>& visit);

  // The best count analogs of fossil samples [first, last) in rank order,
  // count per sample into ranked. Counts the samples done on progress.
  // Checks cancel between tiles. When given, done(begin, end) is called on
  // the worker that ranked samples [begin, end), once their rankings are
  // in place. Throws std::bad_alloc.
  void rank(int first, int last, std::size_t count, comparison* ranked, progress_display& progress,
            const std::atomic<bool>* cancel = nullptr, const std::function<void(int, int)>& done = {});

  // Whether ranking samples [first, last) is worth sharing among the
  // workers; if not, rank runs them on the calling thread.
  bool shared(int first, int last) const;

 private:
  // One thread's room, made by make_room at its first batch.
  struct worker {
    std::vector<prepared_fossil> fossils;    // one per sample of a batch
    std::unique_ptr<double[]> tile;          // per sample of the batch, the distances of one tile
    std::vector<best_selection> selections;  // per sample of the batch
  };
  // The batches of a call of rank: starts[b] to starts[b + 1]; from batch
  // split_from on, each is ranked in slices of the modern samples,
  // slice_from[s] to slice_from[s + 1] (run positions).
  struct batch_plan {
    std::vector<int> starts;
    std::size_t split_from = 0;
    std::vector<std::size_t> slice_from;
  };
  void make_room(worker& w) const;
  template <typename Sink>
  void run_batch(worker& w, int first, int last, std::size_t from, std::size_t until, const std::atomic<bool>* cancel,
                 Sink sink) const;
  batch_plan plan_batches(int first, int last, int batch, std::size_t count, bool shared) const;
  std::vector<std::size_t> modern_slices(std::size_t slices) const;

  const loaded_run& run_;
  const data_base& fossil_;
  const std::vector<match_table>& tables_;
  worker_pool& pool_;
  int threads_;
  instruction_set set_;
  int batch_;
  bool uncached_ = false;  // the packed modern data outgrow the last-level cache
  int room_samples_ = 0;   // the most samples of a batch, split ones included
  std::vector<std::shared_ptr<const packed_modern>> packed_;
  std::vector<int> tile_groups_;  // per modern data base
  std::size_t tile_samples_ = 0;  // the most samples of a tile
  std::size_t max_pairs_ = 0;     // the most pairs of a table
  std::vector<worker> workers_;
};

}  // namespace turvek
