/*
 * Runs argument lists through parse_command_line and checks the resulting options, path and error
 * messages, then checks how path_form treats backslashes. An argument that is not recognised as an
 * option becomes the path, and a later path replaces an earlier one. A bad thread count is a fatal
 * error, so those cases run inside fatal_output_of, which returns the message.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace turvek {
namespace {

using testing::fatal_output_of;

// The vector parameter lets each case pass its arguments as a braced list, without a program name.
command_line parse(std::vector<std::string> arguments) { return parse_command_line(arguments); }

TEST(CommandLine, NoArgumentMeansTheBanner) { EXPECT_TRUE(parse({}).banner); }

TEST(CommandLine, OptionsAndPaths) {
  EXPECT_FALSE(parse({"-search"}).path);
  EXPECT_FALSE(parse({"-nosearch"}).path);
  // Longer words that begin with a search option still count as that option and not as a path.
  EXPECT_FALSE(parse({"-searchXYZ", "-nosearchable"}).path);
  EXPECT_EQ(parse({"-nosea"}).path, "-nosea");  // shorter than 7 characters: a path
  EXPECT_EQ(parse({"-s"}).path, "-s");
  EXPECT_EQ(parse({"a.run", "b.run"}).path, "b.run");
  EXPECT_EQ(parse({"--foo"}).path, "--foo");
  EXPECT_EQ(parse({"--threads", "4", "x.run"}).threads, 4);
  // 1024 is the highest count accepted; 1025 is refused in the invalid cases.
  EXPECT_EQ(parse({"--threads=1024"}).threads, 1024);
  EXPECT_FALSE(parse({"--threads=8"}).path);
  EXPECT_TRUE(parse({"--progress", "x.run"}).progress);
  EXPECT_EQ(parse({"--progress", "x.run"}).path, "x.run");
  EXPECT_FALSE(parse({"x.run"}).progress);
  EXPECT_EQ(parse({"--progress=1"}).path, "--progress=1");  // only the exact option
}

TEST(CommandLine, HelpAndVersionWinAnywhere) {
  // The malformed thread count before --help must not end the program first.
  EXPECT_TRUE(parse({"x.run", "--threads=abc", "--help"}).help);
  EXPECT_TRUE(parse({"--version", "--help"}).version);
  EXPECT_FALSE(parse({"-help"}).help);
}

TEST(CommandLine, InvalidThreadCounts) {
  // --threads takes the next argument as its value even if it looks like an option, hence the
  // "-search" case. A value left out is reported as an empty one.
  struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--threads"}, "Error: invalid thread count \"\"\n"},
      {{"--threads", "0"}, "Error: invalid thread count \"0\"\n"},
      {{"--threads=1025"}, "Error: invalid thread count \"1025\"\n"},
      {{"--threads=+4"}, "Error: invalid thread count \"+4\"\n"},
      {{"--threads", "-search"}, "Error: invalid thread count \"-search\"\n"},
      {{"--threads=99999999999999999999"}, "Error: invalid thread count \"99999999999999999999\"\n"},
      {{"--threads="}, "Error: invalid thread count \"\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fatal_output_of([&] { parse(c.arguments); }), c.message);
}

TEST(CommandLine, BackslashesBecomeSlashesOnlyWithoutSlash) {
  EXPECT_EQ(path_form("dir\\run.txt"), "dir/run.txt");
  // One slash anywhere is enough to leave all backslashes alone.
  EXPECT_EQ(path_form("a/b\\c.txt"), "a/b\\c.txt");
  EXPECT_EQ(path_form("plain.txt"), "plain.txt");
}

}  // namespace
}  // namespace turvek
