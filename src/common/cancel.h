// Stopping long work from outside: a caller (an interrupted R session, a
// signal handler of the program) sets a flag, and the work checks it between
// pieces and ends with cancelled, which no parallel region lets escape early.
#pragma once

#include <atomic>
#include <exception>

namespace turvek {

struct cancelled : std::exception {
  const char* what() const noexcept override { return "cancelled"; }
};

// Throws cancelled once the flag (if any) is set.
inline void check_cancel(const std::atomic<bool>* flag) {
  if (flag != nullptr && flag->load(std::memory_order_relaxed)) throw cancelled();
}

}  // namespace turvek
