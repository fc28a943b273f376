#include "common/exact_arithmetic.h"

// Comma-separated values as R's write.csv and write.csv2 and spreadsheets
// write them: the delimited table with quoted fields, a separator that the
// header chooses, NA for a missing value and, after semicolons, decimal
// commas.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "common/numbers.h"
#include "common/text_input.h"
#include "database/delimited_table.h"
#include "database/formats.h"
#include "database/reader_support.h"

namespace turvek {
namespace {

// A semicolon outside quotes makes the file write.csv2's kind (decimal
// commas, which a comma separator would cut apart); every quote of the
// header switches quoting, so a doubled quote switches it twice.
constexpr char semicolon = ';';

char csv_separator(std::string_view header) {
  bool quoted = false;
  for (char c : header) {
    if (c == '"')
      quoted = !quoted;
    else if (c == semicolon && !quoted)
      return semicolon;
  }
  return ',';
}

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

// A spreadsheet writes an empty row as its separators alone (",,," or
// "\"\";\"\""): no sample and no header, as a blank line is none, rather than
// a sample without a name whose every value is 0.
bool is_empty_row(std::string_view line) {
  return line.find_first_not_of(" \t\n\v\f\r,;\"") == std::string_view::npos;  // white space as is_blank has it
}

// Cuts rest at the next separator from position from on; the text before it
// is the field's, or its tail's for a quoted field.
std::string_view cut_at_separator(std::string_view& rest, std::size_t from, char separator, bool& last) {
  const std::size_t end = rest.find(separator, from);
  last = end == std::string_view::npos;
  const std::string_view text = rest.substr(from, last ? std::string_view::npos : end - from);
  rest.remove_prefix(last ? rest.size() : end + 1);
  return text;
}

// A field that begins with a quote (blanks before it aside) runs to the next
// quote that is not doubled, "" inside standing for one quote; text after
// the closing quote up to the separator is kept as written. A quote left
// open runs to the end of the line. Other fields are taken as written.
std::string_view cut_quoted_field(std::string_view& rest, char separator, bool& last, std::string& scratch) {
  std::size_t open = 0;
  while (open < rest.size() && is_blank_char(rest[open])) ++open;
  if (open == rest.size() || rest[open] != '"') return cut_at_separator(rest, 0, separator, last);

  std::size_t close = rest.find('"', open + 1);
  // The common case, as R writes names: nothing to unquote, a view will do.
  if (close != std::string_view::npos && (close + 1 == rest.size() || rest[close + 1] == separator)) {
    const std::string_view field = rest.substr(open + 1, close - open - 1);
    last = close + 1 == rest.size();
    rest.remove_prefix(last ? rest.size() : close + 2);
    return field;
  }
  scratch.clear();
  std::size_t from = open + 1;
  while (close != std::string_view::npos && close + 1 < rest.size() && rest[close + 1] == '"') {
    scratch.append(rest.substr(from, close + 1 - from));  // the text and one quote
    from = close + 2;
    close = rest.find('"', from);
  }
  if (close == std::string_view::npos) {
    scratch.append(rest.substr(from));
    last = true;
    rest = {};
    return scratch;
  }
  scratch.append(rest.substr(from, close - from));
  scratch.append(cut_at_separator(rest, close + 1, separator, last));
  return scratch;
}

// Where the row that text begins with ends: at the first newline outside a
// quoted field, as cut_quoted_field reads the fields. A quoted field runs
// over a line break only when its closing quote ends the field, as a
// spreadsheet writes a cell of several lines; a quote that none closes so
// (a stray quote of a hand-made file, closed by the first quote of a later
// name) runs to the end of its line only, as it always has.
std::size_t csv_row_end(std::string_view text, char separator, bool& open_quote) {
  open_quote = false;
  std::size_t line_end = std::min(text.find('\n'), text.size());
  std::size_t from = 0;
  for (;;) {
    // Only quotes can carry a row past its line end: the searches go from
    // quote to quote, and a line without one costs a search to its end.
    const std::size_t quote = text.substr(0, line_end).find('"', from);
    if (quote == std::string_view::npos) return line_end;
    // A quote opens a field only at its beginning, blanks before it aside;
    // anywhere else it is taken as written.
    std::size_t before = quote;
    while (before > 0 && is_blank_char(text[before - 1])) --before;
    if (before > 0 && text[before - 1] != separator) {
      from = quote + 1;
      continue;
    }
    std::size_t close = text.find('"', quote + 1);
    while (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == '"')
      close = text.find('"', close + 2);
    if (close == std::string_view::npos) {
      open_quote = true;
      return line_end;
    }
    if (close > line_end) {
      const std::string_view after = text.substr(close + 1, 2);
      if (!after.empty() && after[0] != separator && after[0] != '\n' && after != "\r\n" && after != "\r") {
        open_quote = true;
        return line_end;
      }
      line_end = std::min(text.find('\n', close), text.size());
    }
    from = close + 1;
  }
}

// A tab in a field (a spreadsheet's cell can hold one) is a blank: the
// outputs separate their columns with tabs, and a number reads the same. So
// is a line break in a quoted field, as a cell of several lines holds.
std::string_view cut_csv_field(std::string_view& rest, char separator, bool& last, std::string& scratch) {
  const std::string_view field = cut_quoted_field(rest, separator, last, scratch);
  // Fields are short: one loop over the bytes costs less than two searches.
  if (std::none_of(field.begin(), field.end(), [](char c) { return c == '\t' || c == '\n'; })) return field;
  std::string blanked;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\r' && i + 1 < field.size() && field[i + 1] == '\n') continue;  // one blank for \r\n
    blanked += field[i] == '\t' || field[i] == '\n' ? ' ' : field[i];
  }
  scratch = std::move(blanked);
  return scratch;
}

// After semicolons a number writes a decimal comma, which strtod reads as a
// point. A point is taken as well (some spreadsheets write ; and points),
// but a file that writes both marks may mean its points as thousands
// separators (1.010): the reader says so.
field_value csv_number(std::string_view field, char separator) {
  if (separator != semicolon) return table_number(field, separator);
  const bool comma = field.find(',') != std::string_view::npos;
  field_value number = comma ? table_number(comma_as_point(field), separator) : table_number(field, separator);
  if (!number.not_a_number && (comma || field.find('.') != std::string_view::npos)) number.decimal_mark = comma ? ',' : '.';
  return number;
}

constexpr delimited_dialect csv_dialect = {
    .separator_of = csv_separator,
    .cut_field = cut_csv_field,
    .skip_before_header = is_empty_row,
    .skip_row = is_empty_row,  // any other line is a sample, however short
    .absent_value = missing_value,  // columns a short line lacks are missing
    .number = csv_number,
    .decimal_comma_after = semicolon,
    .row_end = csv_row_end,
};

}  // namespace

void read_csv_data(data_base& base, std::string_view text, bool verbose, const parse_workers& workers) {
  read_delimited_data(csv_dialect, base, text, verbose, workers);
}

void read_csv_meta(data_base& base, std::string_view text, bool verbose, const parse_workers& workers) {
  read_delimited_meta(csv_dialect, base, text, verbose, workers);
}

}  // namespace turvek
