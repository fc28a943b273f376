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

class packed_store {
 public:
  // Modern data base m of the run packed for the table under the run's
  // measure, made on the pool's workers unless the kept copy serves. A copy
  // over every variable of m in order is kept for later passes; a copy over
  // fewer is not, and it replaces the kept one, so that at most one copy of
  // each data base stays beside the passes' own. Throws std::bad_alloc.
  std::shared_ptr<const packed_modern> packed(const loaded_run& run, std::size_t m, const match_table& table,
                                              worker_pool& pool);

 private:
  struct kept_copy {
    const data_base* base = nullptr;
    std::shared_ptr<const packed_modern> packed;
  };
  std::vector<kept_copy> kept_;  // per modern data base
};

}  // namespace turvek
