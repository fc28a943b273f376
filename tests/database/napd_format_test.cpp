#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "database/formats.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::fatal_output_of;
using testing::output_of;

// Columns 1-17 of a taxon line are not read.
std::string taxon(const std::string& name) { return "  1 TAXON CODE   " + name + "\n"; }

// Taxon lines T0, T1, ...
std::string taxa(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += taxon(std::string("T").append(std::to_string(i)));
  return lines;
}

// A value line of 8-column fields.
std::string fields(const std::vector<std::string>& values) {
  std::string line;
  for (const std::string& value : values) line += std::string(8 - value.size(), ' ') + value;
  return line + "\n";
}

data_base napd_base() {
  data_base base;
  base.data_path = "pollen.napd";
  base.meta_path = "pollen.napd";
  return base;
}

struct loaded {
  data_base base;
  std::string output;
};

// Both readers over the same file, as a data base naming it twice is loaded.
loaded load(const std::string& text, bool verbose = false) {
  loaded result{napd_base(), {}};
  result.output = output_of([&] {
    read_napd_data(result.base, text, verbose);
    read_napd_meta(result.base, text, verbose);
  });
  return result;
}

std::string data_error(const std::string& text) {
  data_base base = napd_base();
  return fatal_output_of([&] { read_napd_data(base, text, false); });
}

std::string meta_error(data_base& base, const std::string& text) {
  return fatal_output_of([&] { read_napd_meta(base, text, false); });
}

using slots = std::vector<std::optional<std::string>>;
const slots no_slots(5);

const std::string header = "# NAPD ASCII Format\n";

const std::string meta_names_echo =
    "Meta names from input file pollen.napd\n"
    "  0: \"Lat\"\n"
    "  1: \"Lon\"\n"
    "  2: \"Country\"\n"
    "  3: \"State or Province\"\n"
    "  4: \"PubIndx\"\n";

// Two taxa, two samples, each with a meta line.
const std::string two_sites = header +
                              "# North American pollen\n"
                              "2 2\n" +
                              taxon("Pinus") + taxon("Quercus") +
                              "#Lat: 45.5 Lon: -80.2 USA: NY PubIndx: 17\n"
                              "Lake A\n" +
                              fields({"12", "3.5"}) +
                              "#Lat: 50.1 Lon: -95.0 CAN: MB PubIndx: 4\n"
                              "Lake B\n" +
                              fields({"0", "7"});

TEST(NapdData, ReadsNamesAndCounts) {
  loaded run = load(two_sites);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.base.raw_variable_names, (std::vector<std::string>{"Pinus", "Quercus"}));
  ASSERT_EQ(run.base.sample_count(), 2);
  EXPECT_EQ(run.base.samples[0].name, "Lake A");
  EXPECT_EQ(run.base.samples[0].raw_values, (std::vector<double>{12, 3.5}));
  EXPECT_EQ(run.base.samples[1].name, "Lake B");
  EXPECT_EQ(run.base.samples[1].raw_values, (std::vector<double>{0, 7}));
  EXPECT_EQ(run.base.samples[1].owner, &run.base);
  EXPECT_EQ(run.base.meta_variable_names,
            (std::vector<std::string>{"Lat", "Lon", "Country", "State or Province", "PubIndx"}));
  EXPECT_EQ(*run.base.samples[0].meta_values, (slots{"45.5", "-80.2", "USA", "NY", "17"}));
  EXPECT_EQ(*run.base.samples[1].meta_values, (slots{"50.1", "-95.0", "CAN", "MB", "4"}));
}

TEST(NapdData, VerboseEcho) {
  EXPECT_EQ(load(two_sites, true).output,
            "Cell names from input file pollen.napd\n"
            "  0: \"Pinus\"\n"
            "  1: \"Quercus\"\n"
            "Lake A\t12.00\t 3.50\n"
            "Lake B\t 0.00\t 7.00\n" +
                meta_names_echo +
                "  0\t45.5\t-80.2\tUSA\tNY\t17\n"
                "  1\t50.1\t-95.0\tCAN\tMB\t4\n");
}

