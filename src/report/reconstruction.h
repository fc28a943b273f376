// The tables read off the analogs: the reconstruction of every fossil
// sample and the evaluation of the modern set, tab-separated like the
// report.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analogs/bootstrap.h"
#include "analogs/evaluation.h"
#include "analogs/reconstruction.h"
#include "common/output_file.h"
#include "common/parallel.h"
#include "report/plot.h"
#include "search/search.h"

namespace turvek {

// The columns of the reconstruction table beyond today's: with k_columns,
// "V E k" after each figure "V E" gives the analogs it took; with
// bootstrap, "V E bootstrap", "V E s1" and "V E SEP" follow the columns of
// each variable V, for E mean and weighted mean; with an axis, its name
// heads the second column.
struct reconstruction_layout {
  bool k_columns = false;
  bool bootstrap = false;
  const fossil_axis* axis = nullptr;  // its name the second column, the sample's meta text in it
};

// The header line of the reconstruction table, newline included.
std::string reconstruction_header(const std::vector<numeric_variable>& variables,
                                  const reconstruction_layout& layout = {});
// One row of it for a fossil sample, newline included.
std::string reconstruction_line(const sample& fossil, const reconstruction_row& row,
                                const reconstruction_layout& layout = {});

// The tab-separated evaluation table, header first; with schemes a column
// names each row's cross-validation, with bootstrap two last columns hold
// the bootstrap rows' s1 and s2.
std::string evaluation_table(const std::vector<evaluation_row>& rows, bool schemes = false, bool bootstrap = false);

// Each fossil sample's reconstruction, as the search ranks it: a row of the
// table (when there is one) and a sample of the plot (when there is one).
class reconstruction_writer : public ranking_sink {
 public:
  // table: opened, its header written; plot: its samples are appended;
  // counts: the analogs of each figure (every analog ranked without).
  reconstruction_writer(const std::vector<numeric_variable>& variables, const analog_threshold& threshold,
                        bool similarity, output_file* table, plot_data* plot, const analog_counts* counts = nullptr,
                        reconstruction_layout layout = {});

  void take(const sample& fossil, std::span<const comparison> ranked) override;

  // With the bootstrap the rows wait, each with the head of its ranking
  // (depth analogs), for the end of the search: finish then runs the
  // fossil samples' cycles and writes them all. modern must outlive the
  // writer.
  void defer_for_bootstrap(const loaded_run& run, const bootstrap_settings& settings, const modern_bootstrap& modern,
                           std::size_t depth);

  // After the search: with the bootstrap, its figures and every row.
  // Throws std::bad_alloc.
  void finish(worker_pool& pool, const std::atomic<bool>* cancel = nullptr);

 private:
  void add(const sample& fossil, const reconstruction_row& row);

  const std::vector<numeric_variable>& variables_;
  const analog_threshold& threshold_;
  bool similarity_;
  output_file* table_;
  plot_data* plot_;
  const analog_counts* counts_;
  reconstruction_layout layout_;
  // The bootstrap's, and the rows it waits for.
  const loaded_run* run_ = nullptr;
  bootstrap_settings bootstrap_;
  const modern_bootstrap* modern_ = nullptr;
  std::size_t depth_ = 0;
  std::vector<const sample*> fossils_;
  std::vector<reconstruction_row> rows_;
  std::vector<comparison> heads_;      // depth_ per row
  std::vector<std::uint32_t> lengths_;  // per row
};

}  // namespace turvek
