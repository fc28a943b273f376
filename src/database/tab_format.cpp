#include "common/exact_arithmetic.h"

// The tab-delimited format: a header row of names, then one row per sample,
// fields separated by single tabs; the plain dialect of the delimited table.
#include <string_view>

#include "common/numbers.h"
#include "common/text_input.h"
#include "database/delimited_table.h"
#include "database/formats.h"

namespace turvek {
namespace {

char tab_separator(std::string_view) { return '\t'; }

// A line of one character holds no sample, nor does an empty one; a line of
// two blanks does.
bool holds_no_row(std::string_view line) { return line.size() < 2; }

// As strtod: the longest leading part that forms a number, after leading
// white space; a field without one, an empty one included, gives 0. A
// blank field is 0 as a blank spreadsheet cell is; NA, as R writes a
// missing value, is the missing value. Any other field that is no finite
// decimal number as a whole is counted for the warning, its value as strtod
// reads it.
field_value strtod_number(std::string_view field, char) {
  const field_number number = convert_field(field);
  if (number.decimal) return {number.value, false};
  std::string_view trimmed = field;
  while (!trimmed.empty() && is_space(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && is_space(trimmed.back())) trimmed.remove_suffix(1);
  if (trimmed.empty()) return {0.0, false};
  if (trimmed == "NA") return {missing_value, false};
  return {number.value, true};
}

constexpr delimited_dialect tab_dialect = {
    .separator_of = tab_separator,
    .cut_field = nullptr,  // plain fields: no quotes
    .skip_before_header = is_blank,
    .skip_row = holds_no_row,
    .absent_value = 0.0,  // a short row keeps 0, not missing_value
    .number = strtod_number,
};

}  // namespace

void read_tab_data(data_base& base, std::string_view text, bool verbose) {
  read_delimited_data(tab_dialect, base, text, verbose);
}

void read_tab_meta(data_base& base, std::string_view text, bool verbose) {
  read_delimited_meta(tab_dialect, base, text, verbose);
}

}  // namespace turvek
