// The tables read off the analogs: the reconstruction of every fossil
// sample and the evaluation of the modern set, tab-separated like the
// report.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "analogs/evaluation.h"
#include "analogs/reconstruction.h"
#include "common/output_file.h"
#include "report/plot.h"
#include "search/search.h"

namespace turvek {

// The header line of the reconstruction table, newline included.
std::string reconstruction_header(const std::vector<numeric_variable>& variables);
// One row of it for a fossil sample, newline included.
std::string reconstruction_line(const std::string& fossil_name, const reconstruction_row& row);

// The tab-separated evaluation table, header first.
std::string evaluation_table(const std::vector<evaluation_row>& rows);

// Each fossil sample's reconstruction, as the search ranks it: a row of the
// table (when there is one) and a sample of the plot (when there is one).
class reconstruction_writer : public ranking_sink {
 public:
  // table: opened, its header written; plot: its samples are appended.
  reconstruction_writer(const std::vector<numeric_variable>& variables, const analog_threshold& threshold,
                        bool similarity, output_file* table, plot_data* plot);

  void take(const sample& fossil, std::span<const comparison> ranked) override;

 private:
  const std::vector<numeric_variable>& variables_;
  const analog_threshold& threshold_;
  bool similarity_;
  output_file* table_;
  plot_data* plot_;
};

}  // namespace turvek
