// The analog search of one fossil data base over packed modern data bases,
// in parallel over fossil samples. Each fossil sample's distances are the
// reference measure's bit for bit, and its ranking is the reference
// ranking, whatever the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "database/data_base.h"
#include "search/ranking.h"
#include "search/progress.h"
#include "measures/packed_measures.h"

namespace turvek {

// The best count of a fossil sample's distances in the total order of the
// ranking: by distance (ascending, or descending for a similarity), every
// not-a-number after every number, ties by position. The distances come in
// pieces, in order of position; partial selection through a buffer of
// candidates makes it O(positions) plus the sort of the count best.
class best_selection {
 public:
  // Throws std::bad_alloc.
  best_selection(std::size_t count, bool similarity);

  // The room one selection takes for count.
  static std::size_t bytes(std::size_t count);

  // Forgets every distance fed so far.
  void start();

  // The distances of positions [first_position, first_position + n).
  void feed(const double* distances, std::size_t n, std::int32_t first_position);

  // The count best in rank order (all of them when fewer were fed): their
  // positions and distances. Returns how many.
  std::size_t finish(std::int32_t* positions, double* distances);

 private:
  struct candidate {
    std::uint64_t key;
    std::int32_t position;
    double distance;
    bool operator<(const candidate& other) const {
      return key != other.key ? key < other.key : position < other.position;
    }
  };
  static std::size_t capacity(std::size_t count);
  std::uint64_t key_of(double distance) const;
  template <bool Similarity>
  void scan(const double* distances, std::size_t n, std::int32_t first_position);
  void compact();

  std::size_t count_;
  bool similarity_;
  std::vector<candidate> candidates_;
  std::size_t held_ = 0;
  bool bounded_ = false;
  bool bound_is_nan_ = false;
  double bound_ = 0.0;
};

class fast_search {
 public:
  // Packs every modern data base for its match table with the fossil data
  // base (tables[m] for modern_bases[m]); the pool's workers share the
  // work. Throws std::bad_alloc.
  fast_search(measure_kind kind, const data_base& fossil, const std::vector<std::unique_ptr<data_base>>& modern_bases,
              const std::vector<match_table>& tables, worker_pool& pool,
              instruction_set set = best_instruction_set());

  int thread_count() const { return threads_; }
  // Fossil samples a thread takes at a time, all against one modern tile
  // before the next tile.
  int batch() const { return batch_; }
  std::size_t modern_total() const { return modern_samples_.size(); }

  // The distances of fossil samples [first, last) to every modern sample,
  // modern samples in run order: row s - first of modern_total() doubles.
  void distances(int first, int last, double* rows);

  // The best count analogs of fossil samples [first, last) in rank order,
  // count per sample into ranked. Counts the samples done on progress.
  // Throws std::bad_alloc.
  void rank(int first, int last, bool similarity, std::size_t count, comparison* ranked, progress_display& progress);

 private:
  // One thread's room, made before the threads start.
  struct worker {
    std::vector<prepared_fossil> fossils;    // one per sample of a batch
    std::unique_ptr<double[]> tile;          // per sample of the batch, the distances of one tile
    std::vector<best_selection> selections;  // per sample of the batch
    std::vector<std::int32_t> positions;
    std::vector<double> best;
  };
  template <typename Sink>
  void run_batch(worker& w, int first, int last, Sink sink) const;
  std::vector<int> batch_starts(int first, int last, int batch) const;

  measure_kind kind_;
  const data_base& fossil_;
  const std::vector<match_table>& tables_;
  worker_pool& pool_;
  int threads_;
  instruction_set set_;
  int batch_;
  std::vector<packed_modern> packed_;
  std::vector<int> tile_groups_;      // per modern data base
  std::size_t tile_samples_ = 0;      // the most samples of a tile
  std::vector<std::size_t> offsets_;  // first run position of each modern data base
  std::vector<const sample*> modern_samples_;
  std::vector<worker> workers_;
};

}  // namespace turvek
