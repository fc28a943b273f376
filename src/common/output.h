// The one output sink of the program. Everything TURVEK prints (banner,
// summary, echo, warnings, errors, and the report when it falls back to
// standard output) goes through here, so tests can capture it in process.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace turvek {

// Writes text to the current sink (standard output unless captured).
void write_output(std::string_view text);

// Text for a terminal: control characters (below 32 but tab and newline,
// and 127) as \xNN, so that a name from a file cannot set the terminal's
// title or clear its screen.
std::string terminal_safe(std::string_view text);

// Writes text to standard error, made terminal_safe when it is a terminal.
void write_error(std::string_view text);

// printf-style formatted write to the current sink; no length limit.
void print_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Flushes the sink; returns false when standard output has failed a write.
bool flush_output();

// While alive, output goes to a function of the caller's instead of
// standard output (a library caller's console, a test's string). Output is
// written from the thread that runs a stage, never from a parallel region.
class output_redirect {
 public:
  explicit output_redirect(std::function<void(std::string_view)> sink);
  ~output_redirect();
  output_redirect(const output_redirect&) = delete;
  output_redirect& operator=(const output_redirect&) = delete;

 private:
  std::function<void(std::string_view)> sink_;
  output_redirect* previous_;
  friend void write_output(std::string_view text);
  friend bool flush_output();
};

// While alive, output goes into a string instead of standard output.
class output_capture {
 public:
  output_capture() : redirect_([this](std::string_view text) { text_.append(text); }) {}
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
  output_redirect redirect_;
};

}  // namespace turvek
