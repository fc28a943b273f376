// The command line: options, and the path of the run description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analogs/cross_validation.h"
#include "analogs/evaluation.h"

namespace turvek {

struct command_line {
  bool banner = false;   // no argument at all
  bool help = false;
  bool version = false;
  int threads = 0;       // 0: every hardware thread
  bool progress = false;  // progress display on standard error
  bool quiet = false;     // no summary and no progress on standard error
  // The optional outputs read off the analogs, and the quantile of the
  // modern pair distances that makes the analog threshold.
  std::optional<std::string> reconstruct_path;
  std::optional<std::string> evaluate_path;
  std::optional<std::string> plot_path;
  double quantile = 0.05;
  // How the modern set is cross-validated, the coordinates of h-block, the
  // number of analogs of the reconstruction and the range of the
  // evaluation (absent: the run's closest).
  std::optional<cross_validation> cv;
  std::optional<coordinate_names> coordinates;
  analog_choice k;
  std::optional<std::size_t> kmax;
  // Bootstrap cycles (0: none) and the seed of their draws.
  std::size_t bootstrap = 0;
  std::uint64_t seed = 1;
  // The fossil meta variable of depth or age, as given.
  std::optional<std::string> axis;
  std::optional<std::string> path;  // absent: read standard input
};

// Reads the arguments after the program name. Ends the run (fatal_error)
// on an unknown option ("--" and a name that is none), an invalid thread
// count, quantile, cross-validation, coordinate pair, number of analogs,
// bootstrap count or seed, or an output option without its file name.
command_line parse_command_line(const std::vector<std::string>& arguments);

// The path as opened: without any "/", every backslash becomes "/".
std::string path_form(std::string path);

// The --help text.
const char* usage_text();

}  // namespace turvek
