#include "common/exact_arithmetic.h"

#include "database/delimited_table.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/numbers.h"
#include "common/output.h"
#include "common/parallel.h"
#include "common/text_input.h"
#include "database/reader_support.h"

namespace turvek {
namespace {

// Plain fields read as table_number reads them are converted where they
// stand: a plain decimal, by far the most common field, then costs one
// parse and no search for the separator.
bool numbers_in_place(const delimited_dialect& dialect) {
  return dialect.cut_field == nullptr && dialect.number == table_number;
}

// The fields of one line, cut one at a time as the reader takes them
// (cutting the whole line first is slower).
class field_cursor {
 public:
  field_cursor(const delimited_dialect& dialect, std::string_view line, char separator, std::string& scratch)
      : dialect_(dialect), rest_(line), separator_(separator), scratch_(scratch) {}

  bool more() const { return more_; }

  // The next field, valid until the next call.
  std::string_view next() {
    bool last = false;
    std::string_view field;
    if (dialect_.cut_field != nullptr) {
      field = dialect_.cut_field(rest_, separator_, last, scratch_);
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

  // The values of the next fields, up to count of them, into values; the
  // number taken. Each field that is no number goes to odd(field) as well,
  // each written with a decimal mark the dialect tells to marked(field, mark).
  template <typename Odd, typename Marked>
  std::size_t take_numbers(double* values, std::size_t count, Odd odd, Marked marked) {
    if (!numbers_in_place(dialect_)) {
      std::size_t taken = 0;
      for (; taken < count && more(); ++taken) {
        const std::string_view field = next();
        const field_value value = dialect_.number(field, separator_);
        values[taken] = value.value;
        if (value.not_a_number) odd(field);
        if (value.decimal_mark != 0) marked(field, value.decimal_mark);
      }
      return taken;
    }
    const char* p = rest_.data();
    const char* const end = p + rest_.size();
    std::size_t taken = 0;
    for (; taken < count && more_; ++taken) {
      double value;
      const char* stop;
      if (!short_decimal(p, end, value, stop) || (stop != end && *stop != separator_)) {
        field_number number;
        stop = p + convert_field_until_slowly(std::string_view(p, static_cast<std::size_t>(end - p)), separator_, number);
        value = number.value;
        if (!number.decimal) {
          const std::string_view field(p, static_cast<std::size_t>(stop - p));
          const field_value table_value = table_number(field, separator_);
          value = table_value.value;
          if (table_value.not_a_number) odd(field);
        }
      }
      values[taken] = value;
      more_ = stop != end;
      p = more_ ? stop + 1 : end;
    }
    rest_ = std::string_view(p, static_cast<std::size_t>(end - p));
    return taken;
  }

  // The fields not taken yet, joined by the separator: the text that the
  // extra-data warnings quote; count gets how many there were.
  std::string rest_joined(std::size_t& count) {
    std::string text;
    count = 0;
    for (bool first = true; more(); first = false, ++count) {
      if (!first) text += separator_;
      text.append(next());
    }
    return text;
  }

 private:
  const delimited_dialect& dialect_;
  std::string_view rest_;
  char separator_;
  std::string& scratch_;
  bool more_ = true;
};

// The rows of a piece: its lines, or where the dialect's quoted fields may
// hold line breaks, as many lines as each row takes. Line numbers count the
// lines, so that a message names the line where the text stands.
class row_reader {
 public:
  row_reader(const delimited_dialect& dialect, char separator, std::string_view text)
      : row_end_(dialect.row_end), separator_(separator), lines_(text), text_(text) {}

  // The next row without its newline and then one carriage return.
  bool next(std::string_view& row) {
    if (row_end_ == nullptr) return lines_.next(row);  // the tab reader's path, as fast as lines go
    if (position_ >= text_.size()) return false;
    const std::string_view rest = text_.substr(position_);
    const std::size_t end = row_end_(rest, separator_, open_quote_);
    row = rest.substr(0, end);
    position_ += std::min(end + 1, rest.size());
    first_line_ = line_number_ + 1;
    line_number_ += 1;
    if (row.find('\n') != std::string_view::npos) line_number_ += static_cast<int>(std::count(row.begin(), row.end(), '\n'));
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    return true;
  }

  // The line of the row's end, and of its beginning.
  int line_number() const { return row_end_ == nullptr ? lines_.line_number() : line_number_; }
  int first_line() const { return row_end_ == nullptr ? lines_.line_number() : first_line_; }
  // Whether the row ends where a quote left open ran to the end of its line.
  bool open_quote() const { return row_end_ != nullptr && open_quote_; }
  // The text after the last row read.
  std::string_view rest() const { return row_end_ == nullptr ? lines_.rest() : text_.substr(position_); }

 private:
  std::size_t (*row_end_)(std::string_view, char, bool&);
  char separator_;
  line_reader lines_;
  std::string_view text_;
  std::size_t position_ = 0;
  int first_line_ = 0;
  int line_number_ = 0;
  bool open_quote_ = false;
};

// Rows whose quotes a spreadsheet would not have written so, counted for one
// message each a file: a row that runs over several lines (a cell of several
// lines, or a quote left open that a later quote closed), and a quote that
// none closes, whose field takes the rest of its line.
struct quote_notes {
  int spanning = 0;
  int first_from = 0;  // lines of the first row that runs over several, or 0
  int first_to = 0;
  int open = 0;
  int first_open = 0;  // line of the first quote that none closes

  // Line numbers are those of rows plus lines_before.
  void note(const row_reader& rows, int lines_before = 0) {
    if (rows.first_line() != rows.line_number() && spanning++ == 0) {
      first_from = lines_before + rows.first_line();
      first_to = lines_before + rows.line_number();
    }
    if (rows.open_quote() && open++ == 0) first_open = lines_before + rows.line_number();
  }
  // Adds a later piece's, whose line numbers count from lines_before.
  void add(const quote_notes& piece, int lines_before) {
    if (piece.spanning > 0 && spanning == 0) {
      first_from = lines_before + piece.first_from;
      first_to = lines_before + piece.first_to;
    }
    spanning += piece.spanning;
    if (piece.open > 0 && open == 0) first_open = lines_before + piece.first_open;
    open += piece.open;
  }
  void say(const std::string& path) const {
    if (spanning > 0) {
      print_message(warning_kind::quotes,
                    "Warning: %d rows of %s hold a line break in a quoted field, read as a blank; the first is "
                    "lines %d to %d",
                    spanning, path.c_str(), first_from, first_to);
    }
    if (open > 0) {
      print_message(warning_kind::quotes,
                    "Warning: %d rows of %s have a quote that no quote closes, so that its field takes the rest of "
                    "the line; the first is line %d",
                    open, path.c_str(), first_open);
    }
  }
};

// The header of a file of a dialect: the first line not skipped, and the
// separator it chooses for the whole file. Where quoted fields may run over
// line breaks, a title of several lines ("Depth" and "(cm)" in one cell)
// makes the header a row of several lines, as it would a sample's.
struct table_header {
  std::string_view line;
  char separator = '\0';
  int line_number = 0;    // of the header's last line
  std::string_view rows;  // the text after it
  quote_notes notes;      // of the header row
};

std::optional<table_header> find_header(const delimited_dialect& dialect, std::string_view text) {
  line_reader lines(text);
  std::string_view line;
  while (lines.next(line)) {
    if (dialect.skip_before_header(line)) continue;
    table_header header{line, dialect.separator_of(line), lines.line_number(), lines.rest(), {}};
    if (dialect.row_end != nullptr) {
      const int lines_before = lines.line_number() - 1;
      row_reader row(dialect, header.separator, text.substr(static_cast<std::size_t>(line.data() - text.data())));
      row.next(header.line);
      header.line_number = lines_before + row.line_number();
      header.rows = row.rest();
      header.notes.note(row, lines_before);
    }
    return header;
  }
  return std::nullopt;
}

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

// The names of the header's fields, cleaned; with first_title, the first
// field is no name but its text goes there. failure is the error said when
// there is no room for them.
std::vector<std::string> header_names(const delimited_dialect& dialect, const table_header& header,
                                      std::string* first_title, const char* failure) {
  std::string scratch;
  field_cursor fields(dialect, header.line, header.separator, scratch);
  if (first_title != nullptr) *first_title = fields.next();
  std::vector<std::string> names;
  try {
    while (fields.more()) names.push_back(variable_name(fields.next()));
  } catch (const std::bad_alloc&) {
    fatal_error("%s", failure);
  }
  return names;
}

// The rows after the header in pieces of whole rows: about piece_bytes
// each, at most four for each worker, and one without workers. Each piece
// but the last ends with a newline, so the pieces hold the same lines as the
// whole text.
std::vector<std::string_view> row_pieces(const delimited_dialect& dialect, char separator, std::string_view rows,
                                         const parse_workers& workers) {
  std::size_t count = 1;
  if (workers.pool != nullptr) {
    const std::size_t most = 4 * static_cast<std::size_t>(workers.pool->size());
    count = std::clamp<std::size_t>(rows.size() / std::max<std::size_t>(1, workers.piece_bytes), 1, most);
  }
  std::vector<std::string_view> pieces;
  pieces.reserve(count);
  std::size_t begin = 0;
  std::size_t walked = 0;  // rows that may span lines are walked from the first, to cut between them
  for (std::size_t k = 1; k < count; ++k) {
    const std::size_t cut = std::max(begin, rows.size() / count * k);
    std::size_t next;
    if (dialect.row_end == nullptr) {
      const std::size_t newline = rows.find('\n', cut);
      if (newline == std::string_view::npos) break;
      next = newline + 1;
    } else {
      bool open_quote;
      while (walked < cut)
        walked += std::min(dialect.row_end(rows.substr(walked), separator, open_quote) + 1, rows.size() - walked);
      if (walked >= rows.size()) break;
      next = walked;
    }
    pieces.push_back(rows.substr(begin, next - begin));
    begin = next;
  }
  pieces.push_back(rows.substr(begin));
  return pieces;
}

// Runs read(i) for every piece, on the workers when there are any. Each
// piece keeps its own failure, so nothing is thrown here.
template <typename Read>
void read_pieces(const parse_workers& workers, std::size_t count, Read read) {
  if (workers.pool == nullptr) {
    for (std::size_t i = 0; i < count; ++i) read(i);
  } else {
    workers.pool->for_each(count, 1, [&read](int, std::size_t i) { read(i); });
  }
}

// What the rows of one piece of a raw data file give: the samples, and the
// messages to be said in order once every piece is read. Line numbers
// count from the piece's first line.
struct extra_fields {
  std::size_t row;  // the sample, in the piece
  int line;
  std::string text;
};

// Rows that hold one field more than the header names, counted: when every
// row does, the header lacks the title of the sample-name column (R's
// write.table with row names writes it so), and each name stands over the
// values of the column before its own.
// And rows that hold their first field alone, counted too: when every row
// does under a header of several, the header chose a separator the rows do
// not use (a ; in an unquoted name of a comma file).
struct row_lengths {
  int rows = 0;
  int one_more = 0;
  int rows_seen = 0;  // every row, those of no sample's name included
  int single = 0;
  void add(std::size_t extra) {
    ++rows;
    if (extra == 1) ++one_more;
  }
  void seen(bool first_field_alone) {
    ++rows_seen;
    if (first_field_alone) ++single;
  }
  void add(const row_lengths& piece) {
    rows += piece.rows;
    one_more += piece.one_more;
    rows_seen += piece.rows_seen;
    single += piece.single;
  }
  bool every_row() const { return rows > 0 && one_more == rows; }
  bool every_row_single() const { return rows_seen > 0 && single == rows_seen; }
};

// The notes a file's row lengths give the run's summary.
void note_row_lengths(data_base& base, const std::string& path, const row_lengths& lengths, std::size_t header_fields,
                      char separator) {
  if (header_fields < 2) return;
  if (lengths.every_row()) {
    base.reading_notes.push_back("every line of " + path +
                                 " has one field more than its header, whose names so stand one column to the left "
                                 "of their values (R's write.table writes such a header unless given col.names = NA)");
  } else if (lengths.every_row_single()) {
    const std::string mark = separator == '\t' ? std::string("a tab") : "\"" + std::string(1, separator) + "\"";
    base.reading_notes.push_back("every line of " + path + " is a single field, though its header holds " +
                                 std::to_string(header_fields) + ": the lines are not separated by " + mark +
                                 ", the header's separator");
  }
}

struct data_piece {
  std::vector<sample> samples;
  std::vector<extra_fields> extra;
  int lines = 0;
  int not_numbers = 0;
  std::string first_text;  // of the first field that is no number, and its line
  int first_line = 0;
  int first_comma_line = 0;  // of the first number with a decimal comma, or 0
  std::string first_point_text;  // of the first with a decimal point, and its line
  int first_point_line = 0;
  quote_notes quotes;
  row_lengths lengths;
  // The error that ended the piece: said after the piece's messages, as a
  // reading line by line would have stopped there.
  std::exception_ptr failure;
};

void read_data_piece(const delimited_dialect& dialect, char separator, const data_base& base, std::string_view text,
                     data_piece& piece) {
  try {
    row_reader lines(dialect, separator, text);
    std::string scratch;
    std::string_view line;
    const std::size_t count = base.raw_variable_names.size();
    // Room for a sample a line: the array is not moved while it fills.
    piece.samples.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    while (lines.next(line)) {
      if (dialect.skip_row(line)) continue;
      piece.quotes.note(lines);
      field_cursor fields(dialect, line, separator, scratch);
      sample entry = new_raw_sample(base, fields.next(), dialect.absent_value);
      piece.lengths.seen(!fields.more());
      try {
        piece.samples.push_back(std::move(entry));
      } catch (const std::bad_alloc&) {
        fatal_error("Error: could not enlarge sample array for input file %s", base.data_path.c_str());
      }
      auto odd = [&](std::string_view field) {
        if (piece.not_numbers++ == 0) {
          piece.first_text = field;
          piece.first_line = lines.line_number();
        }
      };
      auto marked = [&](std::string_view field, char mark) {
        if (mark == ',' && piece.first_comma_line == 0) piece.first_comma_line = lines.line_number();
        if (mark == '.' && piece.first_point_line == 0) {
          piece.first_point_text = field;
          piece.first_point_line = lines.line_number();
        }
      };
      fields.take_numbers(piece.samples.back().raw_values.data(), count, odd, marked);
      std::size_t extra = 0;
      if (fields.more()) {
        std::string rest = fields.rest_joined(extra);
        piece.extra.push_back({piece.samples.size() - 1, lines.line_number(), std::move(rest)});
      }
      piece.lengths.add(extra);
    }
    piece.lines = lines.line_number();
  } catch (...) {
    piece.failure = std::current_exception();
  }
}

// What the rows of one piece of a meta data file give, in the same way.
struct meta_row {
  int line;
  int position;     // of the sample it belongs to, or -1 for none
  std::string key;  // the name it looks for, said when no sample has it
  std::vector<meta_value> values;
  std::optional<std::string> extra;  // the fields past the last meta variable
};

struct meta_piece {
  std::vector<meta_row> rows;
  int lines = 0;
  quote_notes quotes;
  row_lengths lengths;
  std::exception_ptr failure;
};

void read_meta_piece(const delimited_dialect& dialect, char separator, const data_base& base, const sample_index& index,
                     std::string_view text, meta_piece& piece) {
  try {
    row_reader lines(dialect, separator, text);
    std::string scratch;
    std::string_view line;
    const std::size_t count = base.meta_variable_names.size();  // at least 1: the header has a field
    while (lines.next(line)) {
      if (dialect.skip_row(line)) continue;
      piece.quotes.note(lines);
      field_cursor fields(dialect, line, separator, scratch);
      std::string name(fields.next());
      piece.lengths.seen(!fields.more());
      const std::string_view key = cut_sample_name(name);
      meta_row row{lines.line_number(), index.find(key), {}, {}, {}};
      if (row.position < 0) {
        row.key = key;
        piece.rows.push_back(std::move(row));
        continue;
      }
      try {
        row.values.reserve(count);
      } catch (const std::bad_alloc&) {
        fatal_error("Error: could not allocate meta data pointer array for sample %s of input file %s",
                    base.samples[static_cast<std::size_t>(row.position)].name.c_str(), base.meta_path.c_str());
      }
      // Entry 0 is the name as the meta line writes it, not cut; entries the
      // line does not reach stay absent.
      try {
        row.values.emplace_back(std::move(name));
        while (row.values.size() < count && fields.more()) row.values.emplace_back(std::string(fields.next()));
        row.values.resize(count);
        std::size_t extra = 0;
        if (fields.more()) row.extra = fields.rest_joined(extra);
        piece.lengths.add(extra);
        piece.rows.push_back(std::move(row));
      } catch (const std::bad_alloc&) {
        fatal_error("Error: could not allocate buffer for meta data");
      }
    }
    piece.lines = lines.line_number();
  } catch (...) {
    piece.failure = std::current_exception();
  }
}

// 1.010 beside 26,5 in a file of semicolons: a spreadsheet of a decimal-comma
// locale writes a point between thousands, and such a figure would be read
// a thousand times too small without a word.
void warn_two_decimal_marks(const std::string& path, int comma_line, const std::string& point_text, int point_line) {
  print_message(warning_kind::decimal_marks,
                "Warning: %s writes numbers with a decimal comma (line %d) and with a point (\"%s\" in line %d); "
                "a point is read as a decimal point, not as a thousands separator",
                path.c_str(), comma_line, point_text.c_str(), point_line);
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

void read_delimited_data(const delimited_dialect& dialect, data_base& base, std::string_view text, bool verbose,
                         const parse_workers& workers) {
  const std::optional<table_header> header = find_header(dialect, text);
  if (!header) return;

  // The first column holds the sample names; its title is only echoed.
  std::string id_name;
  base.raw_variable_names = header_names(dialect, *header, &id_name, "Error: unable to allocate raw name buffer");
  if (verbose) {
    print_formatted("id name is \"%s\"\n", id_name.c_str());
    print_name_list("Cell", base.data_path, base.raw_variable_names);
  }

  const std::vector<std::string_view> texts = row_pieces(dialect, header->separator, header->rows, workers);
  std::vector<data_piece> pieces(texts.size());
  read_pieces(workers, texts.size(), [&](std::size_t i) {
    read_data_piece(dialect, header->separator, base, texts[i], pieces[i]);
  });

  std::size_t total = base.samples.size();
  for (const data_piece& piece : pieces) total += piece.samples.size();
  try {
    base.samples.reserve(total);
  } catch (const std::bad_alloc&) {
    // Then the samples are added one at a time, and the one that finds no
    // room says so.
  }
  // Fields that are no numbers are counted and said once, after the last
  // line: a comma decimal or a text read as 0 would otherwise go unseen.
  int not_numbers = 0;
  std::string first_text;
  int first_line = 0;
  int first_comma_line = 0;
  std::string first_point_text;
  int first_point_line = 0;
  quote_notes quotes = header->notes;
  row_lengths lengths;
  int lines_before = header->line_number;
  for (data_piece& piece : pieces) {
    auto extra = piece.extra.begin();
    for (std::size_t row = 0; row < piece.samples.size(); ++row) {
      for (; extra != piece.extra.end() && extra->row == row; ++extra) {
        print_message(warning_kind::extra_data, "Warning: extra data at end of line %d in file %s: \"%s\"",
                      lines_before + extra->line, base.data_path.c_str(), extra->text.c_str());
      }
      try {
        const sample& entry = base.add_sample(std::move(piece.samples[row]));
        if (verbose) echo_raw_values(entry);
      } catch (const std::bad_alloc&) {
        fatal_error("Error: could not enlarge sample array for input file %s", base.data_path.c_str());
      }
    }
    if (piece.failure) std::rethrow_exception(piece.failure);
    if (piece.not_numbers > 0 && not_numbers == 0) {
      first_text = std::move(piece.first_text);
      first_line = lines_before + piece.first_line;
    }
    if (piece.first_comma_line > 0 && first_comma_line == 0) first_comma_line = lines_before + piece.first_comma_line;
    if (piece.first_point_line > 0 && first_point_line == 0) {
      first_point_text = std::move(piece.first_point_text);
      first_point_line = lines_before + piece.first_point_line;
    }
    not_numbers += piece.not_numbers;
    quotes.add(piece.quotes, lines_before);
    lengths.add(piece.lengths);
    lines_before += piece.lines;
    std::vector<sample>().swap(piece.samples);
  }
  if (not_numbers > 0) warn_fields_not_numbers(base.data_path, not_numbers, first_text, first_line);
  if (first_comma_line > 0 && first_point_line > 0) warn_two_decimal_marks(base.data_path, first_comma_line,
                                                                           first_point_text, first_point_line);
  quotes.say(base.data_path);
  note_row_lengths(base, base.data_path, lengths, base.raw_variable_names.size() + 1, header->separator);
}

void read_delimited_meta(const delimited_dialect& dialect, data_base& base, std::string_view text, bool verbose,
                         const parse_workers& workers) {
  const std::optional<table_header> header = find_header(dialect, text);
  if (!header) return;

  // Every column is a meta variable, the sample-name column included.
  base.meta_variable_names = header_names(dialect, *header, nullptr, "Error: unable to allocate meta name buffer");
  if (verbose) print_name_list("Meta", base.meta_path, base.meta_variable_names);
  // Its first column names the samples: no climate variable.
  base.meta_names_samples = true;
  base.meta_decimal_comma = dialect.decimal_comma_after != '\0' && header->separator == dialect.decimal_comma_after;

  const sample_index index(base.samples);
  // A meta line costs several times what a data line of its length does (a
  // text for each value, each value's room touched for the first time), so
  // its pieces are a quarter the size: a meta file of a few hundred KB still
  // goes to every worker.
  parse_workers meta_workers = workers;
  meta_workers.piece_bytes = std::max<std::size_t>(1, workers.piece_bytes / 4);
  const std::vector<std::string_view> texts = row_pieces(dialect, header->separator, header->rows, meta_workers);
  std::vector<meta_piece> pieces(texts.size());
  read_pieces(workers, texts.size(), [&](std::size_t i) {
    read_meta_piece(dialect, header->separator, base, index, texts[i], pieces[i]);
  });

  int lines_before = header->line_number;
  quote_notes quotes = header->notes;
  row_lengths lengths;
  for (meta_piece& piece : pieces) {
    for (meta_row& row : piece.rows) {
      if (row.position < 0) {
        print_message(warning_kind::meta_mismatch, "Warning: found meta data but no numerical data for sample \"%s\" in %s",
                      row.key.c_str(), base.meta_path.c_str());
        continue;
      }
      if (row.extra) {
        print_message(warning_kind::extra_data, "Warning: extra meta data at end of line %d in file %s: \"%s\"",
                      lines_before + row.line, base.meta_path.c_str(), row.extra->c_str());
      }
      // A later line for the same sample replaces what an earlier one gave.
      sample& entry = base.samples[static_cast<std::size_t>(row.position)];
      entry.meta_values = std::move(row.values);
      if (verbose) echo_meta_values(row.position, *entry.meta_values);
    }
    if (piece.failure) std::rethrow_exception(piece.failure);
    quotes.add(piece.quotes, lines_before);
    lengths.add(piece.lengths);
    lines_before += piece.lines;
    std::vector<meta_row>().swap(piece.rows);
  }
  quotes.say(base.meta_path);
  note_row_lengths(base, base.meta_path, lengths, base.meta_variable_names.size(), header->separator);

  for (const sample& entry : base.samples)
    if (!entry.meta_values)
      print_message(warning_kind::meta_mismatch, "Warning: no meta data found for sample \"%s\" in %s", entry.name.c_str(),
                    base.meta_path.c_str());
}

}  // namespace turvek
