// Replays every input a fuzz campaign found, through the same targets the
// harnesses run, so a fixed finding stays fixed in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace turvek::fuzzing {
namespace {

// The fuzz build makes one harness per name; each must find its target.
TEST(FuzzTargets, EveryHarnessHasATargetAndEachFormatTwo) {
  std::vector<std::string> names = harness_names();
  for (const std::string& name : names) EXPECT_TRUE(target_named(name)) << name;
  EXPECT_EQ(names.front(), "run_description");
  EXPECT_EQ(names.back(), "whole_run");
  for (const char* name : {"tab_data", "tab_meta", "specmap_meta", "napd_ascii_data", "napd_ascii_meta"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  EXPECT_FALSE(target_named("napd-ascii_data"));
  EXPECT_FALSE(target_named("no_such_format_data"));
}

TEST(FuzzRegressions, EveryFindingRunsToAnOrderlyEnd) {
  namespace fs = std::filesystem;
  for (const auto& folder : fs::directory_iterator(TURVEK_FUZZ_REGRESSIONS)) {
    // tools/fuzz.sh makes a folder for every harness it runs; an empty one,
    // also of a harness since renamed, has nothing to replay.
    if (!folder.is_directory() || fs::is_empty(folder.path())) continue;
    target run = target_named(folder.path().filename().string());
    ASSERT_TRUE(run) << "no target for " << folder.path();
    for (const auto& input : fs::directory_iterator(folder.path())) {
      std::ifstream file(input.path(), std::ios::binary);
      std::stringstream text;
      text << file.rdbuf();
      SCOPED_TRACE(input.path().string());
      run_target(run, text.str());
    }
  }
}

}  // namespace
}  // namespace turvek::fuzzing
