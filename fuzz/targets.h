// The fuzz targets: one stage of a run fed with arbitrary bytes. Shared by
// the libFuzzer harnesses and by the unit test that replays every input a
// campaign ever found.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace turvek::fuzzing {

using target = std::function<void(std::string_view text)>;

void run_description_target(std::string_view text);
void rule_file_target(std::string_view text);
// A whole run from pieces cut at lines "--8<--": a run description tail,
// modern raw data, modern meta data, fossil raw data, fossil meta data and a
// rule file, written into a scratch folder. The first byte of the run
// description tail chooses the modern data base's format.
void whole_run_target(std::string_view text);

// The harnesses: run_description, rule_file, then <format>_data and
// <format>_meta for each row of the format table in order (the format's
// name with '-' written '_', as in napd_ascii_data), then whole_run.
std::vector<std::string> harness_names();

// The target of a harness by its name; empty for a name harness_names lacks.
target target_named(std::string_view harness);

// Runs a target with its output captured; an error that ends the run is a
// normal outcome.
void run_target(const target& run, std::string_view text);

}  // namespace turvek::fuzzing
