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
#include "driver/comparison.h"
#include "driver/progress.h"
#include "measures/packed_measures.h"

namespace turvek {

// The best count positions of distances[0, total) in the total order of
// the ranking: by distance (ascending, or descending for a similarity),
// every not-a-number after every number, ties by position. Partial
// selection through a buffer of candidates: O(total) plus the sort of the
// count best.
class best_selection {
 public:
  // Throws std::bad_alloc.
  best_selection(std::size_t count, bool similarity);

  // Writes the count best positions in rank order to best.
  void select(const double* distances, std::size_t total, std::int32_t* best);

 private:
  struct candidate {
    std::uint64_t key;
    std::int32_t position;
    bool operator<(const candidate& other) const {
      return key != other.key ? key < other.key : position < other.position;
    }
  };
  std::uint64_t key_of(double distance) const;
  template <bool Similarity>
  std::size_t scan(const double* distances, std::size_t total, std::size_t count);

  std::size_t count_;
  bool similarity_;
  std::vector<candidate> candidates_;
};

class fast_search {
 public:
  // Packs every modern data base for its match table with the fossil data
  // base (tables[m] for modern_bases[m]). threads 0 means every hardware
  // thread. Throws std::bad_alloc.
  fast_search(measure_kind kind, const data_base& fossil, const std::vector<std::unique_ptr<data_base>>& modern_bases,
              const std::vector<match_table>& tables, int threads);

  int thread_count() const { return threads_; }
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
    std::vector<prepared_fossil> fossils;  // one per sample of a batch
    std::unique_ptr<double[]> rows;        // batch x modern_total(), touched first by its thread
    std::vector<std::int32_t> best;
  };
  void compute_rows(worker& w, int first, int last, double* rows) const;

  measure_kind kind_;
  const data_base& fossil_;
  const std::vector<match_table>& tables_;
  int threads_;
  std::vector<packed_modern> packed_;
  std::vector<std::size_t> offsets_;  // first run position of each modern data base
  std::vector<const sample*> modern_samples_;
  std::size_t max_pairs_ = 0;
  std::vector<worker> workers_;
};

// Fossil samples a thread takes at a time, all against one modern tile
// before the next tile.
constexpr int fast_search_batch = 8;

}  // namespace turvek
