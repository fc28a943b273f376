// The packed copies of the modern data bases, shared by the passes of a run
// that measure against them over the same variables: the comparison of the
// modern samples with each other, then the search of every fossil data base
// that pairs all variables of a modern data base, use one copy.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "common/parallel.h"
#include "measures/packed_measures.h"
#include "search/loaded_run.h"

namespace turvek {

// The copies of one run, which the store must not outlive.
class packed_store {
 public:
  explicit packed_store(const loaded_run& run) : run_(run) {}

  const loaded_run& run() const { return run_; }

  // Modern data base m of the run packed for the table under the run's
  // measure, made on the pool's workers unless the kept copy serves. A copy
  // over every variable of m in order is kept for later passes; a copy over
  // fewer is not, and it replaces the kept one, so that at most one copy of
  // each data base stays beside the passes' own. Throws std::bad_alloc.
  std::shared_ptr<const packed_modern> packed(std::size_t m, const match_table& table, worker_pool& pool);

 private:
  const loaded_run& run_;
  std::vector<std::shared_ptr<const packed_modern>> kept_;  // per modern data base
};

}  // namespace turvek
