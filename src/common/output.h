// The one output sink of the program. Everything TURVEK prints (banner,
// summary, echo, warnings, errors, and the report when it falls back to
// standard output) goes through here, so tests can capture it in process.
#pragma once

#include <string>
#include <string_view>

namespace turvek {

// Writes text to the current sink (standard output unless captured).
void write_output(std::string_view text);

// printf-style formatted write to the current sink; no length limit.
void print_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Flushes the sink; returns false when standard output has failed a write.
bool flush_output();

// True once a write to standard output has failed (closed or full).
bool output_failed();

// While alive, output goes into a string instead of standard output.
class output_capture {
 public:
  output_capture();
  ~output_capture();
  output_capture(const output_capture&) = delete;
  output_capture& operator=(const output_capture&) = delete;
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
  output_capture* previous_;
  friend void write_output(std::string_view text);
};

}  // namespace turvek
