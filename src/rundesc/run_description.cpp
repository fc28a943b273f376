#include "rundesc/run_description.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "common/messages.h"
#include "common/text_input.h"
#include "rundesc/tokenizer.h"

namespace turvek {
namespace {

class run_parser {
 public:
  run_parser(std::vector<token> tokens, const std::string& file_name, run_settings& settings)
      : tokens_(std::move(tokens)), file_(file_name), settings_(settings) {}

  void parse() {
    while (i_ < tokens_.size()) {
      switch (current().kind) {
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
          ++i_;
          break;
        default:
          unexpected();
      }
    }
  }

 private:
  const token& current() const { return tokens_[i_]; }
  void advance() { i_ = next_run_token(tokens_, i_); }

  [[noreturn]] void fail(const char* format) {
    fatal_error(format, current().text.c_str(), current().line, file_.c_str());
  }
  [[noreturn]] void unexpected() { fail("Error: unexpected \"%s\" in line %d of %s"); }

  void expect_open() {
    advance();
    if (current().kind != RUN_OPEN) fail("Error: expected '{', got \"%s\" on line %d of %s");
    advance();
  }

  void data_base_block() {
    bool modern = current().kind == RUN_BASIS;
    expect_open();
    std::unique_ptr<data_base> base;
    try {
      base = new_data_base();
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not allocate space for modern data base");
    }
    data_base& filled = *base;
    (modern ? settings_.modern_bases : settings_.fossil_bases).push_back(std::move(base));
    while (current().kind != RUN_CLOSE) {
      switch (current().kind) {
        case RUN_DATA:
          file_entry(filled.data_path, filled.data_format);
          break;
        case RUN_META:
          file_entry(filled.meta_path, filled.meta_format);
          break;
        case RUN_TRANSFORM:
          advance();
          if (current().kind != RUN_WORD) fail("Error: expected file name, got \"%s\" in line %d of %s");
          filled.transform_path = current().text;
          advance();
          break;
        default:
          unexpected();
      }
    }
    ++i_;
  }

  // word [":" word]; leaves the token after the entry current.
  void file_entry(std::string& path, std::string& format) {
    advance();
    if (current().kind != RUN_WORD) fail("Error: expected file name, got \"%s\" in line %d of %s");
    path = current().text;
    advance();
    if (current().kind == RUN_COLON) {
      advance();
      if (current().kind != RUN_WORD) fail("Error: expected format description, got \"%s\" in line %d of %s");
      format = current().text;
      advance();
    }
  }

  void measure() {
    advance();
    if (current().kind != RUN_WORD) fail("Error: expected distance measure, got \"%s\" in line %d of %s");
    settings_.measure_name = current().text;
    ++i_;
  }

  void report_block() {
    expect_open();
    while (current().kind != RUN_CLOSE) {
      switch (current().kind) {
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
    ++i_;
  }

  void report_meta_name() {
    advance();
    if (current().kind != RUN_WORD) fail("Error: expected meta data variable name, got \"%s\" in line %d of %s");
    std::string name = current().text;
    advance();
    std::replace(name.begin(), name.end(), '_', ' ');
    try {
      settings_.report_meta_names.push_back(std::move(name));
    } catch (const std::bad_alloc&) {
      fatal_error("Error: could not enlarge space for output meta data names");
    }
  }

  void closest() {
    advance();
    if (current().kind != RUN_WORD) fail("Error: expected number, got \"%s\" in line %d of %s");
    const char* start = current().text.c_str();
    char* stop = nullptr;
    errno = 0;
    long value = std::strtol(start, &stop, 0);
    if (stop == start) fail("Error: expected number, got \"%s\" in line %d of %s");
    settings_.closest = static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
    advance();
  }

  std::vector<token> tokens_;
  const std::string& file_;
  run_settings& settings_;
  std::size_t i_ = 0;
};

}  // namespace

std::unique_ptr<data_base> new_data_base() { return std::make_unique<data_base>(); }

void parse_run_description(std::string_view text, const std::string& file_name, run_settings& settings) {
  run_parser(tokenize_run_description(text, file_name), file_name, settings).parse();
}

void read_run_description(const std::optional<std::string>& path, run_settings& settings) {
  std::string file_name = path ? *path : std::string("stdin");
  std::optional<std::string> text = path ? read_text_file(*path) : read_standard_input();
  if (!text) fatal_error("Error: could not open run description file %s", file_name.c_str());
  parse_run_description(*text, file_name, settings);
}

}  // namespace turvek
