// The CSV format as R's write.csv and write.csv2 and spreadsheets write it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/formats.h"
#include "database/reader_fixture.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::output_of;

constexpr double M = missing_value;

struct csv_test : testing::reader_fixture<read_csv_data, read_csv_meta> {
  csv_test() : reader_fixture("d.csv", "m.csv") {}
};

using CsvData = csv_test;
using CsvMeta = csv_test;

std::string not_numbers(int count, const std::string& first, int line) {
  return "Warning: " + std::to_string(count) + " fields in d.csv are not numbers; the first is \"" + first +
         "\" in line " + std::to_string(line) + "\n";
}

std::string open_quote(int count, int line) {
  return "Warning: " + std::to_string(count) +
         " rows of d.csv have a quote that no quote closes, so that its field takes the rest of the line; the first "
         "is line " +
         std::to_string(line) + "\n";
}

std::string extra_data(int line, const std::string& rest) {
  return "Warning: extra data at end of line " + std::to_string(line) + " in file d.csv: \"" + rest + "\"\n";
}

// As R writes them: a quoted header whose first name is empty, quoted
// sample names, NA for a missing value; write.csv2 with semicolons and
// decimal commas.
TEST_F(CsvData, ReadsWhatRWrites) {
  for (const char* text : {"\"\",\"G.ruber\",\"G.bulloides\"\n\"M001\",40,0\n\"M002\",12.5,30.1\n\"M003\",NA,55\n",
                           "\"\";\"G.ruber\";\"G.bulloides\"\n\"M001\";40;0\n\"M002\";12,5;30,1\n\"M003\";NA;55\n"}) {
    SCOPED_TRACE(text);
    reset();
    EXPECT_EQ(read_data(text), "");
    EXPECT_EQ(base.raw_variable_names, (std::vector<std::string>{"G.ruber", "G.bulloides"}));
    ASSERT_EQ(base.samples.size(), 3u);
    EXPECT_EQ(base.samples[1].name, "M002");
    EXPECT_EQ(base.samples[1].raw_values, (std::vector<double>{12.5, 30.1}));
    EXPECT_EQ(base.samples[2].raw_values, (std::vector<double>{M, 55}));
    EXPECT_EQ(base.samples[2].owner, &base);
  }
}

