// The command line: options, and the path of the run description.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace turvek {

struct command_line {
  bool banner = false;   // no argument at all
  bool help = false;
  bool version = false;
  int threads = 0;       // 0: every hardware thread
  bool progress = false;  // progress display on standard error
  std::optional<std::string> path;  // absent: read standard input
};

// Reads the arguments after the program name. Ends the run (fatal_error)
// on an invalid thread count.
command_line parse_command_line(const std::vector<std::string>& arguments);

// The path as opened: without any "/", every backslash becomes "/".
std::string path_form(std::string path);

// The --help text.
const char* usage_text();

}  // namespace turvek
