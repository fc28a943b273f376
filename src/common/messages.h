// Warnings and errors. Every message is formatted printf-style into one
// 4096-byte message buffer (a longer message is cut to 4095 bytes). A
// warning is written with one newline to the output sink at once; an error
// ends the run by an exception that carries its text, which the program's
// entry prints (and a library caller reports as it sees fit).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace turvek {

// Thrown by fatal_error; what() is the message, without newline. Nothing
// below the program's entry exits the process.
class fatal_exit : public std::exception {
 public:
  explicit fatal_exit(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

constexpr int message_buffer_size = 4096;

// What a warning is about, for the summary of a run.
enum class warning_kind : std::uint8_t {
  other,
  unopened_file,       // a data, meta or rule file that could not be opened
  unmatched_variable,  // a variable the other data base of a pair lacks
  extra_data,          // a line with more fields than names
  unread_samples,      // samples a file holds beyond those it declares
  meta_mismatch,       // meta data without a sample, or a sample without meta data
  rules,               // a rule naming a variable the data file lacks
  not_numbers,         // fields that are not numbers
  decimal_marks,       // numbers written with a decimal comma and with a point
  quotes,              // quoted fields of a file that run over line breaks or are left open
  unknown_meta_name,   // a report name no modern data base has
  unknown_format,      // a format name that matches none
  units,               // samples of a pair that sum to very different totals
  no_value,            // samples whose every working value is missing
  encoding,            // a file that is not plain UTF-8 text with newlines
  not_finite,          // samples with working values that are infinite or not a number
  negative_values,     // negative values under a measure not meant for them
  figures_short,       // climate figures that lack samples: nothing to predict, samples not used
  figure_texts,        // texts in a modern meta variable that holds figures
};
constexpr std::size_t warning_kinds = static_cast<std::size_t>(warning_kind::figure_texts) + 1;

// "Warning: ..." lines; the run goes on.
void print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_message(warning_kind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// While alive, counts every warning printed by its kind and keeps the text
// of those the summary repeats in full (which few files or data bases can
// draw, so the record stays small).
class warning_record {
 public:
  warning_record();
  ~warning_record();
  warning_record(const warning_record&) = delete;
  warning_record& operator=(const warning_record&) = delete;

  static bool repeated(warning_kind kind);
  std::size_t count(warning_kind kind) const { return counts_[static_cast<std::size_t>(kind)]; }
  std::size_t total() const;
  const std::vector<std::string>& repeated_texts() const { return texts_; }

 private:
  void add(warning_kind kind, const std::string& text);
  std::array<std::size_t, warning_kinds> counts_{};
  std::vector<std::string> texts_;
  warning_record* previous_;
  friend void record_warning(warning_kind kind, const std::string& text);
};

// "Error: ..." lines; throws fatal_exit with the message.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes an error's message and its newline to the output sink.
void print_error(const fatal_exit& error);

}  // namespace turvek
