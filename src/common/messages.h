// Warnings and errors. Every message is formatted printf-style into one
// 4096-byte message buffer (a longer message is cut to 4095 bytes). A
// warning is written with one newline to the output sink at once; an error
// ends the run by an exception that carries its text, which the program's
// entry prints (and a library caller reports as it sees fit).
#pragma once

#include <exception>
#include <string>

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

// "Warning: ..." lines; the run goes on.
void print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "Error: ..." lines; throws fatal_exit with the message.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes an error's message and its newline to the output sink.
void print_error(const fatal_exit& error);

}  // namespace turvek
