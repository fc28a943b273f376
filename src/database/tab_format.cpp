// The tab-delimited format: a header row of names, then one row per sample,
// fields separated by single tabs.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "common/numbers.h"
#include "common/output.h"
#include "common/text_input.h"
#include "database/formats.h"
#include "database/reader_support.h"

namespace turvek {
namespace {

// The fields of one line. n tabs make n + 1 fields, so a tab at the end of a
// line is followed by one more, empty field.
class field_reader {
 public:
  explicit field_reader(std::string_view line) : rest_(line) {}

  bool more() const { return more_; }

  // Everything from the next field to the end of the line.
  std::string_view rest() const { return rest_; }

  std::string_view next() {
    std::size_t tab = rest_.find('\t');
    std::string_view field = rest_.substr(0, tab);
    if (tab == std::string_view::npos) {
      rest_ = {};
      more_ = false;
    } else {
      rest_.remove_prefix(tab + 1);
    }
    return field;
  }

 private:
  std::string_view rest_;
  bool more_ = true;
};

// Underscores stand for blanks in variable names; trailing white space is
// dropped, but a name never loses its first character.
std::string variable_name(std::string_view field) {
  std::string name(field);
  std::replace(name.begin(), name.end(), '_', ' ');
  std::size_t end = name.size();
  while (end > 1 && is_space(name[end - 1])) --end;
  name.resize(end);
  return name;
}

// The header is the first line that is not empty or blank; false when the
// file has none.
bool find_header(line_reader& lines, std::string_view& header) {
  while (lines.next(header))
    if (!is_blank(header)) return true;
  return false;
}

// The next line of at least two characters; shorter lines are skipped but
// still counted in line numbers.
bool next_record(line_reader& lines, std::string_view& line) {
  while (lines.next(line))
    if (line.size() >= 2) return true;
  return false;
}

std::vector<std::string> header_names(field_reader& fields) {
  std::vector<std::string> names;
  while (fields.more()) names.push_back(variable_name(fields.next()));
  return names;
}

}  // namespace

void read_tab_data(data_base& base, std::string_view text, bool verbose) {
  line_reader lines(text);
  std::string_view line;
  if (!find_header(lines, line)) return;

  // The first column holds the sample names; its title is only echoed.
  field_reader header(line);
  std::string id_name(header.next());
  try {
    base.raw_variable_names = header_names(header);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: unable to allocate raw name buffer");
  }
  if (verbose) {
    print_formatted("id name is \"%s\"\n", id_name.c_str());
    print_name_list("Cell", base.data_path, base.raw_variable_names);
  }

  const std::size_t count = base.raw_variable_names.size();
  while (next_record(lines, line)) {
    field_reader fields(line);
    sample& entry = add_raw_sample(base, fields.next(), 0.0);
    // A short row leaves the rest of its values 0.
    std::size_t taken = 0;
    while (taken < count && fields.more()) entry.raw_values[taken++] = convert_number(fields.next());
    if (fields.more())
      print_message("Warning: extra data at end of line %d in file %s: \"%s\"", lines.line_number(),
                    base.data_path.c_str(), std::string(fields.rest()).c_str());
    if (verbose) echo_raw_values(entry);
  }
}

void read_tab_meta(data_base& base, std::string_view text, bool verbose) {
  line_reader lines(text);
  std::string_view line;
  if (!find_header(lines, line)) return;

  // Every column is a meta variable, the sample-name column included.
  field_reader header(line);
  try {
    base.meta_variable_names = header_names(header);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: unable to allocate meta name buffer");
  }
  if (verbose) print_name_list("Meta", base.meta_path, base.meta_variable_names);

  const std::size_t count = base.meta_variable_names.size();
  const sample_index index(base.samples);
  while (next_record(lines, line)) {
    std::string_view key = cut_sample_name(line.substr(0, line.find('\t')));
    int position = index.find(key);
    if (position < 0) {
      print_message("Warning: found meta data but no numerical data for sample \"%s\" in %s",
                    std::string(key).c_str(), base.meta_path.c_str());
      continue;
    }
    sample& entry = base.samples[static_cast<std::size_t>(position)];
    std::vector<meta_value> values;
    try {
      values.resize(count);
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not allocate meta data pointer array for sample %s of input file %s",
                  entry.name.c_str(), base.meta_path.c_str());
    }
    // Entry 0 is the name as the meta line writes it, not cut.
    field_reader fields(line);
    try {
      for (std::size_t k = 0; k < count && fields.more(); ++k) values[k] = std::string(fields.next());
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not allocate buffer for meta data");
    }
    if (fields.more())
      print_message("Warning: extra meta data at end of line %d in file %s: \"%s\"", lines.line_number(),
                    base.meta_path.c_str(), std::string(fields.rest()).c_str());
    // A later line for the same sample replaces what an earlier one gave.
    entry.meta_values = std::move(values);
    if (verbose) echo_meta_values(position, *entry.meta_values);
  }

  for (const sample& entry : base.samples)
    if (!entry.meta_values)
      print_message("Warning: no meta data found for sample \"%s\" in %s", entry.name.c_str(),
                    base.meta_path.c_str());
}

}  // namespace turvek
