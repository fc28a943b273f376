// The reconstruction of a core as one picture, in plain SVG: a panel per
// reconstructed variable (weighted mean and mean along the fossil samples,
// which run down the vertical axis in report order, as in a stratigraphic
// diagram) and a panel of the minimum distance with the analog threshold.
#pragma once

#include <limits>
#include <string>
#include <vector>

namespace turvek {

struct data_base;

struct plot_sample {
  std::string name;
  double minimum_distance;  // not a number: none
  bool no_close_analog;
  std::vector<double> mean;           // one per variable; not a number: none
  std::vector<double> weighted_mean;  // one per variable
  // The sample's depth or age on the vertical axis, when the plot has one
  // (not a number: the sample is left out), and the half-width of the
  // error band around each weighted mean (not a number: none).
  double depth = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> error = {};
  // The fossil data base (the core) of the sample: each core is drawn as a
  // line of its own, and at its depths, beside the others.
  const data_base* core = nullptr;
};

// The error band around the weighted means: none, plus and minus the
// standard deviation of the analogs, or plus and minus the bootstrap's
// sample-specific error.
enum class error_band { none, deviation, bootstrap };

struct plot_data {
  std::vector<std::string> variables;
  std::vector<plot_sample> samples;  // report order
  double threshold;                  // not a number: none
  bool similarity;
  std::string measure_name;
  int analogs;  // analogs per fossil sample, or best_analogs
  // Each figure from the best number of analogs of the evaluation.
  static constexpr int best_analogs = -1;
  // The fossil meta variable of the vertical axis (samples at their depth
  // or age, increasing downward); empty: the samples in report order.
  std::string depth_name;
  error_band band = error_band::none;
};

std::string plot_svg(const plot_data& data);

// Round tick values (1, 2 or 5 times a power of ten apart, about four
// steps) covering low to high; the first and last ticks enclose both.
std::vector<double> round_ticks(double low, double high);

// A tick value with as many decimals as the step between ticks needs.
std::string tick_label(double value, double step);

}  // namespace turvek
