// The few lines on standard error that say what a run did: the data bases
// read, the pairs compared, the threads, what was written, and the
// warnings by kind, those that matter most repeated in full.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"
#include "search/loaded_run.h"

namespace turvek {

struct written_output {
  std::string what;  // "reconstruction table", "evaluation table", "plot"
  std::string path;
  bool written;      // false: not written for want of fossil samples
};

struct run_outcome {
  std::string description;  // the run description's name, "stdin" for standard input
  int threads = 1;
  std::string report_name;
  bool report_written = false;  // false without fossil samples
  bool report_to_standard_output = false;
  bool earlier_report_left = false;  // without fossil samples: a file of that name was left as it was
  std::size_t analogs = 0;           // per fossil sample
  std::vector<written_output> outputs;
  std::size_t bootstrap_cycles = 0;  // with the seed of their draws, which the tables do not hold
  std::uint64_t seed = 0;
};

std::string run_summary(const loaded_run& run, const run_outcome& outcome, const warning_record& warnings);

}  // namespace turvek
