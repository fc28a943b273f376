// Tables whose fields a separator divides: raw data (a header row of
// variable names after the sample-name column, then one row of numbers per
// sample) and meta data (a header row of meta variable names, then one row
// of texts per sample, matched to its sample by the first field). Every
// delimited format is a dialect of these two readers: the dialect cuts a
// line into fields, says which lines hold nothing and what a field is worth.
#pragma once

#include <string>
#include <string_view>

#include "database/data_base.h"
#include "database/formats.h"

namespace turvek {

// A number field's raw value, and whether the field counts as no number
// (for the warning at the end of the file). In a file whose numbers may
// write a decimal comma, the mark a number was written with (',' or '.'),
// else 0: a file that writes both says so.
struct field_value {
  double value;
  bool not_a_number;
  char decimal_mark = 0;
};

struct delimited_dialect {
  // The separator of one file, chosen from its header line.
  char (*separator_of)(std::string_view header);
  // The splitter: cuts the next field off the front of rest (the line from
  // that field on), with the separator after it, and sets last when the
  // line holds no further field. The field is a view into the line, or into
  // scratch where the dialect rewrites its text (a quoted field loses its
  // quotes); it is read before the next cut. Null for plain fields, which
  // the readers cut themselves: n separators make n + 1 fields, so a
  // separator at the end of a line is followed by an empty field.
  std::string_view (*cut_field)(std::string_view& rest, char separator, bool& last, std::string& scratch);
  // Lines that hold nothing, before the header and among the rows; they
  // still count in line numbers.
  bool (*skip_before_header)(std::string_view line);
  bool (*skip_row)(std::string_view line);
  // The raw value of every column that a short row does not reach.
  double absent_value;
  // The raw value of a number field; the separator tells which decimal
  // mark the file writes.
  field_value (*number)(std::string_view field, char separator);
  // The separator after which numbers, meta figures included, write a
  // decimal comma; '\0' for none.
  char decimal_comma_after;
  // Where the row that text begins with ends (the newline after it, or the
  // text's size), for a dialect whose quoted fields may run across line
  // breaks; null where a line is always a row. open_quote tells of a quote
  // that no quote closes, which runs to the end of its line.
  std::size_t (*row_end)(std::string_view text, char separator, bool& open_quote) = nullptr;
};

// A number field as the tab and CSV formats read it: the longest leading
// part that forms a number, as strtod takes it after leading white space,
// or 0 when there is none. A blank field is 0, as a blank spreadsheet cell
// is; NA, as R writes a missing value, is the missing value. Any other field
// that is no finite decimal number as a whole counts as no number. The
// separator is not looked at.
field_value table_number(std::string_view field, char separator);

// The data reader and the meta reader of a dialect (formats.h). The header
// is one line; the rows after it are read in pieces of whole rows, in
// parallel where workers are given; the messages are said afterwards in the
// order and with the line numbers of a reading from the first line to the
// last. A row that runs over several lines is said once for the file.
void read_delimited_data(const delimited_dialect& dialect, data_base& base, std::string_view text, bool verbose,
                         const parse_workers& workers = {});
void read_delimited_meta(const delimited_dialect& dialect, data_base& base, std::string_view text, bool verbose,
                         const parse_workers& workers = {});

}  // namespace turvek
