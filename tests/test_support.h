// Helpers for unit tests: run a stage in process and take what it printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/messages.h"
#include "common/output.h"

namespace turvek::testing {

// Runs f and returns everything it printed; fails the test if f ends the run.
template <typename F>
std::string output_of(F&& f) {
  output_capture capture;
  try {
    std::forward<F>(f)();
  } catch (const fatal_exit&) {
    ADD_FAILURE() << "unexpected fatal error; output:\n" << capture.text();
  }
  return capture.text();
}

// Runs f, which must end the run, and returns everything it printed.
template <typename F>
std::string fatal_output_of(F&& f) {
  output_capture capture;
  try {
    std::forward<F>(f)();
    ADD_FAILURE() << "expected a fatal error; output:\n" << capture.text();
  } catch (const fatal_exit&) {
  }
  return capture.text();
}

}  // namespace turvek::testing
