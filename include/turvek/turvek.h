// TURVEK as a library: data bases from files or from tables in memory, the
// analog search under any of the measures, and the analog threshold, the
// reconstructions and the leave-one-out evaluation as values. The
// command-line program is one client of it; bindings such as the R package
// are others.
//
// The contract:
// - Names from tables in memory are cleaned as the tab reader cleans them
//   (underscores to blanks, trailing blanks dropped; sample names cut to 63
//   characters). The missing value is -999.
// - Errors are exceptions: fatal_exit, whose what() is the "Error: ..."
//   message the program would print; cancelled when the caller's cancel
//   flag stopped the work. No exception escapes a parallel region.
// - Warnings and notes go to the caller's message sink (standard output
//   when it has none), from the calling thread only.
// - The library installs no signal handlers; long work checks the cancel
//   flag between pieces, so a caller can stop it within a fraction of a
//   second.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analogs/evaluation.h"
#include "analogs/figures.h"
#include "analogs/reconstruction.h"
#include "analogs/threshold.h"
#include "common/cancel.h"
#include "common/messages.h"
#include "common/parallel.h"
#include "load/loader.h"
#include "load/tables.h"
#include "measures/measures.h"
#include "rundesc/run_description.h"
#include "search/loaded_run.h"
#include "search/packed_store.h"
#include "search/ranking.h"

namespace turvek {

// Receives the text the program would print on standard output, in pieces
// as it is written (lines end with a newline).
using message_sink = std::function<void(std::string_view text)>;

struct work_options {
  int threads = 0;                            // 0: every hardware thread
  worker_pool* pool = nullptr;                // workers to share between calls, instead of threads
  const std::atomic<bool>* cancel = nullptr;  // set from anywhere to stop the work
  message_sink messages;                      // empty: standard output
  // Packed modern data bases to share between calls on the run it was made
  // for (the comparison of the modern samples, then the ranking of the
  // fossil ones), instead of packing them for each.
  packed_store* packings = nullptr;
};

// The data bases a run description names, loaded as the program loads
// them: the measure is looked up first, then every modern data base, then
// every fossil one, then the report names are settled.
loaded_run load_run(const run_settings& settings, const message_sink& messages = {});

// A run over data bases the caller made (data_base_from_table, or the
// loader's load_data_base), under the measure of that name (any case, a
// leading part, as a run description gives it).
loaded_run make_run(data_base_list modern, data_base_list fossil, const std::string& measure_name, int closest,
                    std::vector<std::string> report_meta_names, const message_sink& messages = {});

// Every fossil sample's ranking, in run order (fossil data bases in order,
// their samples in order), each of the closest analogs of the run (no more
// than there are modern samples).
std::vector<std::vector<comparison>> rank_analogs(const loaded_run& run, const work_options& options = {});

// The modern set against itself: the analog threshold at the quantile and,
// with evaluate, the leave-one-out evaluation for k = 1 up to the run's
// closest, of the report meta names that are numbers.
struct modern_quality {
  std::vector<numeric_variable> variables;
  analog_threshold threshold;
  std::vector<evaluation_row> evaluation;  // empty without evaluate
};
modern_quality compare_modern(const loaded_run& run, double quantile, bool evaluate,
                              const work_options& options = {});

// The reconstruction of every fossil sample from its ranking.
std::vector<reconstruction_row> reconstruct_all(const loaded_run& run,
                                                const std::vector<std::vector<comparison>>& rankings,
                                                const modern_quality& quality);

// The whole program on a command line (the program name first); returns
// the exit status.
int run_program(int argc, char** argv);

}  // namespace turvek