TEST(NapdData, HeaderRules) {
  // Blank lines before the header and text after its 19 characters are fine.
  loaded run = load("\n  \t\n# NAPD ASCII Format, version 2\n1 1\n" + taxon("Abies") + "Site\n" + fields({"5"}));
  EXPECT_EQ(run.output, "");
  ASSERT_EQ(run.base.sample_count(), 1);
  EXPECT_EQ(run.base.samples[0].raw_values, std::vector<double>{5});

  EXPECT_EQ(data_error("\n# NAPD ASCII format\n1 1\n"),
            "Error: expected NAPD ASCII header line, got \"# NAPD ASCII format\" in line 2 of file pollen.napd\n");
  EXPECT_EQ(data_error(" # NAPD ASCII Format\n"),
            "Error: expected NAPD ASCII header line, got \" # NAPD ASCII Format\" in line 1 of file pollen.napd\n");
}

TEST(NapdData, FileEndingBeforeTheCountsLineGivesAnEmptyDataBase) {
  for (const char* text : {"", "\n \n", "# NAPD ASCII Format\n# only comments\n"}) {
    loaded run = load(text);
    EXPECT_EQ(run.output, "") << text;
    EXPECT_EQ(run.base.sample_count(), 0) << text;
    EXPECT_EQ(run.base.raw_variable_count(), 0) << text;
    EXPECT_EQ(run.base.meta_variable_count(), 0) << text;
  }
}

TEST(NapdData, CountsLine) {
  struct {
    const char* line;
    int taxa;
    int samples;
  } good[] = {{"1 1", 1, 1}, {"1, 1", 1, 1}, {"-1 -1", 1, 1}, {"taxa=1;samples=1 (of 7)", 1, 1}, {"01 0001", 1, 1}};
  for (const auto& c : good) {
    data_base base = napd_base();
    std::string out = output_of(
        [&] { read_napd_data(base, header + c.line + "\n" + taxon("Abies") + "Site\n" + fields({"5"}), false); });
    EXPECT_EQ(out, "") << c.line;
    EXPECT_EQ(base.raw_variable_count(), c.taxa) << c.line;
    EXPECT_EQ(base.sample_count(), c.samples) << c.line;
  }
  // A blank line after the comments is taken as the counts line.
  EXPECT_EQ(data_error(header + "# remark\n\n1 1\n"),
            "Error: expected two numbers, got \"\" in line 3 of file pollen.napd\n");
  for (const char* line : {"12", "no numbers", "1 2147483648", "99999999999 1"})
    EXPECT_EQ(data_error(header + line + "\n"),
              "Error: expected two numbers, got \"" + std::string(line) + "\" in line 2 of file pollen.napd\n");
}

