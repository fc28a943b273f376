// The optional outputs that read climate figures off the analogs: the
// reconstruction table, the leave-one-out evaluation of the modern set and
// the plot of the core, all resting on the analog threshold.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "analogs/analog_quality.h"
#include "analogs/figures.h"
#include "analogs/modern_pairs.h"
#include "search/search.h"
#include "report/plot.h"

namespace turvek {

struct analog_options {
  std::optional<std::string> reconstruct_path;
  std::optional<std::string> evaluate_path;
  std::optional<std::string> plot_path;
  double quantile = 0.05;
  worker_pool* pool = nullptr;
  bool any() const { return reconstruct_path || evaluate_path || plot_path; }
};

// One row of the reconstruction table: a fossil sample's figures from its
// ranked analogs.
struct reconstruction_row {
  std::size_t analogs;
  double minimum_distance;  // not a number without analogs
  std::optional<bool> no_close_analog;  // unknown without analogs or threshold
  std::vector<double> mean, weighted_mean, deviation;  // per variable
};

// The header line of the reconstruction table, newline included.
std::string reconstruction_header(const std::vector<numeric_variable>& variables);
// One row of it for a fossil sample, newline included.
std::string reconstruction_line(const std::string& fossil_name, const reconstruction_row& row);

class analog_outputs {
 public:
  // Runs before the search: creates the files asked for, compares the
  // modern samples with each other for the threshold (and the evaluation),
  // prints the threshold line with --reconstruct or --evaluate, and writes
  // the evaluation table. Does nothing when no output is asked for.
  analog_outputs(const run_settings& settings, const measure_descriptor& measure, const analog_options& options);

  // For run_search; empty when no output is asked for.
  search_observer observer();

  // The figures of one fossil sample from its ranked analogs.
  reconstruction_row reconstruct(std::span<const comparison> ranked) const;

  // After the search: closes the reconstruction table and writes the plot.
  void finish();

 private:
  void take(const sample& fossil, std::span<const comparison> ranked);

  analog_options options_;
  bool similarity_;
  std::unique_ptr<modern_set> modern_;
  std::vector<numeric_variable> variables_;
  std::vector<std::vector<double>> figures_;  // [variable][modern sample]
  analog_threshold threshold_{};
  std::unique_ptr<output_file> reconstruction_file_;
  std::unique_ptr<output_file> plot_file_;
  plot_data plot_;
};

}  // namespace turvek
