#include "common/exact_arithmetic.h"

#include "report/reconstruction.h"

#include "analogs/figures.h"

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

std::string evaluation_table(const std::vector<evaluation_row>& rows) {
  std::string table = "Variable\tEstimator\tk\tRMSEP\tR squared\tMean bias\tMaximum bias\tn\tBest k\n";
  for (const evaluation_row& row : rows) {
    table += row.variable;
    table += row.weighted ? "\tweighted mean\t" : "\tmean\t";
    table += std::to_string(row.k);
    for (double figure : {row.rmsep, row.r_squared, row.mean_bias, row.maximum_bias}) {
      table += '\t';
      table += figure_field(figure);
    }
    table += '\t';
    table += std::to_string(row.n);
    table += row.best ? "\tyes\n" : "\tno\n";
  }
  return table;
}

reconstruction_writer::reconstruction_writer(const std::vector<numeric_variable>& variables,
                                             const analog_threshold& threshold, bool similarity, output_file* table,
                                             plot_data* plot)
    : variables_(variables), threshold_(threshold), similarity_(similarity), table_(table), plot_(plot) {}

void reconstruction_writer::take(const sample& fossil, std::span<const comparison> ranked) {
  const reconstruction_row row = reconstruct(ranked, variables_, threshold_, similarity_);
  if (table_ != nullptr) table_->write(reconstruction_line(fossil.name, row));
  if (plot_ != nullptr) {
    plot_->samples.push_back(
        {fossil.name, row.minimum_distance, row.no_close_analog.value_or(false), row.mean, row.weighted_mean});
  }
}

}  // namespace turvek