TEST(NapdData, DeclaredCountsBeyondTheFileEndAtItsEnd) {
  // More samples declared than the file holds; huge counts must not be
  // taken as sizes to allocate.
  EXPECT_EQ(data_error(header + "1 3\n" + taxon("Abies") + "A\n" + fields({"1"}) + "B\n" + fields({"2"})),
            "Error: unexpected end of file at line 7 of pollen.napd\n");
  EXPECT_EQ(data_error(header + "1 2000000000\n" + taxon("Abies") + "A\n" + fields({"1"}) + "B\n" + fields({"2"}) +
                       "C\n" + fields({"3"})),
            "Error: unexpected end of file at line 9 of pollen.napd\n");
  EXPECT_EQ(data_error(header + "2147483647 1\n" + taxon("Abies")),
            "Error: unexpected end of file at line 3 of pollen.napd\n");
  // The end inside a sample's value lines.
  EXPECT_EQ(
      data_error(header + "12 1\n" + taxa(12) + "A\n" + fields({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"})),
      "Error: unexpected end of file at line 16 of pollen.napd\n");
}

// Fewer samples declared than the file holds: the rest is said, not lost
// without a word; blank lines and comments after the last are nothing.
TEST(NapdData, SamplesBeyondTheDeclaredCountAreSaid) {
  const std::string two = header + "1 2\n" + taxon("Abies") + "A\n" + fields({"1"}) + "B\n" + fields({"2"});
  data_base base = napd_base();
  EXPECT_EQ(output_of([&] { read_napd_data(base, two + "\n  \n# the end\n", false); }), "");
  EXPECT_EQ(base.sample_count(), 2);
  std::string one = two;
  one.replace(one.find("1 2"), 3, "1 1");
  base = napd_base();
  EXPECT_EQ(output_of([&] { read_napd_data(base, one, false); }),
            "Warning: pollen.napd holds more than the 1 samples of its counts line; line 6 and after are not read: "
            "\"B\"\n");
  EXPECT_EQ(base.sample_count(), 1);
}

TEST(NapdData, TaxonNames) {
  std::string text = header + "7 0\n" + taxon("Pinus   \t ") + taxon("  Alnus rugosa") + "short line\n" +
                     std::string(17, 'x') + "\n" + taxon(std::string(70, 'L')) + "# taxon 6\n" + taxon("Betula\r");
  loaded run = load(text);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.base.raw_variable_names,
            (std::vector<std::string>{"Pinus", "  Alnus rugosa", "", "", std::string(70, 'L'), "", "Betula"}));
}

TEST(NapdData, ValueFields) {
  // T = 23: three value lines of 10, 10 and 3 fields, the last line holding
  // two extra fields; the eight-blank field gives 0, -999 stays as it is.
  std::string first = fields({"1", "2", "-999", "4", "5", "6", "7", "8", "9", "10"});
  std::string second = fields({"11", "1.5e1", " ", "14", "15", "16", "17", "18", "19", "20"});
  std::string third = fields({"21", "22", "+23", "24", "25"});
  std::string text = header + "23 2\n" + taxa(23) + "#PubIndx: 1\nA\n" + first + second + third + "#PubIndx: 2\nB\n" +
                     first + second + third;
  loaded run = load(text);
  EXPECT_EQ(run.output, "");
  ASSERT_EQ(run.base.sample_count(), 2);
  std::vector<double> expected = {1,  2, missing_value, 4, 5, 6, 7, 8, 9, 10, 11, 15, 0, 14, 15, 16, 17, 18, 19, 20, 21,
                                  22, 23};
  EXPECT_EQ(run.base.samples[0].raw_values, expected);
  EXPECT_EQ(run.base.samples[1].raw_values, expected);
  // The meta reader passes over exactly three value lines per sample.
  EXPECT_EQ(*run.base.samples[1].meta_values, (slots{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "2"}));
}

TEST(NapdData, ShortValueLinesContinueOnTheNext) {
  // The data reader takes what each line holds: a short last field and an
  // empty line.
  data_base base = napd_base();
  std::string text = header + "4 1\n" + taxon("a") + taxon("b") + taxon("c") + taxon("d") + "A\n" +
                     "       1    2.5\n" + "\n" + "     3.5" + "       4\n";
  EXPECT_EQ(output_of([&] { read_napd_data(base, text, false); }), "");
  ASSERT_EQ(base.sample_count(), 1);
  EXPECT_EQ(base.samples[0].raw_values, (std::vector<double>{1, 2.5, 3.5, 4}));
}

// Twelve counts, ten on the first value line.
const std::vector<std::string> twelve = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
const std::vector<double> twelve_values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Samples A and B of twelve counts each, with a meta line, their value lines
// given whole.
std::string twelve_taxa_file(const std::string& values_a, const std::string& values_b) {
  return header + "12 2\n" + taxa(12) + "#Lat: 1\nA\n" + values_a + "#Lat: 2\nB\n" + values_b;
}

std::string first_ten_fields() { return fields({twelve.begin(), twelve.begin() + 10}); }
std::string last_two_fields() { return fields({twelve.begin() + 10, twelve.end()}); }

// A line of ten fields with tail beyond column 80.
std::string ten_fields_and(const std::string& tail) {
  std::string line = first_ten_fields();
  line.pop_back();
  return line + tail + "\n";
}

void expect_twelve_in_step(const loaded& run, const std::string& label) {
  ASSERT_EQ(run.base.sample_count(), 2) << label;
  for (int i = 0; i < 2; ++i) {
    const sample& s = run.base.samples[static_cast<std::size_t>(i)];
    EXPECT_EQ(s.raw_values, twelve_values) << label;
    ASSERT_TRUE(s.meta_values) << label;
    EXPECT_EQ((*s.meta_values)[0], std::to_string(i + 1)) << label;
  }
}

TEST(NapdData, BlanksAfterTheTenFieldsOfALineAreNoCount) {
  // An editor's trailing blanks after a full line would be an eleventh
  // count of 0, shifting the sample's later counts.
  for (const std::string& tail : {std::string(" "), std::string(" \t    "), std::string(8, ' ')}) {
    const std::string values = ten_fields_and(tail) + last_two_fields();
    loaded run = load(twelve_taxa_file(values, first_ten_fields() + last_two_fields()));
    EXPECT_EQ(run.output, "") << values;
    expect_twelve_in_step(run, values);
  }
  // So is a blank last field shorter than eight columns on a shorter line.
  const std::string five = fields({twelve.begin(), twelve.begin() + 5});
  const std::string wrapped = five.substr(0, five.size() - 1) + "   \n" + fields({twelve.begin() + 5, twelve.end()});
  loaded short_lines = load(twelve_taxa_file(wrapped, first_ten_fields() + last_two_fields()));
  EXPECT_EQ(short_lines.base.samples.at(0).raw_values, twelve_values);
  // A line holds as many fields as it has columns for: a count beyond
  // column 80 is the line's eleventh, and the sample's fields beyond the
  // twelfth are not read.
  loaded run = load(twelve_taxa_file(ten_fields_and("      99") + last_two_fields(), first_ten_fields() +
                                     last_two_fields()));
  EXPECT_EQ(run.output, "");
  ASSERT_EQ(run.base.sample_count(), 2);
  EXPECT_EQ(run.base.samples[0].raw_values, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 99, 11}));
  EXPECT_EQ(run.base.samples[1].raw_values, twelve_values);
  ASSERT_TRUE(run.base.samples[1].meta_values);
  EXPECT_EQ((*run.base.samples[1].meta_values)[0], "2");
}

