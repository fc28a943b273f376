/*
 * Feeds short tables as text to the tab-separated data reader and meta reader, then compares the
 * filled data base and the exact text of the warnings or verbose echo. read_data fills the samples
 * of the fixture's base with names and raw values. read_meta then attaches texts to those same
 * samples by name, so a test of matched meta lines has to read the data first. Where one test
 * reads several tables, reset() comes between them so that results do not mix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <string>
#include <vector>

#include "database/formats.h"
#include "database/reader_fixture.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::output_of;

// Binds both readers to one fixture; the two file names given here are the ones the expected
// messages quote. The aliases below let the data tests and the meta tests run as separate suites
// on the same class.
struct tab_test : testing::reader_fixture<read_tab_data, read_tab_meta> {
  tab_test() : reader_fixture("d.txt", "m.txt") {}
};

using TabData = tab_test;
using TabMeta = tab_test;

// Builds the warning for fields beyond the last header column. The rest keeps its inner tabs, and
// the line number counts from 1 and includes blank lines.
std::string extra_data(int line, const std::string& rest) {
  return "Warning: extra data at end of line " + std::to_string(line) + " in file d.txt: \"" + rest + "\"\n";
}

TEST_F(TabData, ReadsNamesAndRows) {
  EXPECT_EQ(read_data("id\ta\tb\nS1\t1.5\t-999\n"), "");
  EXPECT_EQ(base.raw_variable_names, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(base.samples.size(), 1u);
  const sample& s = base.samples[0];
  EXPECT_EQ(s.name, "S1");
  // The text -999 in a field is read as missing_value.
  EXPECT_EQ(s.raw_values, (std::vector<double>{1.5, missing_value}));
  EXPECT_EQ(s.owner, &base);
  // The reader fills only raw_values; the working values stay empty at this stage, and meta_values
  // has no content until a meta file is read.
  EXPECT_TRUE(s.values.empty());
  EXPECT_FALSE(s.meta_values.has_value());
}

TEST_F(TabData, FieldsAreConvertedAsStrtodDoes) {
  struct row_case {
    const char* line;
    std::vector<double> values;
    // Null and "" differ here: null expects no warning, while "" expects one that quotes an empty
    // rest, as a trailing tab gives.
    const char* extra;       // remaining text of the extra-data warning, or none
    const char* not_number;  // the first field that is no number, or none
  };
  const row_case cases[] = {
      {"S\t7", {7, 0}, nullptr, nullptr},                 // a short row keeps 0, not missing_value
      {"S9", {0, 0}, nullptr, nullptr},
      {"S\t\t5", {0, 5}, nullptr, nullptr},               // an empty field is 0
      {"S\t12abc\t 3e2", {12, 300}, nullptr, "12abc"},    // trailing text ignored, leading blanks skipped
      {"S\t-x\t+.5", {0, 0.5}, nullptr, "-x"},
      {"S\t0x10\t-1E-2", {16, -0.01}, nullptr, "0x10"},
      {"S\t1\t2\t3", {1, 2}, "3", nullptr},
      {"S\t1\t2\t3\tfour", {1, 2}, "3\tfour", nullptr},
      {"S\t1\t2\t", {1, 2}, "", nullptr},                 // a trailing tab starts one more, empty field
  };
  for (const row_case& c : cases) {
    SCOPED_TRACE(c.line);
    reset();
    std::string output = read_data(std::string("id\ta\tb\n") + c.line + "\n");
    std::string expected = c.extra ? extra_data(2, c.extra) : "";
    if (c.not_number)
      expected += "Warning: 1 fields in d.txt are not numbers; the first is \"" + std::string(c.not_number) + "\" in line 2\n";
    EXPECT_EQ(output, expected);
    ASSERT_EQ(base.samples.size(), 1u);
    EXPECT_EQ(base.samples[0].raw_values, c.values);
  }
}

// A field that is no finite decimal number as a whole is counted, and the
// count said once after the last line; its value stays what strtod reads.
// Blank fields (a blank cell is 0) and NA (R's missing value) are not
// counted, and NA is the missing value.
TEST_F(TabData, FieldsThatAreNotNumbersAreCountedOnce) {
  struct field_case {
    const char* field;
    double value;
    bool counted;
  };
  // 1e400 is too large for a double, so strtod gives infinity; the field is counted just as a
  // written "inf" is.
  const double infinity = std::numeric_limits<double>::infinity();
  const field_case cases[] = {
      {"1.5", 1.5, false},    {" 2 ", 2, false},      {"", 0, false},        {"  ", 0, false},
      {"NA", missing_value, false}, {" NA ", missing_value, false}, {"+3", 3, false}, {"-999", missing_value, false},
      {"1,792", 1, true},     {"12abc", 12, true},    {"na", 0, true},       {"N/A", 0, true},
      {"0x1A", 26, true},     {"1e400", infinity, true}, {"inf", infinity, true}, {"-", 0, true},
  };
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.field);
    reset();
    const std::string output = read_data(std::string("id\ta\n\nS\t") + c.field + "\n");
    EXPECT_EQ(output, c.counted ? "Warning: 1 fields in d.txt are not numbers; the first is \"" + std::string(c.field) +
                                      "\" in line 3\n"
                                : "");
    ASSERT_EQ(base.samples.size(), 1u);
    EXPECT_EQ(base.samples[0].raw_values.at(0), c.value);
  }
  reset();
  // The three counted fields are "2,5", "nan" and "1,1"; NA and the empty last field of S3 are
  // not. Only the first is quoted, with its own line.
  EXPECT_EQ(read_data("id\ta\tb\nS1\t1\t2,5\nS2\tnan\tNA\nS3\t1,1\t\n"),
            "Warning: 3 fields in d.txt are not numbers; the first is \"2,5\" in line 2\n");
  // NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(base.samples[1].raw_values[0]));
}

TEST_F(TabData, HeaderNamesAreCleanedUp) {
  // Underscores become blanks before trailing blanks are cut: " x_ " turns into " x  " and then "
  // x". Leading blanks stay, and the cut never takes the first character, so "_" and "   " both
  // end as one blank. The tab at the end adds an empty name, and the title of the name column is
  // not among the variables.
  read_data("  Sample_id\tGlobigerina_bulloides  \t_\t   \t x_ \t\n");
  EXPECT_EQ(base.raw_variable_names, (std::vector<std::string>{"Globigerina bulloides", " ", " ", " x", ""}));
}

TEST_F(TabData, BlankLinesBeforeTheHeaderAndShortLinesAreSkippedButCounted) {
  std::string output = read_data("\n \t \n\r\nid\ta\nx\n\n  \nS1\t4\t5\n");
  EXPECT_EQ(output, extra_data(8, "5"));
  EXPECT_EQ(base.raw_variable_names, (std::vector<std::string>{"a"}));
  // A line of two blanks is a sample; a single character is not.
  EXPECT_EQ(sample_names(), (std::vector<std::string>{"  ", "S1"}));
  // The line of two blanks has no field after its name, so its one variable keeps 0.
  EXPECT_EQ(base.samples[0].raw_values, (std::vector<double>{0}));
}

TEST_F(TabData, HeaderWithoutTabsGivesNamesOnly) {
  // Without a tab the header is only the title of the name column. There are no variables, so all
  // that follows S1 is extra text, while S2 has nothing to warn about.
  std::string output = read_data("names only\nS1\t1\t2\nS2\n");
  EXPECT_EQ(output, extra_data(2, "1\t2"));
  EXPECT_TRUE(base.raw_variable_names.empty());
  EXPECT_EQ(sample_names(), (std::vector<std::string>{"S1", "S2"}));
  EXPECT_TRUE(base.samples[0].raw_values.empty());
}

TEST_F(TabData, FileWithoutHeaderReadsNothing) {
  // Lines of only blanks, tabs and carriage returns do not count as a header, so even a verbose
  // read prints nothing.
  for (const char* text : {"", "\n\n", " \t\r\n  \n"}) {
    reset();
    EXPECT_EQ(read_data(text, true), "");
    EXPECT_TRUE(base.raw_variable_names.empty());
    EXPECT_TRUE(base.samples.empty());
  }
}

TEST_F(TabData, SampleNamesAreCutTo63Characters) {
  std::string long_name(70, 'n');
  read_data("id\ta\n" + long_name + "\t1\n");
  ASSERT_EQ(base.samples.size(), 1u);
  EXPECT_EQ(base.samples[0].name, long_name.substr(0, 63));
}

TEST_F(TabData, WideLinesAreReadWhole) {
  std::string header = "id";
  std::string row = "S1";
  // Each column adds a tab, its number and ".5" to the row. The numbers 0 to 1999 have 6890
  // digits, so the row comes to 2 + 6890 + 6000 = 12892 characters.
  for (int i = 0; i < 2000; ++i) {
    header.append("\tv").append(std::to_string(i));
    row.append("\t").append(std::to_string(i)).append(".5");
  }
  // Guards the test itself: a shorter row would no longer show that long lines are read whole.
  ASSERT_GT(row.size(), 10000u);
  std::string output = read_data(header + "\n" + row + "\nS2\t1\n" + row + "\t9\n");
  EXPECT_EQ(output, extra_data(4, "9"));
  ASSERT_EQ(base.raw_variable_names.size(), 2000u);
  EXPECT_EQ(base.raw_variable_names[1999], "v1999");
  EXPECT_EQ(sample_names(), (std::vector<std::string>{"S1", "S2", "S1"}));
  const std::vector<double>& values = base.samples[0].raw_values;
  ASSERT_EQ(values.size(), 2000u);
  // Each i + 0.5 is exact in a double, so plain equality is enough.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(values[static_cast<std::size_t>(i)], i + 0.5);
}

TEST_F(TabData, VerboseEchoesNamesAndRows) {
  // The title of the name column is echoed as written, with underscore and trailing blank, while
  // the variable names are echoed cleaned. Values are rounded to two decimals, and -0.004 keeps
  // its sign as -0.00. The extra-data warning comes before the echo of its row.
  std::string output = read_data("Sample_id \ta_1\tb\nS1\t1.5\t-999\t7\nLong\t12345.678\t-0.004\n", true);
  EXPECT_EQ(output,
            "id name is \"Sample_id \"\n"
            "Cell names from input file d.txt\n"
            "  0: \"a 1\"\n"
            "  1: \"b\"\n" +
                extra_data(2, "7") +
                "S1\t 1.50\t-999.00\n"
                "Long\t12345.68\t-0.00\n");
}

TEST_F(TabData, CarriageReturnLineEndsReadLikeNewlines) {
  const std::string text = "\nid\ta\tb \nS1\t1\t2\t3\nS2\t4\n";
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string plain_output = read_data(text, true);
  // The first result is moved aside before reset(), so that both reads use the same fixture and
  // file name and their outputs can be compared as whole texts.
  data_base plain = std::move(base);
  reset();
  EXPECT_EQ(read_data(crlf, true), plain_output);
  EXPECT_EQ(base.raw_variable_names, plain.raw_variable_names);
  ASSERT_EQ(base.samples.size(), 2u);
  EXPECT_EQ(base.samples[1].name, "S2");
  EXPECT_EQ(base.samples[1].raw_values, plain.samples[1].raw_values);
}

TEST_F(TabMeta, ReadsNamesAndValues) {
  read_data("id\ta\nS1\t1\nS2\t2\nS3\t3\n");
  // S1 stops before its last field and S3 has an empty one in the middle. The carriage return
  // after -20 must not become part of the value.
  std::string output = read_meta("Core_ID\tLat \tLon\nS1\t10.5\nS3\t\t-20\r\n");
  EXPECT_EQ(output, "Warning: no meta data found for sample \"S2\" in m.txt\n");
  EXPECT_EQ(base.meta_variable_names, (std::vector<std::string>{"Core ID", "Lat", "Lon"}));
  // The name is also the first meta value; a missing field is absent, an
  // empty one is an empty text.
  EXPECT_EQ(base.samples[0].meta_values, (std::vector<meta_value>{"S1", "10.5", std::nullopt}));
  EXPECT_FALSE(base.samples[1].meta_values.has_value());
  EXPECT_EQ(base.samples[2].meta_values, (std::vector<meta_value>{"S3", "", "-20"}));
}

TEST_F(TabMeta, LinesMatchTheFirstSampleOfExactlyTheirName) {
  std::string long_name(70, 'L');
  read_data("id\ta\nS_1\t1\ns1\t1\nS1\t1\nS1\t2\n" + long_name + "\t3\n");
  // Sample names are not cleaned as header names are, so "S 1" does not find "S_1", and "s1"
  // differs from "S1" by case. Unmatched lines are reported as they are read, unmatched samples
  // afterwards in sample order.
  std::string output = read_meta("Core\tX\nS 1\tnone\nS1\tfirst\nS1\tagain\n" + long_name + "\tlong\n");
  EXPECT_EQ(output,
            "Warning: found meta data but no numerical data for sample \"S 1\" in m.txt\n"
            "Warning: no meta data found for sample \"S_1\" in m.txt\n"
            "Warning: no meta data found for sample \"s1\" in m.txt\n"
            "Warning: no meta data found for sample \"S1\" in m.txt\n");
  // A second line for a sample replaces the first one's values.
  EXPECT_EQ(base.samples[2].meta_values, (std::vector<meta_value>{"S1", "again"}));
  // Both S1 lines go to the first sample of that name, so the second one stays without meta data.
  EXPECT_FALSE(base.samples[3].meta_values.has_value());
  // The key is cut like the sample name, the value keeps the whole text.
  EXPECT_EQ(base.samples[4].meta_values, (std::vector<meta_value>{long_name, "long"}));
}

TEST_F(TabMeta, ExtraFieldsAreWarnedAbout) {
  read_data("id\ta\nS1\t1\nS2\t1\nS3\t1\n");
  // All surplus fields of a line share one warning. The trailing tab of S2 starts an empty third
  // field and so warns too, while S3 is merely short and does not.
  std::string output = read_meta("Core\tX\n\nS1\ta\tb\tc\nS2\ta\t\nS3\n");
  EXPECT_EQ(output,
            "Warning: extra meta data at end of line 3 in file m.txt: \"b\tc\"\n"
            "Warning: extra meta data at end of line 4 in file m.txt: \"\"\n");
  EXPECT_EQ(base.samples[0].meta_values, (std::vector<meta_value>{"S1", "a"}));
  EXPECT_EQ(base.samples[1].meta_values, (std::vector<meta_value>{"S2", "a"}));
  EXPECT_EQ(base.samples[2].meta_values, (std::vector<meta_value>{"S3", std::nullopt}));
}

TEST_F(TabMeta, DataBaseWithoutSamples) {
  std::string output = read_meta("Core\tX\nS1\t1\nS2\t2\n");
  EXPECT_EQ(output,
            "Warning: found meta data but no numerical data for sample \"S1\" in m.txt\n"
            "Warning: found meta data but no numerical data for sample \"S2\" in m.txt\n");
  EXPECT_EQ(base.meta_variable_names, (std::vector<std::string>{"Core", "X"}));
}

// R's write.table with row names leaves the title of the name column out
// of the header: every line then has one field more, which the summary
// says beside the warning of each line.
TEST_F(TabMeta, AHeaderOneFieldShortOfEveryLineIsNoted) {
  // The header's first field is taken as the title of the name column, so G.bulloides is the only
  // variable and the second number of each row is extra.
  read_data("G.ruber\tG.bulloides\nV1\t1\t2\nV2\t3\t4\n");
  EXPECT_EQ(read_meta("SumSST\tWinSST\nV1\t27\t20\nV2\t26\t19\n"),
            "Warning: extra meta data at end of line 2 in file m.txt: \"20\"\n"
            "Warning: extra meta data at end of line 3 in file m.txt: \"19\"\n");
  const std::string shifted = " has one field more than its header, whose names so stand one column to the left of "
                              "their values (R's write.table writes such a header unless given col.names = NA)";
  // The note is kept in the data base once for each file, data before meta, and is not part of the
  // printed output.
  EXPECT_EQ(base.reading_notes, (std::vector<std::string>{"every line of d.txt" + shifted,
                                                          "every line of m.txt" + shifted}));
  // One line of the right length, or of two fields more, is no such header.
  for (const char* meta : {"Core\tT\nV1\t27\t20\nV2\t26\n", "Core\tT\nV1\t27\t20\nV2\t26\t19\t5\n"}) {
    // The data table here has a proper header, so a note could come only from the meta file.
    reset();
    read_data("id\tG.ruber\nV1\t1\nV2\t3\n");
    read_meta(meta);
    EXPECT_TRUE(base.reading_notes.empty()) << meta;
  }
}

TEST_F(TabMeta, FileWithoutHeaderGivesNoMetaDataAndNoWarnings) {
  read_data("id\ta\nS1\t1\n");
  // S1 gets no missing-meta warning, because without a header the read ends before samples are
  // checked.
  EXPECT_EQ(read_meta(" \n\r\n", true), "");
  EXPECT_TRUE(base.meta_variable_names.empty());
  EXPECT_FALSE(base.samples[0].meta_values.has_value());
}

TEST_F(TabMeta, VerboseEchoesNamesAndLines) {
  read_data("id\ta\nS1\t1\nS2\t2\n");
  // Each matched line is echoed with the index of its sample, so S2 shows 1 although it comes
  // first. S9 matches no sample and gives a warning in place of an echo.
  std::string output = read_meta("Core\tLat\tLon\nS2\t5\t6\t7\nS9\t1\nS1\t\t-3\n", true);
  EXPECT_EQ(output,
            "Meta names from input file m.txt\n"
            "  0: \"Core\"\n"
            "  1: \"Lat\"\n"
            "  2: \"Lon\"\n"
            "Warning: extra meta data at end of line 2 in file m.txt: \"7\"\n"
            "  1\tS2\t5\t6\n"
            "Warning: found meta data but no numerical data for sample \"S9\" in m.txt\n"
            "  0\tS1\t\t-3\n");
  reset();
  read_data("id\ta\nS1\t1\nS2\t2\n");
  output = read_meta("Core\tLat\tLon\nS1\n", true);
  // The name list writes "  0:" with a colon, so the search for "  0" and a tab skips it and lands
  // on the sample line. Missing fields are echoed as empty ones.
  EXPECT_EQ(output.substr(output.find("  0\t")),
            "  0\tS1\t\t\n"
            "Warning: no meta data found for sample \"S2\" in m.txt\n");
}

}  // namespace
}  // namespace turvek
