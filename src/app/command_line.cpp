#include "common/exact_arithmetic.h"

#include "app/command_line.h"

#include <algorithm>
#include <cstdlib>

#include "common/messages.h"
#include "common/numbers.h"

namespace turvek {
namespace {

bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits only, leading zeros allowed, 1 to 1024.
int thread_count(const std::string& text) {
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
  const std::string digits = text.substr(first);
  const int value = all_digits(text) && digits.size() <= 4 ? std::atoi(digits.c_str()) : 0;
  if (value < 1 || value > 1024) fatal_error("Error: invalid thread count \"%s\"", text.c_str());
  return value;
}

double quantile_value(const std::string& text) {
  std::optional<double> value = decimal_number(text);
  if (!value || *value < 0 || *value > 1) fatal_error("Error: invalid quantile \"%s\"", text.c_str());
  return *value;
}

std::string file_name(const char* option, const std::string& text) {
  if (text.empty()) fatal_error("Error: missing file name for %s", option);
  return text;
}

}  // namespace

command_line parse_command_line(const std::vector<std::string>& arguments) {
  command_line result;
  if (arguments.empty()) {
    result.banner = true;
    return result;
  }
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
  // Left to right, the first fault wins. A value option takes the next
  // argument, whatever it is, or its text after "="; a flag takes none.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.rfind("--", 0) != 0) {
      if (argument.size() >= 7 && (argument.compare(0, 7, "-search") == 0 || argument.compare(0, 7, "-nosear") == 0)) {
        continue;  // accepted for compatibility; they change nothing
      }
      result.path = path_form(argument);
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (equals == std::string::npos) {
      if (name == "--progress") {
        result.progress = true;
        continue;
      }
      if (name == "--quiet") {
        result.quiet = true;
        continue;
      }
    }
    auto value = [&]() -> std::string {
      if (equals != std::string::npos) return argument.substr(equals + 1);
      return i + 1 < arguments.size() ? arguments[++i] : std::string();
    };
    if (name == "--threads") {
      result.threads = thread_count(value());
    } else if (name == "--quantile") {
      result.quantile = quantile_value(value());
    } else if (name == "--reconstruct") {
      result.reconstruct_path = file_name("--reconstruct", value());
    } else if (name == "--evaluate") {
      result.evaluate_path = file_name("--evaluate", value());
    } else if (name == "--plot") {
      result.plot_path = file_name("--plot", value());
    } else {
      fatal_error("Error: unknown option \"%s\"", argument.c_str());
    }
  }
  return result;
}

std::string path_form(std::string path) {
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
         "  --threads N         worker threads (1 to 1024; default: all of them)\n"
         "  --progress          show the search's progress on standard error (a terminal)\n"
         "  --quiet             no summary of the run and no progress on standard error\n"
         "  --reconstruct FILE  write each fossil sample's climate from its analogs\n"
         "  --evaluate FILE     write the leave-one-out errors of the modern samples\n"
         "  --plot FILE         draw the reconstruction and minimum distances as SVG\n"
         "  --quantile Q        quantile of the modern pair distances that sets the\n"
         "                      analog threshold (0 to 1; default 0.05)\n"
         "  -search, -nosearch  accepted for compatibility; no effect\n"
         "  --help              print this summary and exit\n"
         "  --version           print the version and exit\n"
         "\n"
         "Called without any argument, turvek prints its banner.\n"
         "See turvek(1) for the run description, file formats and measures.\n";
}

}  // namespace turvek
