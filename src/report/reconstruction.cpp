/*
 * Writes reconstructions and evaluations as tab-separated text and passes the reconstructed
 * samples on to a table, a plot or both. Without a bootstrap, take() reconstructs a sample and
 * add() hands it on at once. After defer_for_bootstrap(), take() only stores the rows with the
 * head of each ranking, and finish() computes the errors and then adds the rows in the order they
 * came. So the deferral belongs before the first take() and finish() after the last. The header
 * and line functions each lay out the columns on their own and have to agree.
 */
#include "common/exact_arithmetic.h"

#include "report/reconstruction.h"

#include <algorithm>
#include <cmath>

#include "analogs/figures.h"

namespace turvek {

// The columns must follow reconstruction_line() one for one under the same layout. Per variable
// there are three figures, two more columns with k_columns, and six more with bootstrap.
std::string reconstruction_header(const std::vector<numeric_variable>& variables,
                                  const reconstruction_layout& layout) {
  std::string header = "Sample ID";
  if (layout.axis != nullptr) header += '\t' + layout.axis->name;
  header += "\tAnalogs\tMinimum distance\tNo close analog";
  for (const numeric_variable& variable : variables) {
    for (const char* figure : {" mean", " weighted mean", " sd"}) {
      header += '\t';
      header += variable.name;
      header += figure;
      // The names start with a space, so index 1 is the first letter; only " sd" begins with an s
      // there, and it has no k of its own.
      if (layout.k_columns && figure[1] != 's') {
        header += '\t';
        header += variable.name;
        header += figure;
        header += " k";
      }
    }
    if (!layout.bootstrap) continue;
    for (const char* estimator : {" mean", " weighted mean"}) {
      for (const char* figure : {" bootstrap", " s1", " SEP"}) {
        header += '\t';
        header += variable.name;
        header += estimator;
        header += figure;
      }
    }
  }
  header += '\n';
  return header;
}

std::string reconstruction_line(const sample& fossil, const reconstruction_row& row,
                                const reconstruction_layout& layout) {
  std::string line = fossil.name;
  if (layout.axis != nullptr) {
    line += '\t';
    const meta_value* value = layout.axis->value_of(fossil);
    // The tab is already written, so a sample without the value leaves an empty field and later
    // columns stay in line.
    if (value != nullptr && *value) line += **value;
  }
  line += '\t';
  line += std::to_string(row.analogs);
  line += '\t';
  if (row.analogs > 0) line += fixed_six(row.minimum_distance);
  line += '\t';
  // Three outcomes: yes, no, or an empty field where the question was not decided.
  if (row.no_close_analog) line += *row.no_close_analog ? "yes" : "no";
  for (std::size_t v = 0; v < row.mean.size(); ++v) {
    const double figures[] = {row.mean[v], row.weighted_mean[v], row.deviation[v]};
    // Read even when k_columns is off, so the row's counts need an entry for each variable in any
    // case.
    const std::size_t counts[] = {row.counts.mean[v], row.counts.weighted[v]};
    for (int f = 0; f < 3; ++f) {
      line += '\t';
      line += figure_field(figures[f]);
      if (layout.k_columns && f < 2) {
        line += '\t';
        line += std::to_string(counts[f]);
      }
    }
    if (!layout.bootstrap) continue;
    // Estimates lie in pairs, the mean at v * 2 and the weighted mean at v * 2 + 1, so the third
    // variable has 4 and 5. A row without them still writes its six fields, from not-a-number
    // figures.
    for (std::size_t e = 0; e < 2; ++e) {
      const bootstrap_estimate none{std::nan(""), std::nan(""), std::nan("")};
      const bootstrap_estimate& b = v * 2 + e < row.bootstrap.size() ? row.bootstrap[v * 2 + e] : none;
      for (double figure : {b.estimate, b.s1, b.sep}) {
        line += '\t';
        line += figure_field(figure);
      }
    }
  }
  line += '\n';
  return line;
}

// Both flags steer the heading and the rows alike; a column changed in one place must change in
// the other.
std::string evaluation_table(const std::vector<evaluation_row>& rows, bool schemes, bool bootstrap) {
  std::string table = schemes ? "Variable\tEstimator\tCross-validation\tk\tRMSEP\tR squared\tMean bias\tMaximum bias\tn\tBest k"
                              : "Variable\tEstimator\tk\tRMSEP\tR squared\tMean bias\tMaximum bias\tn\tBest k";
  table += bootstrap ? "\ts1\ts2\n" : "\n";
  for (const evaluation_row& row : rows) {
    table += row.variable;
    table += row.weighted ? "\tweighted mean\t" : "\tmean\t";
    if (schemes) {
      table += row.cross_validation;
      table += '\t';
    }
    table += std::to_string(row.k);
    for (double figure : {row.rmsep, row.r_squared, row.mean_bias, row.maximum_bias}) {
      table += '\t';
      table += figure_field(figure);
    }
    table += '\t';
    table += std::to_string(row.n);
    table += row.best ? "\tyes" : "\tno";
    if (bootstrap) {
      table += '\t';
      table += figure_field(row.s1);
      table += '\t';
      table += figure_field(row.s2);
    }
    table += '\n';
  }
  return table;
}

// table and plot may each be null, and add() then skips that output. counts must be given if the
// bootstrap is used, because finish() dereferences it.
reconstruction_writer::reconstruction_writer(const std::vector<numeric_variable>& variables,
                                             const analog_threshold& threshold, bool similarity, output_file* table,
                                             plot_data* plot, const analog_counts* counts,
                                             reconstruction_layout layout)
    : variables_(variables),
      threshold_(threshold),
      similarity_(similarity),
      table_(table),
      plot_(plot),
      counts_(counts),
      layout_(layout) {}

void reconstruction_writer::take(const sample& fossil, std::span<const comparison> analogs) {
  // A sample without any value (which loading warned of) is reconstructed
  // from no analog: its row's figures stay empty.
  const std::span<const comparison> ranked = has_any_value(fossil) ? analogs : std::span<const comparison>();
  const reconstruction_row row = reconstruct(ranked, variables_, threshold_, similarity_, counts_);
  if (run_ == nullptr) {
    add(fossil, row);
    return;
  }
  // Only the address is kept, so the sample has to stay in place until finish().
  fossils_.push_back(&fossil);
  rows_.push_back(row);
  const std::size_t kept = std::min(depth_, ranked.size());
  heads_.insert(heads_.end(), ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept));
  // Pads each sample to exactly depth_ entries, so that sample t starts at t * depth_. With a
  // depth of 3, a second sample with two analogs fills places 3 and 4, and 5 is filler that its
  // length of 2 keeps from being read. rows_ must already include this sample for the size to be
  // right.
  heads_.resize(rows_.size() * depth_, comparison{-1, 0.0});
  lengths_.push_back(static_cast<std::uint32_t>(kept));
}

