/*
 * Turns the program's arguments into a command_line and holds the usage text. The small helpers
 * each read one kind of value and end the run with a message naming the text when it does not fit,
 * so the parser itself stores only values that passed them. Parsing takes two passes: one looks
 * for help or version anywhere, the next reads options and the path from left to right.
 */
#include "common/exact_arithmetic.h"

#include "app/command_line.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

#include "common/messages.h"
#include "common/numbers.h"

namespace turvek {
namespace {

// False for empty text, so callers need no check of their own. Signs, spaces and decimal points
// fail too, which is how negative numbers are turned away.
bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits only, leading zeros allowed, 1 to 1024.
int thread_count(const std::string& text) {
  // For text of zeros only, or empty text, the search finds nothing; the minimum then makes digits
  // empty instead of letting substr start past the end.
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
  const std::string digits = text.substr(first);
  // Four digits at most keep atoi within an int. "0008" becomes "8" and gives 8, while "12345" and
  // "0000" both give 0 and are refused below.
  const int value = all_digits(text) && digits.size() <= 4 ? std::atoi(digits.c_str()) : 0;
  if (value < 1 || value > 1024) fatal_error("Error: invalid thread count \"%s\"", text.c_str());
  return value;
}

double quantile_value(const std::string& text) {
  std::optional<double> value = decimal_number(text);
  // Both ends are allowed: 0 and 1 are valid quantiles.
  if (!value || *value < 0 || *value > 1) fatal_error("Error: invalid quantile \"%s\"", text.c_str());
  return *value;
}

// Digits only, leading zeros allowed; nothing for any other text. Values
// past the largest size saturate.
std::optional<std::uint64_t> digits_value(const std::string& text, std::uint64_t largest) {
  if (!all_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so that nothing overflows. With largest 2147483647 and value
    // 214748364, a next digit 7 gives a limit of 214748364 and passes, but 8 gives 214748363 and
    // saturates. largest must be at least 9, or the subtraction could wrap around.
    if (value > (largest - digit) / 10) return largest;
    value = value * 10 + digit;
  }
  return value;
}

constexpr std::uint64_t largest_count = 2147483647;  // the messages print counts with %d

analog_choice analog_count(const std::string& text) {
  analog_choice choice;
  if (text == "best") {
    choice.how = analog_choice::rule::best;
    return choice;
  }
  // A count past largest_count is lowered to it, not refused: "5000000000" becomes 2147483647.
  // Only 0 and text that is not all digits are errors.
  const std::optional<std::uint64_t> value = digits_value(text, largest_count);
  if (!value || *value < 1) fatal_error("Error: invalid number of analogs \"%s\"", text.c_str());
  choice.how = analog_choice::rule::number;
  choice.number = static_cast<std::size_t>(*value);
  return choice;
}

// Unlike analog_count, this takes no "best": the word is not all digits and ends in the error.
std::size_t analog_range(const std::string& text) {
  const std::optional<std::uint64_t> value = digits_value(text, largest_count);
  if (!value || *value < 1) fatal_error("Error: invalid number of analogs \"%s\"", text.c_str());
  return static_cast<std::size_t>(*value);
}

std::size_t bootstrap_count(const std::string& text) {
  // The cap is one past the largest count allowed, so a saturated value still fails the range
  // test: "5000000" comes back as 1000001 and is refused, where a cap of 1000000 would let it
  // through.
  const std::optional<std::uint64_t> value = digits_value(text, 1000001);
  if (!value || *value < 1 || *value > 1000000) fatal_error("Error: invalid bootstrap count \"%s\"", text.c_str());
  return static_cast<std::size_t>(*value);
}

std::uint64_t seed_value(const std::string& text) {
  // Past 2^64 - 1 the value saturates; the digits then tell it apart.
  const std::optional<std::uint64_t> value = digits_value(text, std::numeric_limits<std::uint64_t>::max());
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
  const std::string digits = text.substr(first);
  // Without leading zeros, 20-digit texts of equal length compare as their numbers do.
  // "18446744073709551616" saturates to the same value as the largest valid seed, and only this
  // comparison refuses it. Seed 0 is allowed.
  const bool too_large = digits.size() > 20 || (digits.size() == 20 && digits > "18446744073709551615");
  if (!value || too_large) fatal_error("Error: invalid seed \"%s\"", text.c_str());
  return *value;
}

cross_validation scheme_of(const std::string& text) {
  std::optional<cross_validation> scheme = parse_cross_validation(text);
  if (!scheme) fatal_error("Error: invalid cross-validation \"%s\"", text.c_str());
  return *scheme;
}

coordinate_names coordinates_of(const std::string& text) {
  std::optional<coordinate_names> names = parse_coordinate_names(text);
  if (!names) fatal_error("Error: invalid coordinates \"%s\": name them as LAT,LON", text.c_str());
  return *names;
}

// given: the text came after "=", so it is the name whatever it holds.
// Otherwise an option in its place means the name was left out
// (--evaluate --threads 8 run.txt); ./--name writes such a file.
std::string file_name(const char* option, const std::string& text, bool given) {
  // Reached both by "--plot=" and by "--plot" as the last argument, since value() gives empty text
  // for either.
  if (text.empty()) fatal_error("Error: missing file name for %s", option);
  if (!given && text.starts_with("--"))
    fatal_error("Error: missing file name for %s: the next argument is the option %s", option, text.c_str());
  return text;
}

}  // namespace

command_line parse_command_line(const std::vector<std::string>& arguments) {
  command_line result;
  if (arguments.empty()) {
    result.banner = true;
    return result;
  }
  // Runs before any option is checked, so help is shown even beside a faulty option, and "--plot
  // --help" asks for help, not for a file. Of the two words, the one that comes first wins.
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
      // Compares the first seven characters only, so longer words with these beginnings are
      // skipped as well.
      if (argument.size() >= 7 && (argument.compare(0, 7, "-search") == 0 || argument.compare(0, 7, "-nosear") == 0)) {
        continue;  // accepted for compatibility; they change nothing
      }
      // A later path replaces an earlier one: with "a.txt b.txt" the result holds b.txt.
      result.path = path_form(argument);
      continue;
    }
    // Splits at the first "=", so a value may contain more of them: "--plot=a=b.svg" names the
    // file a=b.svg.
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    // Flags are matched only without "="; "--quiet=1" falls through to the unknown option error.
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
    // Moves i past the argument it takes, so each branch must call it just once; a second call
    // would swallow the next argument. argument itself still refers to the option.
    auto value = [&]() -> std::string {
      if (equals != std::string::npos) return argument.substr(equals + 1);
      return i + 1 < arguments.size() ? arguments[++i] : std::string();
    };
    if (name == "--threads") {
      result.threads = thread_count(value());
    } else if (name == "--quantile") {
      result.quantile = quantile_value(value());
    } else if (name == "--reconstruct") {
      result.reconstruct_path = file_name("--reconstruct", value(), equals != std::string::npos);
    } else if (name == "--evaluate") {
      result.evaluate_path = file_name("--evaluate", value(), equals != std::string::npos);
    } else if (name == "--plot") {
      result.plot_path = file_name("--plot", value(), equals != std::string::npos);
    } else if (name == "--cv") {
      result.cv = scheme_of(value());
    } else if (name == "--coordinates") {
      result.coordinates = coordinates_of(value());
    } else if (name == "--k") {
      result.k = analog_count(value());
    } else if (name == "--kmax") {
      result.kmax = analog_range(value());
    } else if (name == "--bootstrap") {
      result.bootstrap = bootstrap_count(value());
    } else if (name == "--seed") {
      result.seed = seed_value(value());
    } else if (name == "--axis") {
      result.axis = value();
    } else {
      fatal_error("Error: unknown option \"%s\"", argument.c_str());
    }
  }
  return result;
}

