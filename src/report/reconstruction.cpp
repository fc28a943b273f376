#include "report/reconstruction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "common/messages.h"
#include "common/output.h"

namespace turvek {

std::string reconstruction_header(const std::vector<numeric_variable>& variables) {
  std::string header = "Sample ID\tAnalogs\tMinimum distance\tNo close analog";
  for (const numeric_variable& variable : variables) {
    for (const char* figure : {" mean", " weighted mean", " sd"}) {
      header += '\t';
      header += variable.name;
      header += figure;
    }
  }
  header += '\n';
  return header;
}

std::string reconstruction_line(const std::string& fossil_name, const reconstruction_row& row) {
  std::string line = fossil_name;
  line += '\t';
  line += std::to_string(row.analogs);
  line += '\t';
  if (row.analogs > 0) line += fixed_six(row.minimum_distance);
  line += '\t';
  if (row.no_close_analog) line += *row.no_close_analog ? "yes" : "no";
  for (std::size_t v = 0; v < row.mean.size(); ++v) {
    for (double figure : {row.mean[v], row.weighted_mean[v], row.deviation[v]}) {
      line += '\t';
      line += figure_field(figure);
    }
  }
  line += '\n';
  return line;
}

analog_outputs::analog_outputs(const run_settings& settings, const measure_descriptor& measure,
                               const analog_options& options)
    : options_(options), similarity_(measure.similarity) {
  if (!options.any()) return;
  // Every file is created before the long comparisons, so a wrong path
  // ends the run at once.
  std::unique_ptr<output_file> evaluation_file;
  if (options.reconstruct_path) {
    reconstruction_file_ = std::make_unique<output_file>(*options.reconstruct_path, "reconstruction");
  }
  if (options.evaluate_path) evaluation_file = std::make_unique<output_file>(*options.evaluate_path, "evaluation");
  if (options.plot_path) plot_file_ = std::make_unique<output_file>(*options.plot_path, "plot");
  try {
    variables_ = numeric_variables(settings);
    modern_ = std::make_unique<modern_set>(settings, measure, *options.pool);
    for (const numeric_variable& variable : variables_) figures_.push_back(modern_figures(*modern_, variable));
    std::unique_ptr<leave_one_out> ranked;
    if (evaluation_file) ranked = std::make_unique<leave_one_out>(modern_->size(), settings.closest);
    threshold_ = find_threshold(*modern_, options.quantile, similarity_, *options.pool, ranked.get());
    if (options.reconstruct_path || options.evaluate_path) {
      print_formatted("Analog threshold: %s (quantile %g of %ld modern pair distances)\n",
                      fixed_six(threshold_.value).c_str(), threshold_.quantile, static_cast<long>(threshold_.pairs));
    }
    if (evaluation_file) {
      evaluation_file->write(evaluation_table(evaluate(*ranked, *modern_, variables_, similarity_)));
      evaluation_file->close();
    }
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate space for modern pair distances");
  }
  if (reconstruction_file_) reconstruction_file_->write(reconstruction_header(variables_));
  for (const numeric_variable& variable : variables_) plot_.variables.push_back(variable.name);
  plot_.threshold = threshold_.value;
  plot_.similarity = similarity_;
  plot_.measure_name = settings.measure_name;
  plot_.analogs = std::clamp(settings.closest, 0, static_cast<int>(modern_->size()));
}

search_observer analog_outputs::observer() {
  if (!options_.any()) return {};
  return [this](const sample& fossil, std::span<const comparison> ranked) { take(fossil, ranked); };
}

reconstruction_row analog_outputs::reconstruct(std::span<const comparison> ranked) const {
  reconstruction_row row;
  row.analogs = ranked.size();
  row.minimum_distance = ranked.empty() ? std::numeric_limits<double>::quiet_NaN() : ranked[0].distance;
  if (!ranked.empty() && !std::isnan(threshold_.value)) {
    row.no_close_analog = no_close_analog(row.minimum_distance, threshold_, similarity_);
  }
  std::vector<std::size_t> positions;
  for (const comparison& analog : ranked) positions.push_back(modern_->index_of(*analog.modern_sample));
  std::vector<double> values(ranked.size());
  for (const std::vector<double>& figures : figures_) {
    analog_sums sums;
    for (std::size_t r = 0; r < ranked.size(); ++r) {
      values[r] = figures[positions[r]];
      sums.add(values[r], analog_weight(ranked[r].distance, similarity_));
    }
    row.mean.push_back(sums.mean());
    row.weighted_mean.push_back(sums.weighted_mean());
    row.deviation.push_back(sample_deviation(values, sums.mean()));
  }
  return row;
}

void analog_outputs::take(const sample& fossil, std::span<const comparison> ranked) {
  reconstruction_row row = reconstruct(ranked);
  if (reconstruction_file_) reconstruction_file_->write(reconstruction_line(fossil.name, row));
  if (plot_file_) {
    plot_.samples.push_back({fossil.name, row.minimum_distance,
                             row.no_close_analog.value_or(false), row.mean, row.weighted_mean});
  }
}

void analog_outputs::finish() {
  if (reconstruction_file_) reconstruction_file_->close();
  if (plot_file_) {
    plot_file_->write(plot_svg(plot_));
    plot_file_->close();
  }
}

}  // namespace turvek
