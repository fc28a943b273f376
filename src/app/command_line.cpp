#include "app/command_line.h"

#include <algorithm>

#include "common/messages.h"
#include "common/numbers.h"

namespace turvek {
namespace {

int thread_count(const std::string& text) {
  bool digits = !text.empty() && text.size() <= 4 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  int value = digits ? std::stoi(text) : 0;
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

// An option with a value, written "--name VALUE" or "--name=VALUE" (as
// --threads); i moves past a separate value. Without one the value is empty.
bool option_value(const std::vector<std::string>& arguments, std::size_t& i, const std::string& name,
                  std::string& value) {
  const std::string& argument = arguments[i];
  if (argument == name) {
    value = i + 1 < arguments.size() ? arguments[++i] : std::string();
    return true;
  }
  if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 && argument[name.size()] == '=') {
    value = argument.substr(name.size() + 1);
    return true;
  }
  return false;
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
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string value;
    if (argument == "--threads") {
      result.threads = thread_count(i + 1 < arguments.size() ? arguments[++i] : std::string());
    } else if (argument.rfind("--threads=", 0) == 0) {
      result.threads = thread_count(argument.substr(10));
    } else if (argument == "--progress") {
      result.progress = true;
    } else if (option_value(arguments, i, "--quantile", value)) {
      result.quantile = quantile_value(value);
    } else if (option_value(arguments, i, "--reconstruct", value)) {
      result.reconstruct_path = file_name("--reconstruct", value);
    } else if (option_value(arguments, i, "--evaluate", value)) {
      result.evaluate_path = file_name("--evaluate", value);
    } else if (option_value(arguments, i, "--plot", value)) {
      result.plot_path = file_name("--plot", value);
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
