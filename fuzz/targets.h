// The fuzz targets: one stage of a run fed with arbitrary bytes. Shared by
// the libFuzzer harnesses and by the unit test that replays every input a
// campaign ever found.
#pragma once

#include <string_view>

namespace turvek::fuzzing {

void run_description_target(std::string_view text);
void rule_file_target(std::string_view text);
void tab_data_target(std::string_view text);
void tab_meta_target(std::string_view text);
void specmap_data_target(std::string_view text);
void specmap_meta_target(std::string_view text);
void napd_data_target(std::string_view text);
void napd_meta_target(std::string_view text);
// A whole run from pieces cut at lines "--8<--": a run description tail,
// modern raw data, modern meta data, fossil raw data, fossil meta data and a
// rule file, written into a scratch folder.
void whole_run_target(std::string_view text);

// Runs a target with its output captured; an error that ends the run is a
// normal outcome.
void run_target(void (*target)(std::string_view), std::string_view text);

}  // namespace turvek::fuzzing