void reconstruction_writer::add(const sample& fossil, const reconstruction_row& row) {
  if (table_ != nullptr) table_->write(reconstruction_line(fossil, row, layout_));
  if (plot_ == nullptr) return;
  // The plot has no third state: an undecided sample is drawn like one that has a close analog.
  plot_sample drawn{fossil.name, row.minimum_distance, row.no_close_analog.value_or(false), row.mean,
                    row.weighted_mean};
  if (layout_.axis != nullptr) drawn.depth = layout_.axis->number_of(fossil);
  drawn.core = fossil.owner;
  // Gives the plot one error per variable. The band surrounds the weighted mean, so the bootstrap
  // case takes the second estimate of the pair.
  for (std::size_t v = 0; v < row.mean.size(); ++v) {
    switch (plot_->band) {
      case error_band::none:
        break;
      case error_band::deviation:
        drawn.error.push_back(row.deviation[v]);
        break;
      case error_band::bootstrap:
        drawn.error.push_back(v * 2 + 1 < row.bootstrap.size() ? row.bootstrap[v * 2 + 1].sep : std::nan(""));
        break;
    }
  }
  plot_->samples.push_back(std::move(drawn));
}

// Setting run_ is what makes take() store rows instead of writing them. run and modern are kept by
// address and must last until finish(); depth is how many analogs of each ranking are kept.
void reconstruction_writer::defer_for_bootstrap(const loaded_run& run, const bootstrap_settings& settings,
                                                const modern_bootstrap& modern, std::size_t depth) {
  run_ = &run;
  bootstrap_ = settings;
  modern_ = &modern;
  depth_ = depth;
}

void reconstruction_writer::finish(worker_pool& pool, const std::atomic<bool>* cancel) {
  // Nothing was deferred, so the rows have already gone out through take().
  if (run_ == nullptr) return;
  const std::vector<std::vector<bootstrap_estimate>> estimates = bootstrap_fossils(
      *run_, rows_.size(),
      [&](std::size_t t) { return std::span<const comparison>(heads_).subspan(t * depth_, lengths_[t]); },
      variables_, *counts_, *modern_, bootstrap_, pool, cancel);
  for (std::size_t t = 0; t < rows_.size(); ++t) {
    rows_[t].bootstrap = estimates[t];
    add(*fossils_[t], rows_[t]);
  }
}

}  // namespace turvek
