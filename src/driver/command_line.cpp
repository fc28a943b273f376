/*
 * Turns the argument list into a command_line in two passes: the first looks only for a help or
 * version request, the second takes options and the path. An empty list sets the banner flag and
 * nothing else. An argument matching no option becomes the path, and a later one replaces an
 * earlier one.
 */
#include "driver/command_line.h"

#include <algorithm>

#include "common/messages.h"

namespace turvek {
namespace {

// Text over four characters never reaches std::stoi, so the conversion cannot overflow; whatever
// is not all digits becomes 0 and fails the range test. "0016" gives 16, "+8" is refused.
int thread_count(const std::string& text) {
  bool digits = !text.empty() && text.size() <= 4 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  int value = digits ? std::stoi(text) : 0;
  if (value < 1 || value > 1024) fatal_error("Error: invalid thread count \"%s\"", text.c_str());
  return value;
}

}  // namespace

command_line parse_command_line(const std::vector<std::string>& arguments) {
  command_line result;
  if (arguments.empty()) {
    result.banner = true;
    return result;
  }
  // Runs before any option is read, so "--threads x --help" still shows the help; of --help and
  // --version the earlier wins.
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      result.help = true;
      return result;
    }
    if (argument == "--version") {
      result.version = true;
      return result;
    }
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--threads") {
      // Steps past the value it takes; with none left, thread_count refuses the empty string.
      result.threads = thread_count(i + 1 < arguments.size() ? arguments[++i] : std::string());
    } else if (argument.rfind("--threads=", 0) == 0) {
      result.threads = thread_count(argument.substr(10));
    } else if (argument == "--progress") {
      result.progress = true;
    } else if (argument.size() >= 7 && (argument.compare(0, 7, "-search") == 0 ||
                                         argument.compare(0, 7, "-nosear") == 0)) {
      // Accepted for compatibility; they change nothing.
    } else {
      result.path = path_form(argument);
    }
  }
  return result;
}

std::string path_form(std::string path) {
  // runs\a.txt becomes runs/a.txt, while a/b\c stays as it is.
  if (path.find('/') == std::string::npos) std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

const char* usage_text() {
  return "Usage: turvek [options] [run-description-file]\n"
         "\n"
         "Finds the closest modern analogs of every fossil sample named by the run\n"
         "description and writes them, with their meta data, to the report file.\n"
         "Without a file the run description is read from standard input.\n"
         "\n"
         "Options:\n"
         "  --threads N    worker threads for the analog search (1 to 1024;\n"
         "                 default: every hardware thread)\n"
         "  --progress     show the search's progress on standard error when it\n"
         "                 is a terminal\n"
         "  -search, -nosearch\n"
         "                 accepted for compatibility; no effect\n"
         "  --help         print this summary and exit\n"
         "  --version      print the version and exit\n"
         "\n"
         "Called without any argument, turvek prints its banner.\n"
         "See turvek(1) for the run description, file formats and measures.\n";
}

}  // namespace turvek
