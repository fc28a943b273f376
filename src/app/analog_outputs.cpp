#include "app/analog_outputs.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <turvek/turvek.h>

#include "common/messages.h"
#include "common/output.h"

namespace turvek {

analog_outputs::analog_outputs(const loaded_run& run, analog_options options)
    : run_(run), options_(std::move(options)), threshold_{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0} {}

void analog_outputs::open() {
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
}

void analog_outputs::compare_modern_samples(worker_pool& pool, packed_store& packings) {
  if (!options_.any()) return;
  work_options work;
  work.pool = &pool;
  work.packings = &packings;
  modern_quality quality = compare_modern(run_, options_.quantile, evaluation_file_ != nullptr, work);
  variables_ = std::move(quality.variables);
  threshold_ = quality.threshold;
  const std::vector<evaluation_row>& evaluation = quality.evaluation;
  if (options_.reconstruct_path || evaluation_file_) {
    print_formatted("Analog threshold: %s (quantile %g of %ld modern pair distances)\n",
                    fixed_six(threshold_.value).c_str(), threshold_.quantile, static_cast<long>(threshold_.pairs));
  }
  if (evaluation_file_) {
    evaluation_file_->write(evaluation_table(evaluation));
    evaluation_file_->close();
  }
  if (reconstruction_file_) reconstruction_file_->write(reconstruction_header(variables_));
  for (const numeric_variable& variable : variables_) plot_.variables.push_back(variable.name);
  plot_.threshold = threshold_.value;
  plot_.similarity = run_.similarity();
  plot_.measure_name = options_.measure_name;
  plot_.analogs = std::clamp(run_.closest(), 0, static_cast<int>(run_.modern_count()));
}

ranking_sink* analog_outputs::sink() {
  if (!reconstruction_file_ && !plot_file_) return nullptr;
  if (!writer_) {
    writer_ = std::make_unique<reconstruction_writer>(variables_, threshold_, run_.similarity(),
                                                      reconstruction_file_.get(), plot_file_ ? &plot_ : nullptr);
  }
  return writer_.get();
}

void analog_outputs::finish() {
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
    outputs.push_back({"reconstruction table", *options_.reconstruct_path, reconstruction_file_ != nullptr});
  }
  if (options_.evaluate_path) outputs.push_back({"evaluation table", *options_.evaluate_path, true});
  if (options_.plot_path) outputs.push_back({"plot", *options_.plot_path, true});
  return outputs;
}

}  // namespace turvek
