#include "load/loader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/formats.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::output_of;

TEST(FormatChoice, ByNameAbbreviatedAndInAnyCase) {
  const struct {
    const char* format;
    const char* chosen;
  } cases[] = {
      {"", "tab"},        {"TAB", "tab"},      {"t", "tab"},           {"xyz", "tab"},
      {"tabs", "tab"},    {"tsv", "tab"},      {"s", "specmap"},       {"spe", "specmap"},
      {"Specmap", "specmap"}, {"n", "napd-ascii"}, {"napd", "napd-ascii"}, {"NAPD-ASCII", "napd-ascii"},
      {"csv", "csv"},     {"CS", "csv"},       {"c", "csv"},           {"csvs", "tab"},
  };
  for (const auto& c : cases) EXPECT_STREQ(choose_format(c.format).name, c.chosen) << "format " << c.format;
  EXPECT_EQ(choose_format("").read_data, read_tab_data);
  EXPECT_EQ(choose_format("").read_meta, read_tab_meta);
}

TEST(Loader, FilesThatCannotBeReadDrawWarnings) {
  for (const std::string& path : std::vector<std::string>{"", "no/such/file.txt", ::testing::TempDir()}) {
    data_base base;
    base.data_path = path;
    base.meta_path = path;
    std::string output = output_of([&] {
      read_data_file(base, true);
      read_meta_file(base, true);
    });
    std::string expected = "Warning: could not open raw data file \"" + path + "\"\n";
    if (!path.empty()) expected += "Warning: could not open meta data file \"" + path + "\"\n";
    EXPECT_EQ(output, expected);
    EXPECT_TRUE(base.samples.empty());
    EXPECT_TRUE(base.raw_variable_names.empty());
    EXPECT_TRUE(base.meta_variable_names.empty());
  }
}

std::string path_of(const std::string& name) { return ::testing::TempDir() + "turvek_loader_" + name; }

std::string write_file(const std::string& name, const std::string& text) {
  std::string path = path_of(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(Loader, ModernBasesFirstEachRawDataThenMetaData) {
  run_settings settings;
  settings.verbose = true;
  auto add = [](auto& list, const std::string& name) {
    list.emplace_back();
    list.back().data_path = write_file(name + "_data", "id\tv\n" + name + "\t1\n");
    list.back().meta_path = write_file(name + "_meta", "Core\n" + name + "\n");
  };
  add(settings.fossil_bases, "f1");
  add(settings.modern_bases, "m1");
  add(settings.modern_bases, "m2");
  add(settings.fossil_bases, "f2");
  loaded_bases bases;
  std::string output = output_of([&] { bases = load_data_bases(settings); });

  std::vector<std::string> echoed, expected;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" names from input file ") != std::string::npos) echoed.push_back(line);
  for (const char* name : {"m1", "m2", "f1", "f2"}) {
    expected.push_back("Cell names from input file " + path_of(std::string(name) + "_data"));
    expected.push_back("Meta names from input file " + path_of(std::string(name) + "_meta"));
  }
  EXPECT_EQ(echoed, expected);
  ASSERT_EQ(bases.fossil.size(), 2u);
  ASSERT_EQ(bases.fossil[1]->samples.size(), 1u);
  EXPECT_EQ(bases.fossil[1]->samples[0].values, (std::vector<double>{1}));
  EXPECT_TRUE(bases.fossil[1]->samples[0].meta_values.has_value());
}

TEST(Loader, SamplesWithoutAnyValueWarnOncePerDataBase) {
  data_base_files files;
  files.data_path = write_file("empty_samples", "id\ta\tb\nS1\t1\t2\nS2\t-999\t-999\nS3\t0\t-999\nS4\t-999\t-999\n");
  EXPECT_EQ(output_of([&] { load_data_base(files, false); }),
            "Warning: 2 samples of " + files.data_path + " have no value; the first is \"S2\"\n");
  // Without working variables there is nothing to miss.
  files.data_path = write_file("no_variables", "id\nS1\nS2\n");
  EXPECT_EQ(output_of([&] { load_data_base(files, false); }), "");
}

// Just before a table is read: a format that is none, then its encoding.
TEST(Loader, UnknownFormatsAndEncodingsAreSaidBeforeReading) {
  data_base_files files;
  files.data_path = write_file("utf16", std::string("\xff\xfei\0d\0\n\0", 8));
  files.data_format = "tsv";
  EXPECT_EQ(output_of([&] { load_data_base(files, false); }),
            "Warning: unknown format \"tsv\" of " + files.data_path + ", read as tab\n" + "Warning: " + files.data_path +
                " is UTF-16 text; save it as UTF-8\n");
  // Saved without the byte-order mark, either byte order.
  for (const std::string& text : {std::string("i\0d\0\n\0", 6), std::string("\0i\0d\0\n", 6)}) {
    files = {};
    files.data_path = write_file("utf16_plain", text);
    EXPECT_EQ(output_of([&] { load_data_base(files, false); }),
              "Warning: " + files.data_path + " is UTF-16 text; save it as UTF-8\n");
  }
  files = {};
  files.data_path = write_file("mac", "id\ta\rS1\t1\r");
  files.meta_path = write_file("mac_meta", "id\nS1\n");
  files.meta_format = "TAB";
  EXPECT_EQ(output_of([&] { load_data_base(files, false); }),
            "Warning: " + files.data_path + " has carriage returns but no newlines; save it with ordinary line ends\n"
            "Warning: found meta data but no numerical data for sample \"S1\" in " + files.meta_path + "\n");
  // SPECMAP and NAPD files are no tables of a spreadsheet: only the format is checked.
  files = {};
  files.data_path = write_file("specmap_cr", "no cards\r");
  files.data_format = "specmap";
  EXPECT_EQ(output_of([&] { load_data_base(files, false); }).find("carriage returns"), std::string::npos);
}

// The rule file is the loader's to open, like the data files.
TEST(Loader, RuleFileByItsPath) {
  EXPECT_EQ(output_of([] { EXPECT_TRUE(read_rule_file("").empty()); }), "");
  const std::string missing = ::testing::TempDir() + "no-such-dir/missing.rules";
  EXPECT_EQ(output_of([&] { EXPECT_TRUE(read_rule_file(missing).empty()); }),
            "Warning: could not open rule file " + missing + "\n");
  const std::string path = write_file("rules", "ignore a_b\r\ndivide by zz\r\n");
  EXPECT_EQ(testing::fatal_output_of([&] { read_rule_file(path); }),
            "Error: expected number, got \"zz\" in line 2 of " + path + "\n");
}

}  // namespace
}  // namespace turvek
