// Replays every input a fuzz campaign found, through the same targets the
// harnesses run, so a fixed finding stays fixed in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "fuzz/targets.h"

namespace turvek::fuzzing {
namespace {

TEST(FuzzRegressions, EveryFindingRunsToAnOrderlyEnd) {
  const std::map<std::string, void (*)(std::string_view)> targets = {
      {"run_description", run_description_target}, {"rule_file", rule_file_target},
      {"tab_data", tab_data_target},               {"tab_meta", tab_meta_target},
      {"specmap_data", specmap_data_target},       {"specmap_meta", specmap_meta_target},
      {"napd_data", napd_data_target},             {"napd_meta", napd_meta_target},
      {"whole_run", whole_run_target},
  };
  namespace fs = std::filesystem;
  for (const auto& folder : fs::directory_iterator(TURVEK_FUZZ_REGRESSIONS)) {
    if (!folder.is_directory()) continue;
    auto target = targets.find(folder.path().filename().string());
    ASSERT_NE(target, targets.end()) << "no target for " << folder.path();
    for (const auto& input : fs::directory_iterator(folder.path())) {
      std::ifstream file(input.path(), std::ios::binary);
      std::stringstream text;
      text << file.rdbuf();
      SCOPED_TRACE(input.path().string());
      run_target(target->second, text.str());
    }
  }
}

}  // namespace
}  // namespace turvek::fuzzing
