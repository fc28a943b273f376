// The optional outputs read off the analogs: the reconstruction table, the
// leave-one-out evaluation of the modern set and the plot of the core, all
// resting on the analog threshold. Each step is a stage of the run of its
// own; constructing the object does nothing yet.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analogs/bootstrap.h"
#include "analogs/cross_validation.h"
#include "analogs/evaluation.h"
#include "analogs/figures.h"
#include "analogs/threshold.h"
#include "common/output_file.h"
#include "common/parallel.h"
#include "report/plot.h"
#include "report/reconstruction.h"
#include "report/report.h"
#include "report/run_summary.h"
#include "search/loaded_run.h"
#include "search/packed_store.h"
#include "search/search.h"

namespace turvek {

struct analog_options {
  std::optional<std::string> reconstruct_path;
  std::optional<std::string> evaluate_path;
  std::optional<std::string> plot_path;
  double quantile = 0.05;
  std::string measure_name;  // as the run description writes it, for the plot's title
  // The cross-validation of the evaluation, when given (the table then
  // names it), and its coordinates.
  std::optional<cross_validation> cv;
  std::optional<coordinate_names> coordinates;
  // The analogs of the reconstruction and the range of the evaluation.
  analog_choice k;
  std::optional<std::size_t> kmax;
  bootstrap_settings bootstrap;  // cycles 0: none
  // The fossil meta variable of depth or age, as given.
  std::optional<std::string> axis;
  bool any() const { return reconstruct_path || evaluate_path || plot_path; }
};

class analog_outputs {
 public:
  analog_outputs(const loaded_run& run, analog_options options);

  // Creates the files asked for, before the long comparisons, so that a
  // wrong path (or --axis name) ends the run at once; warns about the
  // fossil samples the plot cannot place.
  void open();

  // Compares the modern samples with each other for the threshold (and the
  // evaluation), prints the threshold line with --reconstruct or
  // --evaluate, writes the evaluation table and the reconstruction table's
  // header. Nothing when no output is asked for. The packed modern data
  // bases stay in packings for the search.
  void compare_modern_samples(worker_pool& pool, packed_store& packings);

  // The sink of the search for the reconstruction table and the plot;
  // nullptr when neither is asked for.
  ranking_sink* sink();

  // The analogs the sink needs ranked per fossil sample (0: the report's).
  std::size_t search_depth() const;

  // After the search: closes the reconstruction table and writes the plot.
  void finish();

  // Once the run has ended well: the new files take the places of the old.
  void commit();

  // What was written, for the run's summary.
  std::vector<written_output> written() const;

 private:
  bool sink_wanted() const;
  reconstruction_layout layout() const;

  const loaded_run& run_;
  analog_options options_;
  std::unique_ptr<output_file> reconstruction_file_;
  std::unique_ptr<output_file> evaluation_file_;
  std::unique_ptr<output_file> plot_file_;
  std::vector<numeric_variable> variables_;
  analog_counts counts_;
  modern_bootstrap bootstrap_;
  worker_pool* pool_ = nullptr;
  std::optional<fossil_axis> axis_;
  analog_threshold threshold_;
  plot_data plot_;
  std::unique_ptr<reconstruction_writer> writer_;
};

// The search with the report and the outputs as its sinks; then every file
// is finished and, only once all are written, put in place of the old.
void search_and_write(const loaded_run& run, analog_outputs& outputs, report_writer& report, worker_pool& pool,
                      packed_store& packings, bool progress);

}  // namespace turvek
