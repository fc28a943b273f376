#include "common/exact_arithmetic.h"

// The tab-delimited format: a header row of names, then one row per sample,
// fields separated by single tabs; the plain dialect of the delimited table.
#include <string_view>

#include "common/text_input.h"
#include "database/delimited_table.h"
#include "database/formats.h"

namespace turvek {
namespace {

char tab_separator(std::string_view) { return '\t'; }

// A line of one character holds no sample, nor does an empty one; a line of
// two blanks does.
bool holds_no_row(std::string_view line) { return line.size() < 2; }

constexpr delimited_dialect tab_dialect = {
    .separator_of = tab_separator,
    .cut_field = nullptr,  // plain fields: no quotes
    .skip_before_header = is_blank,
    .skip_row = holds_no_row,
    .absent_value = 0.0,  // a short row keeps 0, not missing_value
    .number = table_number,
    .decimal_comma_after = '\0',
};

}  // namespace

void read_tab_data(data_base& base, std::string_view text, bool verbose, const parse_workers& workers) {
  read_delimited_data(tab_dialect, base, text, verbose, workers);
}

void read_tab_meta(data_base& base, std::string_view text, bool verbose, const parse_workers& workers) {
  read_delimited_meta(tab_dialect, base, text, verbose, workers);
}

}  // namespace turvek