// Blank lines between sample blocks, with and without meta lines: read as
// a name line they would shift every count of the sample by one taxon.
TEST(NapdData, BlankLinesBetweenBlocksArePassedOver) {
  for (const std::string& meta : {std::string(), std::string("#Lat: 1\n")}) {
    loaded run = load(header + "12 2\n" + taxa(12) + "\n" + meta + "A\n" + first_ten_fields() + last_two_fields() +
                      "\n \t\n" + meta + "\nB\n" + first_ten_fields() + last_two_fields() + "\n");
    EXPECT_EQ(run.output, "") << meta;
    ASSERT_EQ(run.base.sample_count(), 2);
    for (const sample& s : run.base.samples) {
      EXPECT_EQ(s.raw_values, twelve_values) << s.name;
      ASSERT_TRUE(s.meta_values) << s.name;
      EXPECT_EQ((*s.meta_values)[0], meta.empty() ? std::nullopt : std::optional<std::string>("1"));
    }
    EXPECT_EQ(run.base.samples[1].name, "B");
  }
}

// Equal, or both NaN.
bool same_value(double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; }

TEST(NapdData, CountFieldsThatAreNoNumbers) {
  // Each field read as the tab reader reads it: its value, and whether it
  // counts as no number.
  const double infinity = HUGE_VAL;
  struct {
    const char* field;
    double value;
    bool counted;
  } cases[] = {
      {"NaN", NAN, true},
      {"nan", NAN, true},
      {"inf", infinity, true},
      {"-inf", -infinity, true},
      {"1e400", infinity, true},
      {"3.8D+01", 3.8, true},
      {"3,1", 3, true},
      {"********", 0, true},
      {"abc", 0, true},
      {"12abc", 12, true},
      {"NA", missing_value, false},
      {"", 0, false},  // eight blanks
      {"-999", missing_value, false},
      {"+23", 23, false},
      {"1.5e1", 15, false},
  };
  for (const auto& c : cases) {
    const std::string field = c.field;
    loaded run = load(header + "2 1\n" + taxon("a") + taxon("b") + "#Lat: 1\nA\n" + fields({"1", field}));
    const std::string padded = std::string(8 - field.size(), ' ') + field;
    EXPECT_EQ(run.output, c.counted ? "Warning: 1 fields in pollen.napd are not numbers; the first is \"" + padded +
                                          "\" in line 7\n"
                                    : "")
        << field;
    ASSERT_EQ(run.base.sample_count(), 1) << field;
    EXPECT_TRUE(same_value(run.base.samples[0].raw_values[1], c.value)) << field;
    EXPECT_EQ((*run.base.samples[0].meta_values)[0], "1") << field;

    // The tab reader reads the field alike.
    data_base tab;
    tab.data_path = "pollen.txt";
    std::string tab_output = output_of([&] { read_tab_data(tab, "id\ta\tb\nA\t1\t" + field + "\n", false); });
    EXPECT_EQ(tab_output.empty(), !c.counted) << field;
    ASSERT_EQ(tab.sample_count(), 1) << field;
    EXPECT_TRUE(same_value(tab.samples[0].raw_values[1], c.value)) << field;
  }
}

