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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analogs/bootstrap.h"
#include "analogs/cross_validation.h"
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
#include "measures/packed_measures.h"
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
  // The search's kernels: the best this machine runs unless given. With
  // reference, one reference measure call per pair instead (on the calling
  // thread): what the kernels are checked against.
  std::optional<instruction_set> kernels;
  bool reference = false;
};

// The data bases a run description names, loaded as the program loads
// them: the measure is looked up first, then every modern data base, then
// every fossil one, then the report names are settled. A pool's workers
// share the reading of large files.
loaded_run load_run(const run_settings& settings, const message_sink& messages = {}, worker_pool* pool = nullptr);

// A run over data bases the caller made (data_base_from_table, or the
// loader's load_data_base), under the measure of that name (any case, a
// leading part, as a run description gives it). The report meta names are
// taken as they are, without the "all" rule of a run description.
loaded_run make_run(data_base_list modern, data_base_list fossil, const std::string& measure_name, int closest,
                    std::vector<std::string> report_meta_names, const message_sink& messages = {});

// Without a modern sample no fossil sample has an analog and there is no
// threshold to reconstruct or evaluate with: ends with fatal_exit when the
// run has fossil samples or, with modern_outputs, is to write what the
// modern samples give (reconstructions, an evaluation, a plot). The
// warnings while loading said which files could not be read.
void require_modern_samples(const loaded_run& run, bool modern_outputs = false);

// Every fossil sample's ranking, in run order (fossil data bases in order,
// their samples in order), each of the closest analogs of the run, or of
// depth analogs when more (no more than there are modern samples).
std::vector<std::vector<comparison>> rank_analogs(const loaded_run& run, const work_options& options = {},
                                                  std::size_t depth = 0);

// The modern set against itself: the analog threshold at the quantile and,
// with evaluate, the leave-one-out evaluation for k = 1 up to the run's
// closest, of the report meta names that are numbers.
struct modern_quality {
  std::vector<numeric_variable> variables;
  analog_threshold threshold;
  std::vector<evaluation_row> evaluation;  // empty without evaluate
  // The analogs each figure of a reconstruction takes (the run's closest,
  // as many as there are modern samples, unless chosen otherwise).
  analog_counts analogs;
  // With the bootstrap: its rows (also in evaluation, after each variable
  // and estimator's cross-validation rows, when evaluating) and s2.
  modern_bootstrap bootstrap;
};
modern_quality compare_modern(const loaded_run& run, double quantile, bool evaluate,
                              const work_options& options = {});

// What compare_modern may do beyond the threshold: the evaluation under a
// cross-validation scheme, for k = 1 up to kmax (default: the larger of
// the run's closest and the k asked for, or of closest and 10 for the
// best k), and the number of analogs of the reconstructions. A k or kmax
// given is cut to the number of other modern samples, with a warning. The
// best k takes the evaluation, evaluate or not. Under h-block and group a
// scheme's meta variables must exist (else fatal_exit); samples the scheme
// cannot place draw a warning.
struct modern_settings {
  bool evaluate = false;
  cross_validation cv;                          // leave-one-out unless set
  std::optional<coordinate_names> coordinates;  // h-block: else latitude/lat and longitude/long/lon
  analog_choice k;                              // the run's closest unless set
  std::optional<std::size_t> kmax;
  bootstrap_settings bootstrap;                 // cycles 0: none
};
modern_quality compare_modern(const loaded_run& run, double quantile, const modern_settings& settings,
                              const work_options& options = {});

// The reconstruction of every fossil sample from its ranking (at least
// reconstruction_depth deep), each figure from the analogs quality gives it.
std::vector<reconstruction_row> reconstruct_all(const loaded_run& run,
                                                const std::vector<std::vector<comparison>>& rankings,
                                                const modern_quality& quality);

// The analogs each fossil sample's ranking must hold for the
// reconstructions of quality (and their bootstrap, with bootstrap cycles).
std::size_t reconstruction_depth(const loaded_run& run, const modern_quality& quality,
                                 const bootstrap_settings& bootstrap = {});

// Every fossil sample's bootstrap estimates, [fossil][v * 2 + e], from
// rankings reconstruction_depth deep, with the cycles and seed the modern
// samples' bootstrap of quality took.
std::vector<std::vector<bootstrap_estimate>> bootstrap_all(const loaded_run& run,
                                                           const std::vector<std::vector<comparison>>& rankings,
                                                           const modern_quality& quality,
                                                           const bootstrap_settings& bootstrap,
                                                           const work_options& options = {});

// The whole program on a command line (the program name first); returns
// the exit status.
int run_program(int argc, char** argv);

// The same as a process's main: a complete run ends the process with
// status 0 once every output is in place, leaving its data to the system
// rather than taking them apart; otherwise returns the exit status.
int program_main(int argc, char** argv);

}  // namespace turvek
