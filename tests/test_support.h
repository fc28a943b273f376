// Helpers for unit tests: run a stage in process and take what it printed.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/messages.h"
#include "common/output.h"
#include "common/parallel.h"
#include "measures/measures.h"

namespace turvek::testing {

// Runs f and returns everything it printed; fails the test if f ends the run.
template <typename F>
std::string output_of(F&& f) {
  output_capture capture;
  try {
    std::forward<F>(f)();
  } catch (const fatal_exit& error) {
    ADD_FAILURE() << "unexpected fatal error; output:\n" << capture.text() << error.what();
  }
  return capture.text();
}

// Runs f, which must end the run, and returns everything it printed, the
// error's message last.
template <typename F>
std::string fatal_output_of(F&& f) {
  output_capture capture;
  try {
    std::forward<F>(f)();
    ADD_FAILURE() << "expected a fatal error; output:\n" << capture.text();
  } catch (const fatal_exit& error) {
    print_error(error);
  }
  return capture.text();
}

// The catalogue row of a reference measure.
inline const measure_descriptor& descriptor_of(measure_function reference) {
  for (const measure_descriptor& row : measure_catalogue())
    if (row.reference == reference) return row;
  throw std::invalid_argument("no such measure");
}

// The same double to the bit; any two not-a-numbers count as the same.
inline bool same_bits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A pool of the given size for one test.
inline worker_pool& pool_of(int workers) {
  static worker_pool pools[] = {worker_pool(1), worker_pool(2), worker_pool(3), worker_pool(4), worker_pool(5),
                                worker_pool(6), worker_pool(7), worker_pool(8)};
  return pools[workers - 1];
}

}  // namespace turvek::testing
