/*
 * Passes text to the innermost redirect's function or, without one, to stdout, where control
 * characters are escaped only for a terminal. Formatted text is completed first and then takes the
 * same path. A failed write to stdout is remembered for the rest of the process and shows only in
 * the result of flush_output. Redirects nest through a shared pointer and must end in reverse
 * order.
 */
#include "common/exact_arithmetic.h"

#include "common/output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

namespace turvek {
namespace {

output_redirect* current_redirect = nullptr;
bool stdout_failed = false;

bool is_terminal(int fd) {
  return isatty(fd) == 1;
}

bool needs_escape(char c) {
  // Where char is signed, the bytes of UTF-8 letters are negative and would count as below 32
  // without this cast.
  const unsigned char byte = static_cast<unsigned char>(c);
  return (byte < 32 && c != '\t' && c != '\n') || byte == 127;
}

}  // namespace

std::string terminal_safe(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (char c : text) {
    if (!needs_escape(c)) {
      safe += c;
      continue;
    }
    // Four characters and the terminator: byte 27 becomes \x1b.
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    safe += escaped;
  }
  return safe;
}

void write_output(std::string_view text) {
  if (current_redirect != nullptr) {
    // The function gets the text unescaped, and is called for empty text too.
    current_redirect->sink_(text);
    return;
  }
  if (text.empty()) return;
  // To a file or a pipe the bytes stay as they are.
  static const bool terminal = is_terminal(STDOUT_FILENO);
  if (terminal && std::any_of(text.begin(), text.end(), needs_escape)) {
    const std::string safe = terminal_safe(text);
    if (std::fwrite(safe.data(), 1, safe.size(), stdout) != safe.size()) stdout_failed = true;
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) stdout_failed = true;
}

void write_error(std::string_view text) {
  const std::string safe = is_terminal(STDERR_FILENO) ? terminal_safe(text) : std::string(text);
  std::fwrite(safe.data(), 1, safe.size(), stderr);
}

void print_formatted(const char* format, ...) {
  char small[512];
  std::va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  std::va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(copy);
    return;
  }
  // length leaves out the terminator: 511 characters still fit, 512 take the vector of 513.
  if (static_cast<std::size_t>(length) < sizeof small) {
    va_end(copy);
    write_output(std::string_view(small, static_cast<std::size_t>(length)));
    return;
  }
  std::vector<char> large(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(large.data(), large.size(), format, copy);
  va_end(copy);
  write_output(std::string_view(large.data(), static_cast<std::size_t>(length)));
}

bool flush_output() {
  // Reports success under a redirect, even if stdout failed earlier.
  if (current_redirect != nullptr) return true;
  if (std::fflush(stdout) != 0) stdout_failed = true;
  return !stdout_failed;
}

output_redirect::output_redirect(std::function<void(std::string_view)> sink)
    : sink_(std::move(sink)), previous_(current_redirect) {
  current_redirect = this;
}

output_redirect::~output_redirect() { current_redirect = previous_; }

}  // namespace turvek
