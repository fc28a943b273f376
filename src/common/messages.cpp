#include "common/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "common/output.h"

namespace turvek {
namespace {

void emit_message(const char* format, std::va_list args) {
  char message_buffer[message_buffer_size];
  int length = std::vsnprintf(message_buffer, sizeof message_buffer, format, args);
  if (length < 0) length = 0;
  std::size_t used = static_cast<std::size_t>(length);
  if (used > sizeof message_buffer - 1) used = sizeof message_buffer - 1;
  write_output(std::string_view(message_buffer, used));
  write_output("\n");
}

}  // namespace

void print_message(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  emit_message(format, args);
  va_end(args);
}

void fatal_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  emit_message(format, args);
  va_end(args);
  throw fatal_exit();
}

}  // namespace turvek