TEST(NapdData, FieldsThatAreNoNumbersAreSaidOnceAfterTheFile) {
  std::string text = header + "3 2\n" + taxon("a") + taxon("b") + taxon("c") + "A\n" + fields({"1", "2"}) +
                     fields({"3,5"}) + "B\n" + fields({"x", "NA", "inf"});
  loaded run = load(text, true);
  EXPECT_NE(run.output.find("A\t 1.00\t 2.00\t 3.00\nB\t 0.00\t-999.00\t  inf\n"
                            "Warning: 3 fields in pollen.napd are not numbers; the first is \"     3,5\" in line 8\n"),
            std::string::npos)
      << run.output;
}

TEST(NapdData, NoTaxaNoValueLines) {
  loaded run = load(header + "0 2\nA\n#Lat: 1\nB\n");
  EXPECT_EQ(run.output, "");
  ASSERT_EQ(run.base.sample_count(), 2);
  EXPECT_EQ(run.base.samples[1].name, "B");
  EXPECT_TRUE(run.base.samples[1].raw_values.empty());
  EXPECT_EQ((*run.base.samples[1].meta_values)[0], "1");
}

TEST(NapdData, LongSampleNamesAreCutAndStillMatch) {
  std::string long_name(80, 'n');
  loaded run = load(header + "1 1\n" + taxon("Abies") + "#Lat: 1\n" + long_name + "\n" + fields({"1"}));
  EXPECT_EQ(run.output, "");
  ASSERT_EQ(run.base.sample_count(), 1);
  EXPECT_EQ(run.base.samples[0].name, std::string(63, 'n'));
  EXPECT_EQ((*run.base.samples[0].meta_values)[0], "1");
}

