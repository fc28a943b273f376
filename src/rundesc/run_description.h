// The run description: the settings of one run as its file gives them. It
// names the data bases by their files; loading them is the loader's work,
// and nothing changes these settings after parsing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace turvek {

// The files of one basis or sample block.
struct data_base_files {
  std::string data_path;
  std::string data_format;  // empty: none given
  std::string transform_path;
  std::string meta_path;
  std::string meta_format;
};

struct run_settings {
  std::vector<data_base_files> modern_bases;  // basis blocks, in file order
  std::vector<data_base_files> fossil_bases;  // sample blocks, in file order
  std::string output_name;
  std::string output_format;  // only echoed in the summary
  int closest = 1;
  std::vector<std::string> report_meta_names;  // "_" already turned into blanks
  std::string measure_name = "squared_chord";
  bool verbose = false;
};

// Reads the run description at path, or standard input when path is absent
// (named "stdin" in messages). Ends the run on any error.
run_settings read_run_description(const std::optional<std::string>& path);

// Parses run description text; file_name names it in messages.
run_settings parse_run_description(std::string_view text, const std::string& file_name);

}  // namespace turvek
