/*
 * Formats printf-style arguments into bounded text and sends it one of two ways: a warning is
 * written to the output sink and then counted by the innermost live record, while an error is
 * thrown and printed only once a catcher passes it to print_error. Records form a stack through
 * one shared pointer, each remembering its predecessor, so they must be destroyed in the reverse
 * order of their making.
 */
#include "common/exact_arithmetic.h"

#include "common/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "common/output.h"

namespace turvek {
namespace {

std::string format_message(const char* format, std::va_list args) __attribute__((format(printf, 1, 0)));
std::string format_message(const char* format, std::va_list args) {
  char message_buffer[message_buffer_size];
  int length = std::vsnprintf(message_buffer, sizeof message_buffer, format, args);
  // vsnprintf returns the length the whole text would have had: for 5000 characters it gives 5000,
  // and used is cut to 4095 so that the string stays inside the buffer. A negative result, a
  // formatting failure, becomes an empty message.
  if (length < 0) length = 0;
  std::size_t used = static_cast<std::size_t>(length);
  if (used > sizeof message_buffer - 1) used = sizeof message_buffer - 1;
  return std::string(message_buffer, used);
}

// Null when no record is alive; warnings are then printed but not counted. An outer record does
// not see those drawn while an inner one lives.
warning_record* current_record = nullptr;

}  // namespace

void record_warning(warning_kind kind, const std::string& text) {
  if (current_record != nullptr) current_record->add(kind, text);
}

namespace {

void emit_warning(warning_kind kind, const char* format, std::va_list args) __attribute__((format(printf, 2, 0)));
void emit_warning(warning_kind kind, const char* format, std::va_list args) {
  const std::string message = format_message(format, args);
  write_output(message);
  write_output("\n");
  record_warning(kind, message);
}

}  // namespace

void print_message(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  emit_warning(warning_kind::other, format, args);
  va_end(args);
}

void print_message(warning_kind kind, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  emit_warning(kind, format, args);
  va_end(args);
}

warning_record::warning_record() : previous_(current_record) { current_record = this; }

warning_record::~warning_record() { current_record = previous_; }

bool warning_record::repeated(warning_kind kind) {
  // With no default label, a compiler that warns about unhandled enumerators points out a new kind
  // not yet sorted here.
  switch (kind) {
    case warning_kind::not_numbers:
    case warning_kind::decimal_marks:
    case warning_kind::unread_samples:
    case warning_kind::quotes:
    case warning_kind::unknown_meta_name:
    case warning_kind::unknown_format:
    case warning_kind::units:
    case warning_kind::no_value:
    case warning_kind::not_finite:
    case warning_kind::negative_values:
    case warning_kind::figures_short:
    case warning_kind::encoding:
    case warning_kind::figure_texts:
      return true;
    case warning_kind::other:
    case warning_kind::unopened_file:
    case warning_kind::unmatched_variable:
    case warning_kind::extra_data:
    case warning_kind::meta_mismatch:
    case warning_kind::rules:
      return false;
  }
  return false;
}

std::size_t warning_record::total() const {
  std::size_t total = 0;
  for (std::size_t count : counts_) total += count;
  return total;
}

void warning_record::add(warning_kind kind, const std::string& text) {
  // The kind is the index, and the array's size comes from figure_texts, so that must stay the
  // last enumerator.
  ++counts_[static_cast<std::size_t>(kind)];
  if (repeated(kind)) texts_.push_back(text);
}

void fatal_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string message = format_message(format, args);
  // Must come before the throw, which leaves the function.
  va_end(args);
  throw fatal_exit(std::move(message));
}

void print_error(const fatal_exit& error) {
  write_output(error.what());
  write_output("\n");
}

}  // namespace turvek
