#include "common/exact_arithmetic.h"

#include "database/delimited_table.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/numbers.h"
#include "common/output.h"
#include "common/text_input.h"
#include "database/reader_support.h"

namespace turvek {
namespace {

// The fields of one line, cut one at a time as the reader takes them
// (cutting the whole line first is slower).
class field_cursor {
 public:
  field_cursor(const delimited_dialect& dialect, std::string_view line, char separator, std::string& scratch)
      : cut_field_(dialect.cut_field), rest_(line), separator_(separator), scratch_(scratch) {}

  bool more() const { return more_; }

  // The next field, valid until the next call.
  std::string_view next() {
    bool last = false;
    std::string_view field;
    if (cut_field_ != nullptr) {
      field = cut_field_(rest_, separator_, last, scratch_);
    } else {
      // Plain fields are cut here, inline: a call for every field slows
      // the tab reader by about 8 %.
      std::size_t end = rest_.find(separator_);
      field = rest_.substr(0, end);
      last = end == std::string_view::npos;
      rest_.remove_prefix(last ? rest_.size() : end + 1);
    }
    more_ = !last;
    return field;
  }

  // The fields not taken yet, joined by the separator: the text that the
  // extra-data warnings quote.
  std::string rest_joined() {
    std::string text;
    for (bool first = true; more(); first = false) {
      if (!first) text += separator_;
      text.append(next());
    }
    return text;
  }

 private:
  decltype(delimited_dialect::cut_field) cut_field_;
  std::string_view rest_;
  char separator_;
  std::string& scratch_;
  bool more_ = true;
};

// Walks the lines of one file of a dialect: the header, then the rows, each
// cut by the separator that the header chose.
class table_lines {
 public:
  table_lines(const delimited_dialect& dialect, std::string_view text) : dialect_(dialect), lines_(text) {}

  // The header is the first line not skipped; false when the file has none.
  bool header(std::string_view& line) {
    while (lines_.next(line)) {
      if (dialect_.skip_before_header(line)) continue;
      separator_ = dialect_.separator_of(line);
      return true;
    }
    return false;
  }

  // The next row not skipped.
  bool row(std::string_view& line) {
    while (lines_.next(line))
      if (!dialect_.skip_row(line)) return true;
    return false;
  }

  field_cursor fields(std::string_view line) { return field_cursor(dialect_, line, separator_, scratch_); }
  char separator() const { return separator_; }
  int line_number() const { return lines_.line_number(); }

 private:
  const delimited_dialect& dialect_;
  line_reader lines_;
  char separator_ = '\0';
  std::string scratch_;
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

std::vector<std::string> variable_names(field_cursor& fields) {
  std::vector<std::string> names;
  while (fields.more()) names.push_back(variable_name(fields.next()));
  return names;
}

}  // namespace

field_value table_number(std::string_view field, char) {
  const field_number number = convert_field(field);
  if (number.decimal) return {number.value, false};
  std::string_view trimmed = field;
  while (!trimmed.empty() && is_space(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && is_space(trimmed.back())) trimmed.remove_suffix(1);
  if (trimmed.empty()) return {0.0, false};
  if (trimmed == "NA") return {missing_value, false};
  return {number.value, true};
}

void read_delimited_data(const delimited_dialect& dialect, data_base& base, std::string_view text, bool verbose) {
  table_lines table(dialect, text);
  std::string_view line;
  if (!table.header(line)) return;

  // The first column holds the sample names; its title is only echoed.
  field_cursor header = table.fields(line);
  std::string id_name(header.next());
  try {
    base.raw_variable_names = variable_names(header);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: unable to allocate raw name buffer");
  }
  if (verbose) {
    print_formatted("id name is \"%s\"\n", id_name.c_str());
    print_name_list("Cell", base.data_path, base.raw_variable_names);
  }

  const std::size_t count = base.raw_variable_names.size();
  // Fields that are no numbers are counted and said once, after the last
  // line: a comma decimal or a text read as 0 would otherwise go unseen.
  int not_numbers = 0;
  std::string first_text;
  int first_line = 0;
  while (table.row(line)) {
    field_cursor fields = table.fields(line);
    sample& entry = add_raw_sample(base, fields.next(), dialect.absent_value);
    std::size_t taken = 0;
    while (taken < count && fields.more()) {
      const std::string_view field = fields.next();
      const field_value value = dialect.number(field, table.separator());
      entry.raw_values[taken++] = value.value;
      if (value.not_a_number && not_numbers++ == 0) {
        first_text = field;
        first_line = table.line_number();
      }
    }
    if (fields.more())
      print_message(warning_kind::extra_data, "Warning: extra data at end of line %d in file %s: \"%s\"",
                    table.line_number(), base.data_path.c_str(), fields.rest_joined().c_str());
    if (verbose) echo_raw_values(entry);
  }
  if (not_numbers > 0) {
    print_message(warning_kind::not_numbers, "Warning: %d fields in %s are not numbers; the first is \"%s\" in line %d",
                  not_numbers, base.data_path.c_str(), first_text.c_str(), first_line);
  }
}

void read_delimited_meta(const delimited_dialect& dialect, data_base& base, std::string_view text, bool verbose) {
  table_lines table(dialect, text);
  std::string_view line;
  if (!table.header(line)) return;

  // Every column is a meta variable, the sample-name column included.
  field_cursor header = table.fields(line);
  try {
    base.meta_variable_names = variable_names(header);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: unable to allocate meta name buffer");
  }
  if (verbose) print_name_list("Meta", base.meta_path, base.meta_variable_names);
  // Its first column names the samples: no climate variable.
  base.meta_names_samples = true;
  base.meta_decimal_comma = dialect.decimal_comma_after != '\0' && table.separator() == dialect.decimal_comma_after;

  const std::size_t count = base.meta_variable_names.size();  // at least 1: the header has a field
  const sample_index index(base.samples);
  while (table.row(line)) {
    field_cursor fields = table.fields(line);
    std::string name(fields.next());
    std::string_view key = cut_sample_name(name);
    int position = index.find(key);
    if (position < 0) {
      print_message(warning_kind::meta_mismatch, "Warning: found meta data but no numerical data for sample \"%s\" in %s",
                    std::string(key).c_str(), base.meta_path.c_str());
      continue;
    }
    sample& entry = base.samples[static_cast<std::size_t>(position)];
    std::vector<meta_value> values;
    try {
      values.reserve(count);
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not allocate meta data pointer array for sample %s of input file %s",
                  entry.name.c_str(), base.meta_path.c_str());
    }
    // Entry 0 is the name as the meta line writes it, not cut; entries the
    // line does not reach stay absent.
    try {
      values.emplace_back(std::move(name));
      while (values.size() < count && fields.more()) values.emplace_back(std::string(fields.next()));
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not allocate buffer for meta data");
    }
    values.resize(count);
    if (fields.more())
      print_message(warning_kind::extra_data, "Warning: extra meta data at end of line %d in file %s: \"%s\"", table.line_number(),
                    base.meta_path.c_str(), fields.rest_joined().c_str());
    // A later line for the same sample replaces what an earlier one gave.
    entry.meta_values = std::move(values);
    if (verbose) echo_meta_values(position, *entry.meta_values);
  }

  for (const sample& entry : base.samples)
    if (!entry.meta_values)
      print_message(warning_kind::meta_mismatch, "Warning: no meta data found for sample \"%s\" in %s", entry.name.c_str(),
                    base.meta_path.c_str());
}

}  // namespace turvek
