/*
 * Checks how the text of a run description becomes a run_settings: basis blocks fill the modern
 * data bases, sample blocks the fossil ones, and report, distance and verbose the rest. Most tests
 * hand text to parse or error_of, which call parse_run_description under the name run.txt; the
 * last two go through read_run_description and a path. Later entries replace or extend earlier
 * ones, depending on the field. Anything outside the grammar ends in a fatal message, compared as
 * complete text.
 */
#include "rundesc/run_description.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_support.h"

namespace turvek {
namespace {

using testing::fatal_output_of;
using testing::output_of;

// Whatever the parser prints is captured and dropped, so these tests do not notice a warning. A
// test that cares about output has to call output_of itself, as the one on carriage returns does.
run_settings parse(const std::string& text) {
  run_settings settings;
  output_of([&] { settings = parse_run_description(text, "run.txt"); });
  return settings;
}

std::string error_of(const std::string& text) {
  return fatal_output_of([&] { parse_run_description(text, "run.txt"); });
}

// A file with nothing but a remark is valid and leaves each default in place, among them closest 1
// and squared_chord.
TEST(RunDescription, EmptyFileKeepsTheDefaults) {
  run_settings settings = parse("# nothing\n");
  EXPECT_TRUE(settings.modern_bases.empty());
  EXPECT_TRUE(settings.fossil_bases.empty());
  EXPECT_EQ(settings.closest, 1);
  EXPECT_EQ(settings.measure_name, "squared_chord");
  EXPECT_EQ(settings.output_name, "");
  EXPECT_FALSE(settings.verbose);
}

TEST(RunDescription, TheExampleFile) {
  run_settings settings = parse(
      "# a remark\n"
      "basis {\n"
      "data modern.txt : tab\n"
      "meta modern_meta.txt : tab\n"
      "transform modern.rules\n"
      "}\n"
      "sample { data core.txt meta core_meta.txt }\n"
      "distance squared_chord\n"
      "report {\n"
      "name results.txt\n"
      "closest 5\n"
      "meta Water_Depth\n"
      "meta SST_August\n"
      "}\n"
      "verbose\n");
  ASSERT_EQ(settings.modern_bases.size(), 1u);
  const data_base_files& modern = settings.modern_bases[0];
  EXPECT_EQ(modern.data_path, "modern.txt");
  EXPECT_EQ(modern.data_format, "tab");
  EXPECT_EQ(modern.meta_path, "modern_meta.txt");
  EXPECT_EQ(modern.meta_format, "tab");
  EXPECT_EQ(modern.transform_path, "modern.rules");
  ASSERT_EQ(settings.fossil_bases.size(), 1u);
  EXPECT_EQ(settings.fossil_bases[0].data_path, "core.txt");
  // The format after a file name is optional and stays empty when it is left out.
  EXPECT_EQ(settings.fossil_bases[0].data_format, "");
  EXPECT_EQ(settings.fossil_bases[0].meta_path, "core_meta.txt");
  EXPECT_EQ(settings.output_name, "results.txt");
  EXPECT_EQ(settings.closest, 5);
  // Underscores become blanks in these names, and the order of the file is kept.
  EXPECT_EQ(settings.report_meta_names, (std::vector<std::string>{"Water Depth", "SST August"}));
  EXPECT_TRUE(settings.verbose);
}

// Each basis or sample block adds a data base, even an empty one, while repeated report blocks
// write into the same settings. A second data or meta entry replaces the path but leaves the
// format alone unless it gives one. Meta names of the report add up, duplicates included; the last
// name and the last distance win.
TEST(RunDescription, BlocksAndRepeatedEntries) {
  run_settings settings = parse(
      "basis { } basis { data a.txt:tab data b.txt meta mm:x meta nn } sample{}\n"
      "report { name r1 : tsv } report { meta A meta A name r2 } distance manhattan distance bob");
  ASSERT_EQ(settings.modern_bases.size(), 2u);
  EXPECT_EQ(settings.modern_bases[0].data_path, "");
  EXPECT_EQ(settings.modern_bases[1].data_path, "b.txt");
  EXPECT_EQ(settings.modern_bases[1].data_format, "tab");  // kept from the earlier entry
  EXPECT_EQ(settings.modern_bases[1].meta_path, "nn");
  EXPECT_EQ(settings.modern_bases[1].meta_format, "x");
  EXPECT_EQ(settings.fossil_bases.size(), 1u);
  EXPECT_EQ(settings.output_name, "r2");
  EXPECT_EQ(settings.output_format, "tsv");
  EXPECT_EQ(settings.report_meta_names, (std::vector<std::string>{"A", "A"}));
  // The parser stores the measure name as written and does not refuse one it has no meaning for.
  EXPECT_EQ(settings.measure_name, "bob");
}

// The prefix picks the base, so 0x10 is 16 and 010 is octal 8. Reading stops at the first
// character that does not fit (7abc gives 7), numbers too large are cut to the limits of int, and
// 0 or negative counts pass. The lowest int is written as -2147483647 - 1 because 2147483648 does
// not fit an int.
TEST(RunDescription, ClosestIsReadLikeStrtolBaseZero) {
  struct {
    const char* word;
    int value;
  } cases[] = {{"0x10", 16}, {"010", 8},         {"7abc", 7},          {"-2", -2},
               {"0", 0},     {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  for (const auto& c : cases)
    EXPECT_EQ(parse(std::string("report { closest ") + c.word + " }").closest, c.value) << c.word;
}

// Keywords are reserved in their short forms and in any case, so d is refused as a file name and
// t, n and C as formats. Which keywords are allowed depends on the block: data is unexpected in
// report, closest in basis. A transform file takes no format, hence the unexpected colon. Messages
// about the end of the file carry neither line nor file name.
TEST(RunDescription, SyntaxErrors) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"}", "Error: unexpected \"}\" in line 1 of run.txt"},
      {"\n\ndata x", "Error: unexpected \"data\" in line 3 of run.txt"},
      {"closest", "Error: unexpected \"closest\" in line 1 of run.txt"},
      {"report { closest", "Error: unexpected end of run description file"},
      {"basis", "Error: unexpected end of run description file"},
      {"basis { data a.txt", "Error: unexpected end of run description file"},
      {"basis data", "Error: expected '{', got \"data\" on line 1 of run.txt"},
      {"report x", "Error: expected '{', got \"x\" on line 1 of run.txt"},
      {"basis { transform r.txt : x }", "Error: unexpected \":\" in line 1 of run.txt"},
      {"basis { data d }", "Error: expected file name, got \"d\" in line 1 of run.txt"},
      {"basis { meta { }", "Error: expected file name, got \"{\" in line 1 of run.txt"},
      {"basis { transform : }", "Error: expected file name, got \":\" in line 1 of run.txt"},
      {"report { name }", "Error: expected file name, got \"}\" in line 1 of run.txt"},
      {"basis { data a : t }", "Error: expected format description, got \"t\" in line 1 of run.txt"},
      {"sample { data a : n }", "Error: expected format description, got \"n\" in line 1 of run.txt"},
      {"basis { meta a.csv : C }", "Error: expected format description, got \"C\" in line 1 of run.txt"},  // closest
      {"distance {", "Error: expected distance measure, got \"{\" in line 1 of run.txt"},
      {"distance", "Error: unexpected end of run description file"},
      {"report { meta name }", "Error: expected meta data variable name, got \"name\" in line 1 of run.txt"},
      {"report { closest abc }", "Error: expected number, got \"abc\" in line 1 of run.txt"},
      {"report { closest name }", "Error: expected number, got \"name\" in line 1 of run.txt"},
      {"report { closest - }", "Error: expected number, got \"-\" in line 1 of run.txt"},
      {"report { data x }", "Error: unexpected \"data\" in line 1 of run.txt"},
      {"basis { closest 1 }", "Error: unexpected \"closest\" in line 1 of run.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), std::string(c.message) + "\n") << c.text;
}

// The end of the text right after a complete statement is no error; nothing needs to follow the
// last word or brace.
TEST(RunDescription, StatementsThatMayEndTheFile) {
  EXPECT_EQ(parse("distance manhattan").measure_name, "manhattan");
  EXPECT_TRUE(parse("verbose").verbose);
  EXPECT_EQ(parse("basis { }").modern_bases.size(), 1u);
}

TEST(RunDescription, ReportMetaNamesTurnUnderscoresIntoBlanks) {
  EXPECT_EQ(parse("report { meta State_or_Province }").report_meta_names.at(0), "State or Province");
}

// Old Mac line ends make the file one line, cut at its last carriage return.
TEST(RunDescription, CarriageReturnsWithoutNewlinesAreSaid) {
  const std::string path = ::testing::TempDir() + "turvek_mac.run";
  // Binary mode writes the bytes as given. The unnamed stream is closed at the end of this
  // statement, so the file is complete before it is read.
  std::ofstream(path, std::ios::binary) << "# my run\rbasis { data m.txt }\rdistance manhattan\r";
  run_settings settings;
  EXPECT_EQ(output_of([&] { settings = read_run_description(path); }),
            "Warning: " + path + " has carriage returns but no newlines; save it with ordinary line ends\n");
  // The single line begins with #, so the basis block after it counts as part of the remark.
  // Without the warning the run would just seem to have no data bases.
  EXPECT_TRUE(settings.modern_bases.empty());
}

TEST(RunDescription, MissingFileIsAnError) {
  EXPECT_EQ(fatal_output_of([] { read_run_description(std::string("no/such/file")); }),
            "Error: could not open run description file no/such/file\n");
  // A directory gets the same message as a path that does not exist.
  EXPECT_EQ(fatal_output_of([] { read_run_description(std::string("/")); }),
            "Error: could not open run description file /\n");
}

}  // namespace
}  // namespace turvek
