#include "common/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "common/output.h"

namespace turvek {
namespace {

std::string format_message(const char* format, std::va_list args) {
  char message_buffer[message_buffer_size];
  int length = std::vsnprintf(message_buffer, sizeof message_buffer, format, args);
  if (length < 0) length = 0;
  std::size_t used = static_cast<std::size_t>(length);
  if (used > sizeof message_buffer - 1) used = sizeof message_buffer - 1;
  return std::string(message_buffer, used);
}

}  // namespace

void print_message(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string message = format_message(format, args);
  va_end(args);
  write_output(message);
  write_output("\n");
}

void fatal_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string message = format_message(format, args);
  va_end(args);
  throw fatal_exit(std::move(message));
}

void print_error(const fatal_exit& error) {
  write_output(error.what());
  write_output("\n");
}

}  // namespace turvek
