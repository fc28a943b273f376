/*
 * Turns the text of a run description into run_settings by one pass over its tokens. The text is
 * tokenized whole first; parse() then picks a block or statement by its keyword, and the method it
 * calls consumes that statement to its end. Statement methods are entered with their keyword
 * current. Inside a block they move with advance(), as at least the closing brace must follow;
 * after the last token of a top-level statement they use step(), since the file may end there.
 * Errors end the run, so a caller gets no half-filled settings.
 */
#include "common/exact_arithmetic.h"

#include "rundesc/run_description.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

#include "common/messages.h"
#include "common/text_input.h"
#include "rundesc/token_cursor.h"
#include "rundesc/tokenizer.h"

namespace turvek {
namespace {

class run_parser {
 public:
  run_parser(std::vector<token> tokens, const std::string& file_name)
      : cursor_(std::move(tokens), "Error: unexpected end of run description file"), file_(file_name) {}

  // Each case must leave the cursor on the next statement's first token or past the end. With no
  // tokens the defaults of run_settings come back. Good for one call, as the result is moved out
  // of settings_.
  run_settings parse() {
    while (!cursor_.at_end()) {
      switch (cursor_.kind()) {
        case RUN_BASIS:
        case RUN_SAMPLE:
          data_base_block();
          break;
        case RUN_DISTANCE:
          measure();
          break;
        case RUN_REPORT:
          report_block();
          break;
        case RUN_VERBOSE:
          settings_.verbose = true;
          cursor_.step();
          break;
        default:
          unexpected();
      }
    }
    return std::move(settings_);
  }

 private:
  const token& current() const { return cursor_.current(); }
  const char* text() const { return current().text.c_str(); }
  int line() const { return current().line; }
  const char* file() const { return file_.c_str(); }

  // The default cases of the switch loops rely on this not returning: they move no token, so the
  // loop would meet the same one again for ever.
  [[noreturn]] void unexpected() const {
    fatal_error("Error: unexpected \"%s\" in line %d of %s", text(), line(), file());
  }
  [[noreturn]] void expected_file_name() const {
    fatal_error("Error: expected file name, got \"%s\" in line %d of %s", text(), line(), file());
  }

  // Entered on the block's keyword, left on the first token inside the braces, which for an empty
  // block is already the closing one.
  void expect_open() {
    cursor_.advance();
    if (cursor_.kind() != RUN_OPEN) fatal_error("Error: expected '{', got \"%s\" on line %d of %s", text(), line(), file());
    cursor_.advance();
  }

  void data_base_block() {
    // Taken before expect_open() moves the cursor off the keyword.
    const bool modern = cursor_.kind() == RUN_BASIS;
    expect_open();
    std::vector<data_base_files>& list = modern ? settings_.modern_bases : settings_.fossil_bases;
    try {
      list.emplace_back();
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not allocate space for modern data base");
    }
    // Stays valid through the block: blocks do not nest, so nothing is appended to the list
    // meanwhile.
    data_base_files& files = list.back();
    while (cursor_.kind() != RUN_CLOSE) {
      switch (cursor_.kind()) {
        case RUN_DATA:
          file_entry(files.data_path, files.data_format);
          break;
        case RUN_META:
          file_entry(files.meta_path, files.meta_format);
          break;
        case RUN_TRANSFORM:
          cursor_.advance();
          if (cursor_.kind() != RUN_WORD) expected_file_name();
          files.transform_path = current().text;
          cursor_.advance();
          break;
        default:
          unexpected();
      }
    }
    cursor_.step();
  }

  // word [":" word]; leaves the token after the entry current.
  void file_entry(std::string& path, std::string& format) {
    cursor_.advance();
    if (cursor_.kind() != RUN_WORD) expected_file_name();
    path = current().text;
    cursor_.advance();
    // The tokenizer splits at ':', so "data a.csv:x" arrives as four tokens. Without a colon,
    // format is left untouched.
    if (cursor_.kind() == RUN_COLON) {
      cursor_.advance();
      if (cursor_.kind() != RUN_WORD)
        fatal_error("Error: expected format description, got \"%s\" in line %d of %s", text(), line(), file());
      format = current().text;
      cursor_.advance();
    }
  }

  void measure() {
    cursor_.advance();
    if (cursor_.kind() != RUN_WORD)
      fatal_error("Error: expected distance measure, got \"%s\" in line %d of %s", text(), line(), file());
    settings_.measure_name = current().text;
    cursor_.step();
  }

  void report_block() {
    expect_open();
    while (cursor_.kind() != RUN_CLOSE) {
      switch (cursor_.kind()) {
        case RUN_META:
          report_meta_name();
          break;
        case RUN_NAME:
          file_entry(settings_.output_name, settings_.output_format);
          break;
        case RUN_CLOSEST:
          closest();
          break;
        default:
          unexpected();
      }
    }
    cursor_.step();
  }

  void report_meta_name() {
    cursor_.advance();
    if (cursor_.kind() != RUN_WORD)
      fatal_error("Error: expected meta data variable name, got \"%s\" in line %d of %s", text(), line(), file());
    // Copied before the cursor moves on. Blanks end a word, so a name such as "site name" has to
    // be written "site_name".
    std::string name = current().text;
    cursor_.advance();
    std::replace(name.begin(), name.end(), '_', ' ');
    try {
      settings_.report_meta_names.push_back(std::move(name));
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not enlarge space for output meta data names");
    }
  }

  [[noreturn]] void expected_number() const {
    fatal_error("Error: expected number, got \"%s\" in line %d of %s", text(), line(), file());
  }

  void closest() {
    cursor_.advance();
    if (cursor_.kind() != RUN_WORD) expected_number();
    const char* start = text();
    char* stop = nullptr;
    // Base 0 also takes hexadecimal and octal: "0x10" gives 16, "010" gives 8. An overflowing
    // number saturates and is then clamped, so 3000000000 becomes 2147483647 rather than wrapping.
    long value = std::strtol(start, &stop, 0);
    if (stop == start) expected_number();
    settings_.closest = static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
    cursor_.advance();
  }

  token_cursor cursor_;
  // A reference: the caller's string must outlive the parser.
  const std::string& file_;
  run_settings settings_;
};

}  // namespace

run_settings parse_run_description(std::string_view text, const std::string& file_name) {
  return run_parser(tokenize_run_description(text, file_name), file_name).parse();
}

run_settings read_run_description(const std::optional<std::string>& path) {
  std::string file_name = path ? *path : std::string("stdin");
  std::optional<std::string> text = path ? read_text_file(*path) : read_standard_input();
  if (!text) fatal_error("Error: could not open run description file %s", file_name.c_str());
  warn_if_carriage_returns_only(*text, file_name);
  return parse_run_description(*text, file_name);
}

}  // namespace turvek