TEST(NapdData, ATabInANameIsABlankAndStillMatches) {
  loaded run = load(header + "1 1\n" + taxon("Abies") + "#Lat: 1\nLake\tAlpha\n" + fields({"1"}));
  EXPECT_EQ(run.output, "");
  ASSERT_EQ(run.base.sample_count(), 1);
  EXPECT_EQ(run.base.samples[0].name, "Lake Alpha");
  ASSERT_TRUE(run.base.samples[0].meta_values);
  EXPECT_EQ((*run.base.samples[0].meta_values)[0], "1");
}

TEST(NapdMeta, CuttingTheMetaLine) {
  struct {
    const char* line;
    slots values;
  } cases[] = {
      {"#Lat: 45.5 Lon: -80.2 USA: NY PubIndx: 17", {"45.5", "-80.2", "USA", "NY", "17"}},
      {"# PubIndx: 9 CAN: Ontario  Lon:\t-79 Lat: 43", {"43", "-79", "CAN", "Ontario", "9"}},
      {"#USA: NY CAN: ON", {std::nullopt, std::nullopt, "CAN", "ON", std::nullopt}},
      {"#CAN: ON USA: NY", {std::nullopt, std::nullopt, "CAN", "ON", std::nullopt}},
      {"#Lat: 45.5 Lon: -80.2", {"45.5", "-80.2", std::nullopt, std::nullopt, std::nullopt}},
      // Items written without a blank between them lose a character.
      {"#Lon: -80.2Lat: 45.5", {"45.5", "-80.", std::nullopt, std::nullopt, std::nullopt}},
      // Trailing white space stays with the last value, a tab as a blank (the
      // report's columns are tabs); an item at the end is empty.
      {"#PubIndx: 17  \t", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "17   "}},
      {"#USA: New\tYork", {std::nullopt, std::nullopt, "USA", "New York", std::nullopt}},
      {"#Lat:", {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      // The first occurrence counts, and only exact case.
      {"#lat: 1 Lat: 2 Lat: 3", {"2 Lat: 3", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      // A value passing over blanks up to the next item reads on into it.
      {"#Lat:   Lon: 5", {"Lon: 5", "5", std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    loaded run = load(header + "1 1\n" + taxon("Abies") + c.line + "\nA\n" + fields({"1"}));
    EXPECT_EQ(run.output, "") << c.line;
    ASSERT_TRUE(run.base.samples[0].meta_values) << c.line;
    EXPECT_EQ(*run.base.samples[0].meta_values, c.values) << c.line;
  }
}

TEST(NapdMeta, MetaLineWithoutItemsAndBlockWithoutMetaLine) {
  std::string text = header + "1 3\n" + taxon("Abies") + "# collected 1987\nA\n" + fields({"1"}) + "B\n" +
                     fields({"2"}) + "#Lat: 3\nC\n" + fields({"3"});
  loaded run = load(text, false);
  EXPECT_EQ(run.output,
            "Warning: Expected sample meta data, got \"# collected 1987\" on line 4 of meta file pollen.napd\n");
  EXPECT_EQ(*run.base.samples[0].meta_values, no_slots);
  EXPECT_EQ(*run.base.samples[1].meta_values, no_slots);

  // The echo shows empty fields for the absent slots.
  std::string echo = load(text, true).output;
  EXPECT_NE(echo.find("  0\t\t\t\t\t\n  1\t\t\t\t\t\n  2\t3\t\t\t\t\n"), std::string::npos) << echo;
}

TEST(NapdMeta, TwoCommentLinesBeforeANameTakeTheMetaReaderOutOfStep) {
  loaded run = load(header + "1 2\n" + taxon("Abies") +
                    "#Lat: 45.5 Lon: -80.2\n"
                    "# second comment\n"
                    "A\n" +
                    fields({"12"}) + "#Lat: 46.0\nB\n" + fields({"13"}));
  ASSERT_EQ(run.base.sample_count(), 2);
  EXPECT_EQ(run.base.samples[0].raw_values, std::vector<double>{12});
  EXPECT_EQ(run.base.samples[1].raw_values, std::vector<double>{13});
  EXPECT_EQ(run.output,
            "Warning: found meta data but no raw data for sample # second comment\n"
            "Warning: found meta data but no raw data for sample       12\n");
  EXPECT_FALSE(run.base.samples[0].meta_values);
  EXPECT_FALSE(run.base.samples[1].meta_values);
}

TEST(NapdMeta, BlocksMatchByNameInAnyOrder) {
  loaded run = load(two_sites);
  std::string reordered = header + "2 3\n" + taxon("Pinus") + taxon("Quercus") + "#PubIndx: 2\nLake B\n" +
                          fields({"0", "0"}) + "#PubIndx: x\nLake C\n" + fields({"0", "0"}) + "#PubIndx: 1\nLake A\n" +
                          fields({"0", "0"});
  EXPECT_EQ(output_of([&] { read_napd_meta(run.base, reordered, true); }),
            meta_names_echo +
                "  1\t\t\t\t\t2\n"
                "Warning: found meta data but no raw data for sample Lake C\n"
                "  0\t\t\t\t\t1\n");
  EXPECT_EQ((*run.base.samples[0].meta_values)[4], "1");
  EXPECT_EQ((*run.base.samples[1].meta_values)[4], "2");
  EXPECT_EQ((*run.base.samples[1].meta_values)[0], std::nullopt);
  // The meta file's counts leave the data base's as they were.
  EXPECT_EQ(run.base.sample_count(), 2);
}

TEST(NapdMeta, LaterBlockOfTheSameNameWins) {
  loaded run = load(header + "1 1\n" + taxon("Abies") + "A\n" + fields({"1"}));
  EXPECT_EQ(output_of([&] {
              read_napd_meta(run.base, header + "1 2\n" + taxon("Abies") + "#Lat: 1\nA\n1\n#Lon: 2\nA\n1\n", false);
            }),
            "");
  EXPECT_EQ(*run.base.samples[0].meta_values, (slots{std::nullopt, "2", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(NapdMeta, DataBaseWithoutSamples) {
  data_base base = napd_base();
  EXPECT_EQ(output_of([&] { read_napd_meta(base, two_sites, false); }),
            "Warning: found meta data but no raw data for sample Lake A\n"
            "Warning: found meta data but no raw data for sample Lake B\n");
  EXPECT_EQ(base.meta_variable_count(), 5);
}

TEST(NapdMeta, Errors) {
  data_base base = napd_base();
  EXPECT_EQ(meta_error(base, "# NAPD ASCII\n"),
            "Error: expected NAPD ASCII header line, got \"# NAPD ASCII\" in line 1 of file pollen.napd\n");
  EXPECT_EQ(meta_error(base, header + "3\n"), "Error: expected two numbers, got \"3\" in line 2 of file pollen.napd\n");
  // Ends in the taxon lines, after a meta line, after a name, in the value lines.
  EXPECT_EQ(meta_error(base, header + "2 1\n" + taxon("a")),
            "Error: unexpected end of file at line 3 of pollen.napd\n");
  EXPECT_EQ(meta_error(base, header + "1 1\n" + taxon("a") + "#Lat: 1\n"),
            "Error: unexpected end of file at line 4 of pollen.napd\n");
  EXPECT_EQ(meta_error(base, header + "1 2\n" + taxon("a") + "A\n1\n#Lat: 1\nB\n"),
            "Warning: found meta data but no raw data for sample A\n"
            "Warning: found meta data but no raw data for sample B\n"
            "Error: unexpected end of file at line 7 of pollen.napd\n");
  EXPECT_EQ(meta_error(base, header + "11 2000000000\n" + taxa(11) + "A\n1\n"),
            "Warning: found meta data but no raw data for sample A\n"
            "Error: unexpected end of file at line 15 of pollen.napd\n");
}

}  // namespace
}  // namespace turvek
