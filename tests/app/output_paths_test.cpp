#include "app/output_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace turvek {
namespace {

using testing::fatal_output_of;
using testing::output_of;

class OutputPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of each test's own: ctest runs them side by side.
    folder_ = std::filesystem::path(::testing::TempDir()) /
              (std::string("output_paths_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "sub");
    for (const char* name : {"run.txt", "modern.txt", "modern.meta", "modern.rules", "report.txt"})
      std::ofstream(folder_ / name) << "x\n";
    std::filesystem::create_symlink(folder_ / "modern.txt", folder_ / "link.txt");
    std::filesystem::create_symlink("later.txt", folder_ / "dangling.txt");  // to a file not there yet
    settings_.modern_bases.push_back({path("modern.txt"), "", path("modern.rules"), path("modern.meta"), ""});
    settings_.fossil_bases.push_back({path("core.txt"), "", "", "", ""});  // no such file yet
    options_.path = path("run.txt");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
  run_settings settings_;
  command_line options_;
};

TEST_F(OutputPaths, AnOutputOverAnInputOrAnotherOutputEndsTheRun) {
  struct {
    std::string report;
    std::optional<std::string> reconstruct, evaluate, plot;
    std::string named;  // "" when the paths are fine
  } cases[] = {
      {path("report.txt"), path("recon.txt"), path("eval.txt"), path("plot.svg"), ""},
      {path("modern.txt"), {}, {}, {}, path("modern.txt")},
      {path("report.txt"), path("sub/../modern.meta"), {}, {}, path("sub/../modern.meta")},
      {path("report.txt"), {}, path("run.txt"), {}, path("run.txt")},
      {path("report.txt"), {}, {}, path("link.txt"), path("link.txt")},   // a link to an input
      {path("core.txt"), {}, {}, {}, path("core.txt")},                    // an input not there yet
      {path("report.txt"), path("r2.txt"), path("sub/../r2.txt"), {}, path("sub/../r2.txt")},  // the later one
      {path("report.txt"), path("report.txt"), {}, {}, path("report.txt")},
      {"", "/dev/null", "/dev/null", "/dev/null", ""},                      // not regular files, no name
      {path("modern.rules"), {}, {}, {}, path("modern.rules")},
      {path("dangling.txt"), path("later.txt"), {}, {}, path("later.txt")},  // where the link leads
  };
  for (const auto& c : cases) {
    settings_.output_name = c.report;
    options_.reconstruct_path = c.reconstruct;
    options_.evaluate_path = c.evaluate;
    options_.plot_path = c.plot;
    if (c.named.empty()) {
      EXPECT_EQ(output_of([&] { check_output_paths(options_, settings_); }), "") << c.report;
    } else {
      EXPECT_EQ(fatal_output_of([&] { check_output_paths(options_, settings_); }),
                "Error: " + c.named + " would be written twice or overwrite an input of this run\n");
    }
  }
}

// Standard output sent to a file: an output named like that file would be
// written over by both, one named as the stream goes through it.
TEST_F(OutputPaths, AnOutputOverTheFileOfStandardOutputEndsTheRun) {
  settings_.output_name = path("report.txt");
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int log = open(path("report.txt").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(log, 0);
  dup2(log, STDOUT_FILENO);
  close(log);
  const std::string over = fatal_output_of([&] { check_output_paths(options_, settings_); });
  settings_.output_name = "/dev/stdout";
  const std::string through = output_of([&] { check_output_paths(options_, settings_); });
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(over, "Error: " + path("report.txt") + " would be written twice or overwrite an input of this run\n");
  EXPECT_EQ(through, "");
}

// Standard output sent to a pipe: two outputs there, by any names, would
// mix their lines; so would two to one named pipe. /dev/null takes any.
TEST_F(OutputPaths, TwoOutputsToOnePipeEndTheRun) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(ends[1], STDOUT_FILENO);
  const struct {
    std::string report;
    std::optional<std::string> reconstruct, evaluate;
    std::string named;  // "" when the paths are fine
  } cases[] = {
      {"/dev/stdout", "/dev/stdout", {}, "/dev/stdout"},
      {"/dev/stdout", {}, "/dev/fd/1", "/dev/fd/1"},
      {path("report.txt"), path("fifo"), path("sub/../fifo"), path("sub/../fifo")},
      {"/dev/stdout", path("fifo"), {}, ""},
      // A report without a name goes to the standard output.
      {"", "/dev/stdout", {}, "/dev/stdout"},
      {"", path("fifo"), {}, ""},
      {path("report.txt"), "/dev/null", "/dev/null", ""},
  };
  std::vector<std::string> outcomes;
  for (const auto& c : cases) {
    settings_.output_name = c.report;
    options_.reconstruct_path = c.reconstruct;
    options_.evaluate_path = c.evaluate;
    auto check = [&] { check_output_paths(options_, settings_); };
    outcomes.push_back(c.named.empty() ? output_of(check) : fatal_output_of(check));
  }
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(ends[0]);
  close(ends[1]);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& named = cases[i].named;
    const std::string error = "Error: " + named + " would be written twice or overwrite an input of this run\n";
    EXPECT_EQ(outcomes[i], named.empty() ? "" : error) << i;
  }
}

// A run description read from standard input is that file's only name.
TEST_F(OutputPaths, AnOutputOverTheRunDescriptionOnStandardInputEndsTheRun) {
  const int saved = dup(STDIN_FILENO);
  const int input = open(path("run.txt").c_str(), O_RDONLY);
  ASSERT_GE(input, 0);
  dup2(input, STDIN_FILENO);
  close(input);
  options_.path.reset();
  settings_.output_name = path("run.txt");
  const std::string over = fatal_output_of([&] { check_output_paths(options_, settings_); });
  settings_.output_name = path("report.txt");
  options_.evaluate_path = path("sub/../run.txt");
  const std::string over_evaluation = fatal_output_of([&] { check_output_paths(options_, settings_); });
  options_.evaluate_path.reset();
  const std::string fine = output_of([&] { check_output_paths(options_, settings_); });
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(over, "Error: " + path("run.txt") + " would be written twice or overwrite an input of this run\n");
  EXPECT_EQ(over_evaluation,
            "Error: " + path("sub/../run.txt") + " would be written twice or overwrite an input of this run\n");
  EXPECT_EQ(fine, "");
}

}  // namespace
}  // namespace turvek
