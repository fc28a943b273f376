// The run description: the settings of one run and the data bases it names.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/data_base.h"

namespace turvek {

struct run_settings {
  std::vector<std::unique_ptr<data_base>> modern_bases;  // basis blocks, in file order
  std::vector<std::unique_ptr<data_base>> fossil_bases;  // sample blocks, in file order
  std::string output_name;
  std::string output_format;  // only echoed in the summary
  int closest = 1;
  std::vector<std::string> report_meta_names;  // "_" already turned into blanks
  std::string measure_name = "squared_chord";
  bool similarity = false;
  bool verbose = false;
};

// Reads the run description at path, or standard input when path is absent
// (named "stdin" in messages), into settings. Ends the run on any error.
void read_run_description(const std::optional<std::string>& path, run_settings& settings);

// Parses run description text; file_name names it in messages.
void parse_run_description(std::string_view text, const std::string& file_name, run_settings& settings);

// A data base with empty paths and formats and no samples.
std::unique_ptr<data_base> new_data_base();

}  // namespace turvek
