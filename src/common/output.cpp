#include "common/output.h"

#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

namespace turvek {
namespace {

output_redirect* current_redirect = nullptr;
bool stdout_failed = false;

}  // namespace

void write_output(std::string_view text) {
  if (current_redirect != nullptr) {
    current_redirect->sink_(text);
    return;
  }
  if (text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) stdout_failed = true;
}

void print_formatted(const char* format, ...) {
  char small[512];
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(copy);
    return;
  }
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
