/*
 * Carries the reconstruction table, the evaluation table and the plot through a run as a fixed
 * sequence of stages. Opening the files comes first, then the comparison of the modern samples,
 * whose variables, analog counts and threshold stay in members and feed both the sink and the
 * plot. The search then drives that sink, and finishing writes out what it gathered. Whether a
 * file object exists decides in later stages if its output is produced. The last function runs
 * search, finishing and committing in the order they need.
 */
#include "common/exact_arithmetic.h"

#include "app/analog_outputs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include <turvek/turvek.h>

#include "common/messages.h"
#include "common/output.h"

namespace turvek {

// Until the modern samples are compared, the threshold is not a number and rests on 0 pairs.
analog_outputs::analog_outputs(const loaded_run& run, analog_options options)
    : run_(run), options_(std::move(options)), threshold_{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0} {}

void analog_outputs::open() {
  // Gives back nullptr when the path was not asked for, which later stages read as "skip this
  // output".
  auto open = [](const std::optional<std::string>& path, const char* kind) {
    std::unique_ptr<output_file> file;
    if (path) {
      file = std::make_unique<output_file>(*path, kind);
      file->open();
    }
    return file;
  };
  // Like the report, no table without fossil samples: an earlier one stays.
  if (run_.fossil_count() > 0) reconstruction_file_ = open(options_.reconstruct_path, "reconstruction");
  evaluation_file_ = open(options_.evaluate_path, "evaluation");
  plot_file_ = open(options_.plot_path, "plot");
  if (!options_.axis) return;
  axis_ = find_fossil_axis(run_, *options_.axis);
  if (!plot_file_) return;
  // The axis is sought even without a plot, but samples without a number are counted only for the
  // plot's warning.
  int unplaced = 0;
  for (const auto& base : run_.fossil_bases())
    for (const sample& s : base->samples) unplaced += std::isnan(axis_->number_of(s)) ? 1 : 0;
  if (unplaced > 0) {
    print_message("Warning: %d fossil samples have no number for %s; left out of the plot", unplaced,
                  options_.axis->c_str());
  }
}

void analog_outputs::compare_modern_samples(worker_pool& pool, packed_store& packings) {
  if (!options_.any()) return;
  // Kept for finish(), which has no pool parameter; it stays nullptr when no output is asked for.
  pool_ = &pool;
  work_options work;
  work.pool = &pool;
  work.packings = &packings;
  modern_settings settings;
  settings.evaluate = evaluation_file_ != nullptr;
  if (options_.cv) settings.cv = *options_.cv;
  settings.coordinates = options_.coordinates;
  settings.k = options_.k;
  settings.kmax = options_.kmax;
  settings.bootstrap = options_.bootstrap;
  modern_quality quality = compare_modern(run_, options_.quantile, settings, work);
  variables_ = std::move(quality.variables);
  // No meta line in the report block, or a modern meta file not read: the
  // tables would hold their analog columns only, the evaluation a header.
  if (variables_.empty() && (options_.reconstruct_path || evaluation_file_)) {
    print_message(warning_kind::figures_short,
                  "Warning: no report meta variable holds figures in the modern meta data; nothing is reconstructed "
                  "or evaluated");
  }
  counts_ = std::move(quality.analogs);
  bootstrap_ = std::move(quality.bootstrap);
  threshold_ = quality.threshold;
  // Refers into quality, which lives to the end of this function; unlike the members moved out
  // above, the rows are still in place.
  const std::vector<evaluation_row>& evaluation = quality.evaluation;
  if (options_.reconstruct_path || evaluation_file_) {
    print_formatted("Analog threshold: %s (quantile %g of %ld modern pair distances)\n",
                    fixed_six(threshold_.value).c_str(), threshold_.quantile, static_cast<long>(threshold_.pairs));
  }
  if (evaluation_file_) {
    const bool bootstrap = options_.bootstrap.cycles > 0;
    evaluation_file_->write(evaluation_table(evaluation, options_.cv.has_value() || bootstrap, bootstrap));
    evaluation_file_->close();
  }
  // Needs variables_ filled above. The header and the writer made in sink() both take their
  // columns from layout(), so the two agree.
  if (reconstruction_file_) reconstruction_file_->write(reconstruction_header(variables_, layout()));
  for (const numeric_variable& variable : variables_) plot_.variables.push_back(variable.name);
  plot_.threshold = threshold_.value;
  plot_.similarity = run_.similarity();
  plot_.measure_name = options_.measure_name;
  if (axis_) plot_.depth_name = axis_->name;
  // The bootstrap goes before the axis: with both given, the band is the bootstrap's. With
  // neither, plot_.band keeps its default.
  if (options_.bootstrap.cycles > 0) {
    plot_.band = error_band::bootstrap;
  } else if (axis_) {
    plot_.band = error_band::deviation;
  }
  switch (options_.k.how) {
    case analog_choice::rule::closest:
      // No more analogs can be shown than there are modern samples: with closest 10 and 6 modern
      // samples this gives 6.
      plot_.analogs = std::clamp(run_.closest(), 0, static_cast<int>(run_.modern_count()));
      break;
    case analog_choice::rule::number:
      plot_.analogs = static_cast<int>(counts_.most());
      break;
    case analog_choice::rule::best:
      plot_.analogs = plot_data::best_analogs;
      break;
  }
}

// The layout holds a pointer into axis_, so it must not outlive this object, and open() has to
// come before it for the axis to be there.
reconstruction_layout analog_outputs::layout() const {
  reconstruction_layout layout;
  layout.k_columns = options_.k.given();
  layout.bootstrap = options_.bootstrap.cycles > 0;
  if (axis_) layout.axis = &*axis_;
  return layout;
}

std::size_t analog_outputs::search_depth() const {
  if (!sink_wanted()) return 0;
  if (options_.bootstrap.cycles == 0) return counts_.most();
  // The bootstrap may need more analogs ranked than the reconstruction itself uses, so the larger
  // depth serves both.
  return std::max(counts_.most(), fossil_bootstrap_depth(counts_, run_.modern_count()));
}

bool analog_outputs::sink_wanted() const { return reconstruction_file_ || plot_file_; }

ranking_sink* analog_outputs::sink() {
  if (!sink_wanted()) return nullptr;
  // Built on the first call and reused after that. It takes the variables, threshold and counts as
  // they stand now, so compare_modern_samples() must have run; this object keeps ownership of the
  // writer.
  if (!writer_) {
    writer_ = std::make_unique<reconstruction_writer>(variables_, threshold_, run_.similarity(),
                                                      reconstruction_file_.get(), plot_file_ ? &plot_ : nullptr,
                                                      &counts_, layout());
    if (options_.bootstrap.cycles > 0) {
      writer_->defer_for_bootstrap(run_, options_.bootstrap, bootstrap_, search_depth());
    }
  }
  return writer_.get();
}

void analog_outputs::finish() {
  // The writer finishes before the table is closed and the plot drawn, as it may still add to
  // both.
  if (writer_ && pool_ != nullptr) {
    try {
      writer_->finish(*pool_);
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not allocate space for the bootstrap");
    }
  }
  if (reconstruction_file_) reconstruction_file_->close();
  if (plot_file_) {
    plot_file_->write(plot_svg(plot_));
    plot_file_->close();
  }
}

void analog_outputs::commit() {
  for (output_file* file : {reconstruction_file_.get(), evaluation_file_.get(), plot_file_.get()})
    if (file != nullptr) file->commit();
}

std::vector<written_output> analog_outputs::written() const {
  std::vector<written_output> outputs;
  if (options_.reconstruct_path) {
    // The flag is false when a path was given but open() made no file for want of fossil samples;
    // the other two files are opened whenever their path is given.
    outputs.push_back({"reconstruction table", *options_.reconstruct_path, reconstruction_file_ != nullptr});
  }
  if (options_.evaluate_path) outputs.push_back({"evaluation table", *options_.evaluate_path, true});
  if (options_.plot_path) outputs.push_back({"plot", *options_.plot_path, true});
  return outputs;
}

void search_and_write(const loaded_run& run, analog_outputs& outputs, report_writer& report, worker_pool& pool,
                      packed_store& packings, bool progress) {
  std::vector<ranking_sink*> sinks{&report};
  if (ranking_sink* reconstruction = outputs.sink()) sinks.push_back(reconstruction);
  search_options search;
  search.pool = &pool;
  search.packings = &packings;
  search.progress = progress;
  // Set from the same condition as the sink above: without that sink the depth is 0.
  search.depth = outputs.search_depth();
  run_search(run, search, sinks);

  // Both finish before either commits, so a run that ends in outputs.finish() leaves the earlier
  // report in place too.
  report.finish();
  outputs.finish();
  // Only now, with everything written, do the new files replace the old.
  report.commit();
  outputs.commit();
}

}  // namespace turvek
