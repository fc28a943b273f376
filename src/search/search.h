// The analog search: the ranking of every modern sample for each fossil sample.
#pragma once

#include <functional>
#include <span>

#include "search/ranking.h"
#include "common/parallel.h"
#include "measures/measures.h"
#include "rundesc/run_description.h"

namespace turvek {

// Takes each fossil sample's ranking, in fossil order.
class ranking_sink {
 public:
  virtual ~ranking_sink() = default;
  virtual void write_report_block(const sample& fossil, std::span<const comparison> ranked) = 0;
};

// Sees each fossil sample with the ranking the report writer got, in the
// same order, after its block is written.
using search_observer = std::function<void(const sample& fossil, std::span<const comparison> ranked)>;

// Compares every fossil sample with every modern sample and hands each
// ranking to the report writer, in fossil order, and then to the observer.
// The twelve measures run packed and in parallel on threads threads (0:
// every hardware thread), with the reference's results; progress asks for
// the progress display on standard error.
void run_search(run_settings& settings, const measure_descriptor& measure, ranking_sink& report, worker_pool& pool,
                bool progress = false, const search_observer& observer = {});

// The same search, one measure call per pair of samples in the calling
// thread: the reference for the fast one.
void run_reference_search(run_settings& settings, const measure_descriptor& measure, ranking_sink& report,
                          const search_observer& observer = {});

}  // namespace turvek
