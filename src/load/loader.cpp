/*
 * Turns the paths and format names of a run into filled data bases. load_data_bases calls
 * load_data_base for each block of files; that reads the data file, the meta file and the rules
 * for one data_base, builds the working variables, and then runs the checks that warn about them.
 * A file that cannot be opened leaves a warning and its path in unopened_files, and loading goes
 * on, whereas running out of memory in a reader ends the run. The checks look at variable_names
 * and the samples' values, so they must come after build_working_variables.
 */
#include "common/exact_arithmetic.h"

#include "load/loader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/messages.h"
#include "common/text_input.h"
#include "database/formats.h"
#include "rules/working_variables.h"

namespace turvek {

namespace {

// A format name that matches none is read as tab, but said: tsv, tabs.
const format_entry& format_of(const std::string& format, const std::string& path) {
  if (!known_format(format)) {
    print_message(warning_kind::unknown_format, "Warning: unknown format \"%s\" of %s, read as tab", format.c_str(),
                  path.c_str());
  }
  return choose_format(format);
}

// A file as its reader takes it: UTF-16 in UTF-8, and a word on old Mac
// line ends, which would make a table one line.
void prepare_text(file_text& file, const std::string& path) {
  if (std::optional<std::string> utf8 = utf16_as_utf8(file.text())) {
    // The conversion has finished with the old text by now, so its source may be replaced. Callers
    // must ask for text() after this step, since a view taken earlier could refer to the replaced
    // bytes.
    file.whole = std::move(*utf8);
    file.other = {};
  }
  warn_if_carriage_returns_only(file.text(), path);
}

}  // namespace

void read_data_file(data_base& base, bool verbose, worker_pool* pool, read_room* room) {
  const format_entry& format = format_of(base.data_format, base.data_path);
  std::optional<file_text> file = read_text_file(base.data_path, pool, room);
  if (!file) {
    print_message(warning_kind::unopened_file, "Warning: could not open raw data file \"%s\"", base.data_path.c_str());
    // The path is kept as well as printed, so that a caller can still tell an unopened file from
    // one without samples.
    base.unopened_files.push_back(base.data_path);
    return;
  }
  prepare_text(*file, base.data_path);
  // The reader fills base as it parses, so running out of memory may leave it half filled; the run
  // ends rather than go on with it.
  try {
    format.read_data(base, file->text(), verbose, parse_workers{pool});
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not enlarge sample array for input file %s", base.data_path.c_str());
  }
}

// Works like read_data_file, except that an empty path is a normal case: it returns before the
// format name is looked at, so neither a format nor an open warning appears.
void read_meta_file(data_base& base, bool verbose, worker_pool* pool, read_room* room) {
  if (base.meta_path.empty()) return;  // no meta data, silently
  const format_entry& format = format_of(base.meta_format, base.meta_path);
  std::optional<file_text> file = read_text_file(base.meta_path, pool, room);
  if (!file) {
    print_message(warning_kind::unopened_file, "Warning: could not open meta data file \"%s\"",
                  base.meta_path.c_str());
    base.unopened_files.push_back(base.meta_path);
    return;
  }
  prepare_text(*file, base.meta_path);
  try {
    format.read_meta(base, file->text(), verbose, parse_workers{pool});
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate buffer for meta data");
  }
}

// An empty rule set stands both for no path and for a file that could not be opened; only the
// second adds to unopened, which may be null when the caller wants no list.
rule_set read_rule_file(const std::string& path, std::vector<std::string>* unopened) {
  if (path.empty()) return {};
  std::optional<std::string> text = read_text_file(path);
  if (!text) {
    print_message(warning_kind::unopened_file, "Warning: could not open rule file %s", path.c_str());
    if (unopened != nullptr) unopened->push_back(path);
    return {};
  }
  warn_if_carriage_returns_only(*text, path);
  return parse_rule_text(*text, path);
}

void warn_samples_without_value(const data_base& base) {
  // all_of is true of an empty list, so without this return the samples of a data base without
  // working variables would count as lacking a value.
  if (base.variable_names.empty()) return;
  std::size_t count = 0;
  const sample* first = nullptr;
  for (const sample& s : base.samples) {
    // missing_value is an ordinary number compared exactly, so a single other value, 0 included,
    // keeps a sample out of the count.
    if (std::all_of(s.values.begin(), s.values.end(), [](double v) { return v == missing_value; })) {
      if (count++ == 0) first = &s;
    }
  }
  if (count > 0) {
    print_message(warning_kind::no_value, "Warning: %zu samples of %s have no value; the first is \"%s\"", count,
                  base.data_path.c_str(), first->name.c_str());
  }
}

void warn_shared_names(const data_base& base) {
  const std::vector<std::string>& names = base.variable_names;  // sorted, equal names side by side
  std::size_t shared = 0;
  std::size_t first = 0;
  std::size_t first_times = 0;
  // Each turn takes one run of equal names, from i to just before end. For the sorted names A, B,
  // B, C the runs are 0 to 1, 1 to 3 and 3 to 4, and only B, with end - i = 2, passes the first
  // test below.
  for (std::size_t i = 0; i < names.size();) {
    std::size_t end = i + 1;
    while (end < names.size() && names[end] == names[i]) ++end;
    // Two new variables of one name are the rule language's own (not
    // refused, each a variable); columns of the data file are said.
    const auto columns = [&] {
      return std::count(base.raw_variable_names.begin(), base.raw_variable_names.end(), names[i]);
    };
    // columns() scans the whole raw name list, so it stands last and is reached only for a
    // non-empty name that repeats.
    if (end - i > 1 && !names[i].empty() && columns() > 1) {
      if (shared++ == 0) {
        first = i;
        first_times = end - i;
      }
    }
    i = end;
  }
  if (shared > 0) {
    print_message("Warning: %zu names of %s are each given to more than one variable, the first \"%s\" to %zu; "
                  "variables of one name pair with another data base's of that name in turn",
                  shared, base.data_path.c_str(), names[first].c_str(), first_times);
  }
}

namespace {

// By the exponent's bits, so that the loop runs over whole vectors.
bool has_value_not_finite(const std::vector<double>& values) {
  // A double has all eleven exponent bits set just when it is infinite or not a number: 1.0 has
  // 0x3ff there and fails the comparison, infinity has 0x7ff and meets it.
  constexpr std::uint64_t exponent = 0x7ff0000000000000;
  bool found = false;
  for (double v : values) found |= (std::bit_cast<std::uint64_t>(v) & exponent) == exponent;
  return found;
}

}  // namespace

void warn_samples_not_finite(const data_base& base) {
  std::size_t count = 0;
  const sample* first = nullptr;
  for (const sample& s : base.samples) {
    // The test of the values comes first, so count rises only for an affected sample and first
    // stays at the earliest one.
    if (has_value_not_finite(s.values) && count++ == 0) first = &s;
  }
  if (count > 0) {
    print_message(warning_kind::not_finite,
                  "Warning: %zu samples of %s have working values that are infinite or not a number; the first is "
                  "\"%s\"",
                  count, base.data_path.c_str(), first->name.c_str());
  }
}

std::unique_ptr<data_base> load_data_base(const data_base_files& files, bool verbose, worker_pool* pool,
                                          read_room* room) {
  auto base = std::make_unique<data_base>();
  base->data_path = files.data_path;
  base->data_format = files.data_format;
  base->transform_path = files.transform_path;
  base->meta_path = files.meta_path;
  base->meta_format = files.meta_format;
  read_data_file(*base, verbose, pool, room);
  read_meta_file(*base, verbose, pool, room);
  rule_set rules = read_rule_file(base->transform_path, &base->unopened_files);
  // Noted before build_working_variables gets the rules, so that the check below rests on the
  // rules as they were read.
  const bool ruled = !rules.empty();
  build_working_variables(*base, rules, verbose, pool);
  warn_shared_names(*base);
  warn_samples_without_value(*base);
  // Fields that read as such drew the reader's warning; rules can make
  // more (a sum of 0 divided by).
  if (ruled) warn_samples_not_finite(*base);
  return base;
}

loaded_bases load_data_bases(const run_settings& settings, worker_pool* pool) {
  loaded_bases bases;
  // Every file is read into the same room, given back once all are in.
  read_room room;
  // One room is enough because the data bases load one after another; the pool is handed down to
  // share work within a load, not between loads.
  for (const data_base_files& files : settings.modern_bases)
    bases.modern.push_back(load_data_base(files, settings.verbose, pool, &room));
  for (const data_base_files& files : settings.fossil_bases)
    bases.fossil.push_back(load_data_base(files, settings.verbose, pool, &room));
  return bases;
}

}  // namespace turvek
