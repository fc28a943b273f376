// Warnings and errors. Every message is formatted printf-style into one
// 4096-byte message buffer (a longer message is cut to 4095 bytes) and
// written with one newline to the output sink.
#pragma once

#include <exception>

namespace turvek {

// Thrown by fatal_error after its message is printed; main turns it into
// exit status 1. Nothing below main exits the process.
struct fatal_exit : std::exception {
  const char* what() const noexcept override { return "fatal error"; }
};

constexpr int message_buffer_size = 4096;

// "Warning: ..." lines; the run goes on.
void print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "Error: ..." lines; prints the message and throws fatal_exit.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace turvek