// A semicolon outside quotes anywhere in the header makes semicolons the
// separator and commas the decimal mark, for the whole file.
TEST_F(CsvData, TheHeaderChoosesTheSeparator) {
  const struct {
    const char* header;
    std::vector<std::string> names;
    const char* row;  // the separator's row: 1.5 and 2 either way
  } cases[] = {
      {"id,a,b", {"a", "b"}, "S,1.5,2"},
      {"id;a;b", {"a", "b"}, "S;1,5;2"},
      {"id,\"a;x\",b", {"a;x", "b"}, "S,1.5,2"},          // a quoted semicolon does not count
      {"id,\"a\"\";x\",b", {"a\";x", "b"}, "S,1.5,2"},    // a doubled quote switches quoting twice
      {"id;\"a,x\";b", {"a,x", "b"}, "S;1,5;2,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    reset();
    EXPECT_EQ(read_data(std::string(c.header) + "\n" + c.row + "\n"), "");
    EXPECT_EQ(base.raw_variable_names, c.names);
    ASSERT_EQ(base.samples.size(), 1u);
    EXPECT_EQ(base.samples[0].raw_values, (std::vector<double>{1.5, 2}));
  }
}

TEST_F(CsvData, FieldsAreUnquotedAndNumbersReadAsTheTabFormatReadsThem) {
  const struct {
    const char* line;
    const char* name;
    std::vector<double> values;
    std::string warnings;
  } cases[] = {
      {"\"S 1\",1,2", "S 1", {1, 2}, ""},
      {"\"a, \"\"b\"\"\",1,2", "a, \"b\"", {1, 2}, ""},  // separator and doubled quotes inside quotes
      {"  \"S\",1,2", "S", {1, 2}, ""},                   // blanks before the quote do not count
      {"\"S\"x ,1,2", "Sx ", {1, 2}, ""},                 // text after the closing quote is kept as written
      {" S ,1,2", " S ", {1, 2}, ""},                     // unquoted: as written
      {"\"\"\"\",1,2", "\"", {1, 2}, ""},
      {"S, 1.5 ,\"2\"", "S", {1.5, 2}, ""},               // blanks around a number; a quoted number
      {"S,,  ", "S", {0, 0}, ""},                         // empty and blank fields are 0
      {"S,NA, \"NA\" ", "S", {M, M}, ""},                 // NA, also quoted, is missing
      {"S,na,12abc", "S", {0, 12}, "Warning: 2 fields in d.csv are not numbers; the first is \"na\" in line 2\n"},
      {"S,\"1,5\",2", "S", {1, 2}, "Warning: 1 fields in d.csv are not numbers; the first is \"1,5\" in line 2\n"},
      {"S,1", "S", {1, M}, ""},                           // a short line: the rest is missing
      {"S", "S", {M, M}, ""},                             // one character is a sample too
      {"\"S,1,2", "S,1,2", {M, M}, open_quote(1, 2)},     // a quote left open runs to the end of the line
      {"S,1,\"2", "S", {1, 2}, open_quote(1, 2)},
      {"S,1,2,3,\"x,\"\"y\"\"\",", "S", {1, 2}, "Warning: extra data at end of line 2 in file d.csv: \"3,x,\"y\",\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    reset();
    EXPECT_EQ(read_data(std::string("\"\",\"a\",\"b\"\n") + c.line + "\n"), c.warnings);
    ASSERT_EQ(base.samples.size(), 1u);
    EXPECT_EQ(base.samples[0].name, c.name);
    EXPECT_EQ(base.samples[0].raw_values, c.values);
  }
}

// After semicolons a decimal comma is a point; a point still reads as one,
// but a file that writes both may mean its points between thousands (1.010):
// said once, after the fields that are no numbers. Fields are quoted in
// messages as written, without their quotes.
TEST_F(CsvData, DecimalCommasAfterSemicolons) {
  std::string output = read_data("id;a;b;c\nS1;1;-0,25;2\nS2;\"2,5\";1.234,5;1.5e3\nS3;,5;x;NA\n");
  EXPECT_EQ(output, not_numbers(2, "1.234,5", 3) +
                        "Warning: d.csv writes numbers with a decimal comma (line 2) and with a point (\"1.5e3\" in line "
                        "3); a point is read as a decimal point, not as a thousands separator\n");
  ASSERT_EQ(base.samples.size(), 3u);
  EXPECT_EQ(base.samples[0].raw_values, (std::vector<double>{1, -0.25, 2}));
  EXPECT_EQ(base.samples[1].raw_values, (std::vector<double>{2.5, 1.234, 1500}));
  EXPECT_EQ(base.samples[2].raw_values, (std::vector<double>{0.5, 0, M}));
  reset();
  EXPECT_EQ(read_data("id;a;b\nS;1;2;\"3;x\";4\n"), extra_data(2, "3;x;4"));
  // One mark alone is no doubt, nor are points after commas.
  for (const char* text : {"id;a;b\nS1;1.010;0.5\n", "id;a;b\nS1;1,010;0,5\n", "id,a,b\nS1,1.5,\"2,5\"\n"}) {
    reset();
    EXPECT_EQ(read_data(text), text[2] == ',' ? not_numbers(1, "2,5", 2) : "") << text;
  }
}

// A spreadsheet's export: names with blanks, commas and quotes, an empty
// last column, Windows line ends.
TEST_F(CsvData, SpreadsheetNamesAreCleanedAsTabNamesAre) {
  EXPECT_EQ(read_data("Sample ID,\"Globigerina bulloides, juv.\",\"N. \"\"pachy\"\" (s)\",G._ruber ,\r\n"
                      "\"Core 1, 10 cm\",1,2,3,\r\n"),
            "");
  EXPECT_EQ(base.raw_variable_names,
            (std::vector<std::string>{"Globigerina bulloides, juv.", "N. \"pachy\" (s)", "G. ruber", ""}));
  ASSERT_EQ(base.samples.size(), 1u);
  EXPECT_EQ(base.samples[0].name, "Core 1, 10 cm");
  EXPECT_EQ(base.samples[0].raw_values, (std::vector<double>{1, 2, 3, 0}));
}

// Also a spreadsheet's empty rows, its separators alone.
TEST_F(CsvData, BlankLinesAreSkippedButCounted) {
  // A doubled carriage return leaves one in the line.
  std::string output = read_data("\r\r\n ,, \r\n\"\",\"a\"\n\n \t\f\nS1,1,2\n,,\r\r\n\"\",\"\"\nS2,x\n;;\n");
  EXPECT_EQ(output, extra_data(6, "2") + not_numbers(1, "x", 9));
  ASSERT_EQ(base.samples.size(), 2u);
  EXPECT_EQ(base.samples[1].name, "S2");
}

TEST_F(CsvData, FileWithoutHeaderOrSamples) {
  for (const char* text : {"", "\n\n", " \t\r\n  \n"}) {
    reset();
    EXPECT_EQ(read_data(text, true), "");
    EXPECT_TRUE(base.raw_variable_names.empty());
    EXPECT_TRUE(base.samples.empty());
  }
  reset();
  EXPECT_EQ(read_data("\"\",\"a\"\n"), "");
  EXPECT_EQ(base.raw_variable_names, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(base.samples.empty());
}

TEST_F(CsvData, SampleNamesAreCutTo63Characters) {
  const std::string long_name(70, 'n');
  read_data("id,a\n\"" + long_name + "\",1\n");
  ASSERT_EQ(base.samples.size(), 1u);
  EXPECT_EQ(base.samples[0].name, long_name.substr(0, 63));
}

TEST_F(CsvData, VerboseEchoesTextsWithoutTheirQuotes) {
  EXPECT_EQ(read_data("\"\",\"a_1\",\"b \"\"x\"\"\"\n\"S \"\"1\"\"\",1.5\n", true),
            "id name is \"\"\n"
            "Cell names from input file d.csv\n"
            "  0: \"a 1\"\n"
            "  1: \"b \"x\"\"\n"
            "S \"1\"\t 1.50\t-999.00\n");
}

TEST_F(CsvMeta, EveryFieldIsAMetaVariableAndEntryZeroNamesTheSamples) {
  read_data("\"\",\"a\"\n\"S1\",1\n\"S 2\",2\n\"S3\",3\n");
  std::string output = read_meta("\"\",\"Lat\",\"Site_name\"\n\"S1\",10.5,\"North, \"\"A\"\"\"\n\"S 2\",-3\n\"s3\",1,2\n");
  EXPECT_EQ(output,
            "Warning: found meta data but no numerical data for sample \"s3\" in m.csv\n"
            "Warning: no meta data found for sample \"S3\" in m.csv\n");
  EXPECT_EQ(base.meta_variable_names, (std::vector<std::string>{"", "Lat", "Site name"}));
  EXPECT_TRUE(base.meta_names_samples);
  EXPECT_EQ(base.samples[0].meta_values, (std::vector<meta_value>{"S1", "10.5", "North, \"A\""}));
  EXPECT_FALSE(base.meta_decimal_comma);
  EXPECT_EQ(base.samples[1].meta_values, (std::vector<meta_value>{"S 2", "-3", std::nullopt}));
  EXPECT_FALSE(base.samples[2].meta_values.has_value());
}

// Meta values are texts: a decimal comma stays as written (read as a figure
// it is the decimal point), NA is the text NA.
TEST_F(CsvMeta, ValuesAreTheFieldsTexts) {
  read_data("id;a\nS1;1\nS2;2\n");
  std::string output = read_meta("\"\";\"Salinity\";\"Note\"\n\"S1\";33,7;NA;\"x;y\";z\n\"S2\";;\n", true);
  EXPECT_EQ(output,
            "Meta names from input file m.csv\n"
            "  0: \"\"\n"
            "  1: \"Salinity\"\n"
            "  2: \"Note\"\n"
            "Warning: extra meta data at end of line 2 in file m.csv: \"x;y;z\"\n"
            "  0\tS1\t33,7\tNA\n"
            "  1\tS2\t\t\n");
  EXPECT_EQ(base.samples[0].meta_values, (std::vector<meta_value>{"S1", "33,7", "NA"}));
  EXPECT_TRUE(base.meta_decimal_comma);
  EXPECT_EQ(base.samples[1].meta_values, (std::vector<meta_value>{"S2", "", ""}));
}

// A spreadsheet's cell may hold a tab; the outputs' columns are tabs.
TEST_F(CsvMeta, TabsInFieldsAreBlanks) {
  EXPECT_EQ(read_data("\"\",\"G\truber\"\n\"M\t1\",1\nM2\t,2\t\n"), "");
  EXPECT_EQ(base.raw_variable_names, (std::vector<std::string>{"G ruber"}));
  ASSERT_EQ(base.samples.size(), 2u);
  EXPECT_EQ(base.samples[0].name, "M 1");
  EXPECT_EQ(base.samples[1].name, "M2 ");
  EXPECT_EQ(base.samples[1].raw_values, (std::vector<double>{2}));
  EXPECT_EQ(read_meta("\"\",\"Site\ttype\"\n\"M\t1\",\"Gulf\tnorth\"\nM2\t,Azores\n"), "");
  EXPECT_EQ(base.meta_variable_names, (std::vector<std::string>{"", "Site type"}));
  EXPECT_EQ(base.samples[0].meta_values, (std::vector<meta_value>{"M 1", "Gulf north"}));
  EXPECT_EQ(base.samples[1].meta_values, (std::vector<meta_value>{"M2 ", "Azores"}));
}

// A spreadsheet's cell of several lines is one quoted field: its line breaks
// are blanks, and the lines after it keep their numbers. A stray quote that
// only a later name's quote would close stays within its line.
TEST_F(CsvData, QuotedFieldsRunOverLineBreaks) {
  const std::string long_rows =
      "Warning: 2 rows of d.csv hold a line break in a quoted field, read as a blank; the first is lines 3 to 6\n";
  EXPECT_EQ(read_data("\"\",\"a\",\"b\"\n\"S1\",1,2\n\"S2\nCore\r\n\nB\",3,4\n\"S3\",5,\"6\n\",7\nS4,x,8\n"),
            extra_data(8, "7") + not_numbers(1, "x", 9) + long_rows);
  ASSERT_EQ(base.samples.size(), 4u);
  EXPECT_EQ(base.samples[1].name, "S2 Core  B");
  EXPECT_EQ(base.samples[1].raw_values, (std::vector<double>{3, 4}));
  EXPECT_EQ(base.samples[2].raw_values, (std::vector<double>{5, 6}));
  EXPECT_EQ(base.samples[3].name, "S4");

  reset();
  EXPECT_EQ(read_data("id,a\n\"S1,1\n\"S2\",2\n\"S3,3\nS4,4\n"), open_quote(2, 2));
  ASSERT_EQ(base.samples.size(), 4u);
  EXPECT_EQ(base.samples[0].name, "S1,1");
  EXPECT_EQ(base.samples[1].name, "S2");
  EXPECT_EQ(base.samples[1].raw_values, (std::vector<double>{2}));
  EXPECT_EQ(base.samples[2].name, "S3,3");
  EXPECT_EQ(base.samples[3].raw_values, (std::vector<double>{4}));
}

// A column title of two lines in one cell makes the header a row of two.
TEST_F(CsvData, AHeaderCellOfSeveralLines) {
  EXPECT_EQ(read_data("\n\"\",\"Depth\r\n(cm)\",\"b\"\r\n\"S1\",1,x\r\n"),
            not_numbers(1, "x", 4) +
                "Warning: 1 rows of d.csv hold a line break in a quoted field, read as a blank; the first is lines 2 "
                "to 3\n");
  EXPECT_EQ(base.raw_variable_names, (std::vector<std::string>{"Depth (cm)", "b"}));
  ASSERT_EQ(base.samples.size(), 1u);
  EXPECT_EQ(base.samples[0].raw_values, (std::vector<double>{1, 0}));
}

TEST_F(CsvMeta, QuotedFieldsRunOverLineBreaks) {
  read_data("id,a\nS1,1\nS2,2\n");
  EXPECT_EQ(read_meta("\"\",\"Note\",\"Lat\"\r\n\"S1\",\"box core,\r\nwashed\",10\r\n\"S2\",\"\",20,x\r\n"),
            "Warning: extra meta data at end of line 4 in file m.csv: \"x\"\n"
            "Warning: 1 rows of m.csv hold a line break in a quoted field, read as a blank; the first is lines 2 to 3\n");
  EXPECT_EQ(base.samples[0].meta_values, (std::vector<meta_value>{"S1", "box core, washed", "10"}));
  EXPECT_EQ(base.samples[1].meta_values, (std::vector<meta_value>{"S2", "", "20"}));

  // A note whose quote none closes takes the rest of its line: the figures
  // after it are lost, which is said.
  EXPECT_EQ(read_meta("\"\",\"Note\",\"Lat\"\n\"S1\",\"box core, 2 cores,10\n\"S2\",\"\",20\n"),
            "Warning: 1 rows of m.csv have a quote that no quote closes, so that its field takes the rest of the "
            "line; the first is line 2\n");
  EXPECT_EQ(base.samples[0].meta_values, (std::vector<meta_value>{"S1", "box core, 2 cores,10", std::nullopt}));
}

// A ; in an unquoted name of a comma file makes ; the separator: every line
// is then one field, which the summary says.
TEST_F(CsvMeta, LinesOfOneFieldUnderAHeaderOfSeveral) {
  read_data("id,a\nV1,1\nV2,2\n");
  read_meta("SampleID,SumSST,Salinity;psu\nV1,27,33.7\nV2,26,35.1\n");
  EXPECT_EQ(base.reading_notes, (std::vector<std::string>{"every line of m.csv is a single field, though its header "
                                                          "holds 2: the lines are not separated by \";\", the "
                                                          "header's separator"}));
  reset();
  read_data("id,a\nV1,1\nV2,2\n");
  read_meta("SampleID,SumSST\nV1,27\nV2\n");
  EXPECT_TRUE(base.reading_notes.empty());
}

TEST_F(CsvMeta, KeysAreCutLikeSampleNamesButEntryZeroIsWhole) {
  const std::string long_name(70, 'L');
  read_data("id,a\n\"" + long_name + "\",1\n");
  EXPECT_EQ(read_meta("Core,X\n\"" + long_name + "\",long\n"), "");
  EXPECT_EQ(base.samples[0].meta_values, (std::vector<meta_value>{long_name, "long"}));
}

TEST_F(CsvMeta, FileWithoutHeaderGivesNoMetaData) {
  read_data("id,a\nS1,1\n");
  EXPECT_EQ(read_meta(" \n\r\n", true), "");
  EXPECT_TRUE(base.meta_variable_names.empty());
  EXPECT_FALSE(base.samples[0].meta_values.has_value());
}

}  // namespace
}  // namespace turvek