std::string path_form(std::string path) {
  // Backslashes are turned only when the path has no slash: "data\run.txt" becomes "data/run.txt",
  // but "data/a\b" stays as it is, its backslash being part of a name.
  if (path.find('/') == std::string::npos) std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The limits and defaults are written out by hand here; a change to the range in thread_count or
// to the default quantile in analog_options has to be repeated in this text.
const char* usage_text() {
  return "Usage: turvek [options] [run-description-file]\n"
         "Finds the closest modern analogs of every fossil sample named by the run\n"
         "description and writes them, with their meta data, to the report file.\n"
         "Without a file the run description is read from standard input.\n"
         "\n"
         "Options:\n"
         "  --threads N         worker threads (1 to 1024; default: all of them)\n"
         "  --progress          show the search's progress on standard error (a terminal)\n"
         "  --quiet             no summary of the run and no progress on standard error\n"
         "  --reconstruct FILE  write each fossil sample's climate from its analogs\n"
         "  --evaluate FILE     write the cross-validated errors of the modern samples\n"
         "  --plot FILE         draw the reconstruction and minimum distances as SVG\n"
         "  --quantile Q        quantile of the modern pair distances that sets the\n"
         "                      analog threshold (0 to 1; default 0.05)\n"
         "  --cv SCHEME         loo (default), hblock:KM or group:META; for hblock,\n"
         "                      --coordinates LAT,LON names the modern positions\n"
         "  --k N|best          analogs of the reconstruction; --kmax K: evaluate 1 to K\n"
         "  --bootstrap N       sample-specific errors from N cycles; --seed S (of draws)\n"
         "  --axis NAME         the fossil meta variable (depth, age) of table and plot\n"
         "  -search, -nosearch  accepted for compatibility; no effect\n"
         "  --help, --version   print this summary, or the version, and exit\n"
         "\n"
         "Called without any argument, turvek prints its banner.\n"
         "See turvek(1) for the run description, file formats and measures.\n";
}

}  // namespace turvek
