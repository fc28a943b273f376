// The analog search of one fossil data base over the packed modern data
// bases, in parallel over fossil samples. Each fossil sample's distances are
// the reference measure's bit for bit, and its ranking is the reference
// ranking, whatever the number of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/parallel.h"
#include "database/data_base.h"
#include "measures/packed_measures.h"
#include "search/loaded_run.h"
#include "search/progress.h"
#include "search/ranking.h"

namespace turvek {

class fast_search {
 public:
  // Packs every modern data base of the run for its match table with the
  // fossil data base (tables[m] for modern data base m); the pool's workers
  // share the work. Throws std::bad_alloc.
  fast_search(const loaded_run& run, const data_base& fossil, const std::vector<match_table>& tables,
              worker_pool& pool, instruction_set set = best_instruction_set());

  // Fossil samples a thread takes at a time, all against one modern tile
  // before the next tile.
  int batch() const { return batch_; }

  // The best count analogs of fossil samples [first, last) in rank order,
  // count per sample into ranked. Counts the samples done on progress.
  // Checks cancel between tiles. Throws std::bad_alloc.
  void rank(int first, int last, std::size_t count, comparison* ranked, progress_display& progress,
            const std::atomic<bool>* cancel = nullptr);

 private:
  // One thread's room, made before the threads start.
  struct worker {
    std::vector<prepared_fossil> fossils;    // one per sample of a batch
    std::unique_ptr<double[]> tile;          // per sample of the batch, the distances of one tile
    std::vector<best_selection> selections;  // per sample of the batch
  };
  template <typename Sink>
  void run_batch(worker& w, int first, int last, const std::atomic<bool>* cancel, Sink sink) const;
  std::vector<int> batch_starts(int first, int last, int batch) const;

  const loaded_run& run_;
  const data_base& fossil_;
  const std::vector<match_table>& tables_;
  worker_pool& pool_;
  int threads_;
  instruction_set set_;
  int batch_;
  std::vector<packed_modern> packed_;
  std::vector<int> tile_groups_;  // per modern data base
  std::size_t tile_samples_ = 0;  // the most samples of a tile
  std::vector<worker> workers_;
};

}  // namespace turvek
