// The analog search: every fossil sample of the run against every modern
// sample, ranked, each ranking handed to the sinks in fossil order.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "common/parallel.h"
#include "measures/packed_measures.h"
#include "search/loaded_run.h"
#include "search/packed_store.h"
#include "search/ranking.h"

namespace turvek {

// Takes the ranking of each fossil sample of the run, in fossil order.
class ranking_sink {
 public:
  virtual ~ranking_sink() = default;
  virtual void take(const sample& fossil, std::span<const comparison> ranked) = 0;
};

struct search_options {
  worker_pool* pool = nullptr;  // the fast search's workers; required unless reference
  bool progress = false;        // the progress display on standard error (a terminal)
  // One measure call per pair of samples in the calling thread: the plain
  // search the fast one is checked against.
  bool reference = false;
  // The kernels' instruction set; the best this machine runs unless given.
  std::optional<instruction_set> kernels;
  const std::atomic<bool>* cancel = nullptr;
  // Packed modern data bases that an earlier pass of the run left, and
  // that the search may use and keep; none: the search packs its own.
  packed_store* packings = nullptr;
  // Analogs ranked per fossil sample when more than the report's are
  // needed (no more than there are modern samples); the report still
  // writes its own closest.
  std::size_t depth = 0;
  // Fossil samples a worker ranks against each modern tile at a time; 0:
  // the search's own choice, which depends on the size of the packed data.
  int batch = 0;
  // Whether the packed data are ranked as data that outgrow the last-level
  // cache; unset: the search judges by their size.
  std::optional<bool> uncached;
};

// Whether the measure reads the values' size (and not only presence or
// shape): then data bases in different units give plausible nonsense.
bool uses_value_size(measure_kind kind);

// The sum of a typical sample's present working values (in working-variable
// order): the median by position, the element at (n - 1) / 2 of the sorted
// sums. Nothing for a data base without samples. Each sum is its sample's
// own, so large data bases share them among the workers.
std::optional<double> typical_sample_sum(const data_base& base, worker_pool* pool);

// Typical sums this far apart mean other units: percentages against
// proportions, counts of thousands against percentages. Closer sums are
// left alone: small sets and hand-made ones lie a few times apart in the
// same units.
constexpr double units_apart = 20;

// Warns when the typical sums of two data bases are units_apart or more
// apart; nothing when either has none.
void warn_if_units_differ(const data_base& first, std::optional<double> first_sum, const data_base& second,
                          std::optional<double> second_sum);

// The analogs of each ranking: closest, but no more than there are modern
// samples; warns once when closest asks for more and there are fossil
// samples to report.
std::size_t analogs_per_sample(const loaded_run& run);

// Compares every fossil sample with every modern sample. Before the first
// ranking of each fossil data base its match tables are built, with their
// warnings, in modern data base order.
void run_search(const loaded_run& run, const search_options& options, const std::vector<ranking_sink*>& sinks);

}  // namespace turvek
