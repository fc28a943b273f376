#include "common/exact_arithmetic.h"

#include "report/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <utility>

#include "common/messages.h"
#include "common/output.h"
#include "load/report_names.h"

namespace turvek {
namespace {

// The rank, as "%zu" writes it.
void append_number(std::string& text, std::size_t value) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, end);
}

// The distance as "%.6lf" writes it: to_chars with a precision formats as
// printf does in the C locale, at a fraction of the cost.
void append_distance(std::string& text, double distance) {
  char digits[400];  // the longest double in fixed notation fits
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, distance, std::chars_format::fixed, 6);
  if (error == std::errc()) {
    text.append(digits, end);
    return;
  }
  const int length = std::snprintf(nullptr, 0, "%.6lf", distance);
  if (length <= 0) return;
  const std::size_t old_size = text.size();
  text.resize(old_size + static_cast<std::size_t>(length) + 1);
  std::snprintf(text.data() + old_size, static_cast<std::size_t>(length) + 1, "%.6lf", distance);
  text.resize(old_size + static_cast<std::size_t>(length));
}

}  // namespace

report_writer::report_writer(const loaded_run& run, std::string output_name)
    : run_(run), output_name_(std::move(output_name)), file_(output_name_, "output") {
  try {
    meta_index_.resize(run.modern_bases().size());
    meta_index_made_.resize(run.modern_bases().size(), false);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate meta_variable index head");
  }
}

void report_writer::fail_write() const {
  fatal_error("Error: could not write output file %s", output_name_.c_str());
}

void report_writer::write(const std::string& text) {
  if (to_stdout_) {
    write_output(text);
  } else {
    file_.write(text);
    unflushed_ += text.size();
  }
}

// A full disk often shows only when the buffer is flushed, so every block
// is flushed and checked; but a temporary file, which takes the report's
// place only after a complete run, is flushed every so often and checked
// when it is closed at the latest: a system call for each block would
// cost more than ranking it.
void report_writer::flush() {
  constexpr std::size_t flush_bytes = 1u << 20;
  if (to_stdout_) {
    if (!flush_output()) fail_write();
  } else if (file_.direct() || unflushed_ >= flush_bytes) {
    file_.flush();
    unflushed_ = 0;
  }
}

void report_writer::start() {
  started_ = true;
  const std::string& name = output_name_;
  if (!file_.try_open()) {
    print_message("Warning: could not create output file %s, using stdout instead.", name.c_str());
    to_stdout_ = true;
  }
  row_ = "Sample ID\tRank\tAnalog ID\tDistance";
  for (const std::string& meta_name : run_.report_meta_names()) {
    row_ += '\t';
    row_ += meta_name;
  }
  write(row_);
}

const std::vector<int>& report_writer::meta_index_for(std::size_t base) {
  if (meta_index_made_[base]) return meta_index_[base];
  const std::vector<std::string>& report_names = run_.report_meta_names();
  std::vector<int>& meta_index = meta_index_[base];
  try {
    meta_index.reserve(report_names.size());
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate meta variable index array");
  }
  const meta_columns columns(*run_.modern_bases()[base]);
  for (const std::string& report_name : report_names) meta_index.push_back(columns.find(report_name));
  meta_index_made_[base] = true;
  return meta_index;
}

void report_writer::take(const sample& fossil, std::span<const comparison> ranked) {
  if (!started_) start();
  // The block is built whole and written at once.
  row_ = "\n";
  std::size_t rows = 0;
  if (run_.closest() > 0) rows = std::min(static_cast<std::size_t>(run_.closest()), ranked.size());
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t position = static_cast<std::size_t>(ranked[r].modern_position);
    const sample& analog = run_.modern_sample(position);
    row_ += fossil.name;
    row_ += '\t';
    append_number(row_, r);
    row_ += '\t';
    row_ += analog.name;
    // printf would give "-nan" for a not-a-number with its sign bit set.
    double distance = ranked[r].distance;
    if (std::isnan(distance)) {
      row_ += "\tnan";
    } else {
      row_ += '\t';
      append_distance(row_, distance);
    }
    const std::vector<int>& meta_index = meta_index_for(run_.modern_base_of(position));
    for (int column : meta_index) {
      row_ += '\t';
      if (column < 0 || !analog.meta_values) continue;
      const std::vector<meta_value>& values = *analog.meta_values;
      if (static_cast<std::size_t>(column) < values.size() && values[column]) row_ += *values[column];
    }
    row_ += '\n';
  }
  write(row_);
  flush();
}

void report_writer::finish() {
  if (!started_) return;
  if (to_stdout_) {
    flush();
    return;
  }
  file_.close();
}

}  // namespace turvek
