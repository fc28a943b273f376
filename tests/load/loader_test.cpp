#include "load/loader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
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

// A sample of zeros divided by its sum is not a number throughout, and its
// distances would rank anywhere.
TEST(Loader, SamplesWithValuesThatAreNotFiniteWarnOncePerDataBase) {
  data_base_files files;
  files.data_path = write_file("zero_sums", "id\ta\tb\nS1\t1\t3\nS2\t0\t0\nS3\t2\t-999\nS4\t0\t-999\n");
  files.transform_path = write_file("zero_sums.rules", "divide by sum");
  std::unique_ptr<data_base> base;
  EXPECT_EQ(output_of([&] { base = load_data_base(files, false); }),
            "Warning: 2 samples of " + files.data_path +
                " have working values that are infinite or not a number; the first is \"S2\"\n");
  EXPECT_EQ(base->samples[2].values, (std::vector<double>{1, missing_value}));
}

// Two columns that clean to one name: said once for the data base, with the
// first such name. Two new variables of one name are the rule language's
// own and say nothing.
TEST(Loader, NamesOfMoreThanOneVariableWarnOncePerDataBase) {
  data_base_files files;
  files.data_path = write_file("shared_names", "id\tG_ruber\tQq\tG ruber\t\t\tQq\nS1\t1\t2\t3\t4\t5\t6\n");
  files.transform_path = write_file("shared_names.rules", "new Zz { add Qq }\nnew Zz { add G_ruber }\n");
  std::unique_ptr<data_base> base;
  EXPECT_EQ(output_of([&] { base = load_data_base(files, false); }),
            "Warning: 2 names of " + files.data_path +
                " are each given to more than one variable, the first \"G ruber\" to 2; variables of one name pair "
                "with another data base's of that name in turn\n");
  EXPECT_EQ(base->variable_names, (std::vector<std::string>{"", "", "G ruber", "G ruber", "Qq", "Qq", "Zz", "Zz"}));
  files.transform_path.clear();
  files.data_path = write_file("unique_names", "id\ta\tb\t\t\nS1\t1\t2\t3\t4\n");
  EXPECT_EQ(output_of([&] { load_data_base(files, false); }), "");
}

// UTF-16 text in the given byte order, with or without the byte-order mark.
std::string utf16(std::u16string_view text, bool big_endian, bool mark) {
  std::string bytes;
  if (mark) bytes = big_endian ? "\xfe\xff" : "\xff\xfe";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// Just before a table is read: a format that is none is said. A spreadsheet's
// "Unicode text" (UTF-16) is read as the same text in UTF-8 would be.
TEST(Loader, UnknownFormatsAreSaidAndUtf16TextIsRead) {
  data_base_files files;
  files.data_path = write_file("utf16", utf16(u"id\tPinus\n", false, true));
  files.data_format = "tsv";
  EXPECT_EQ(output_of([&] { load_data_base(files, false); }),
            "Warning: unknown format \"tsv\" of " + files.data_path + ", read as tab\n");
  // Either byte order, with or without the mark; a character beyond the
  // basic plane (a surrogate pair) and one without its other half.
  const std::u16string text = u"id\t\u00e9t\u00e9\tx\U0001F600\r\nS1\t1.5\t-2\nS\xD800\t3\t4\n";
  for (bool big_endian : {false, true}) {
    for (bool mark : {false, true}) {
      files = {};
      files.data_path = write_file("utf16_table", utf16(text, big_endian, mark));
      files.meta_path = write_file("utf16_meta", utf16(u"id;Lat\nS1;45,5\n", big_endian, mark));
      files.meta_format = "csv";
      std::unique_ptr<data_base> base;
      EXPECT_EQ(output_of([&] { base = load_data_base(files, false); }),
                "Warning: no meta data found for sample \"S\xEF\xBF\xBD\" in " + files.meta_path + "\n");
      ASSERT_EQ(base->variable_names, (std::vector<std::string>{"x\xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9"}));
      ASSERT_EQ(base->samples.size(), 2u);
      EXPECT_EQ(base->samples[0].values, (std::vector<double>{-2, 1.5}));
      EXPECT_EQ(base->samples[1].name, "S\xEF\xBF\xBD");
      ASSERT_TRUE(base->samples[0].meta_values);
      EXPECT_EQ(*(*base->samples[0].meta_values)[1], "45,5");
    }
  }
  files = {};
  files.data_path = write_file("mac", "id\ta\rS1\t1\r");
  files.meta_path = write_file("mac_meta", "id\nS1\n");
  files.meta_format = "TAB";
  EXPECT_EQ(output_of([&] { load_data_base(files, false); }),
            "Warning: " + files.data_path + " has carriage returns but no newlines; save it with ordinary line ends\n"
            "Warning: found meta data but no numerical data for sample \"S1\" in " + files.meta_path + "\n");
  // A NAPD file so read is one comment line and no samples; said too.
  files = {};
  files.data_path = write_file("napd_cr", "# NAPD ASCII Format\r1 1\r                 Abies\rS1\r       5\r");
  files.data_format = "napd";
  EXPECT_EQ(output_of([&] { load_data_base(files, false); }),
            "Warning: " + files.data_path + " has carriage returns but no newlines; save it with ordinary line ends\n");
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
  // Old Mac line ends: the file is one line, cut at its last carriage
  // return, so a first comment takes every rule after it. Said.
  const std::string mac = write_file("mac.rules", "# the total\rignore a\r");
  EXPECT_EQ(output_of([&] { EXPECT_TRUE(read_rule_file(mac).empty()); }),
            "Warning: " + mac + " has carriage returns but no newlines; save it with ordinary line ends\n");
}

}  // namespace
}  // namespace turvek
