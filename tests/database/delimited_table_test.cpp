// The delimited readers with a dialect other than the tab format's: what a
// dialect decides (separator, splitting, skipped lines, short rows, numbers)
// must come from the dialect and nowhere else.
#include "database/delimited_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/numbers.h"
#include "common/text_input.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::output_of;

// '|' between fields, or ':' when the header holds one; a field in quotes
// may hold the separator, and "" in it stands for one quote.
char bar_or_colon(std::string_view header) { return header.find(':') == std::string_view::npos ? '|' : ':'; }

std::string_view cut_quoted(std::string_view& rest, char separator, bool& last, std::string& scratch) {
  if (!rest.starts_with('"')) {
    std::size_t end = rest.find(separator);
    std::string_view field = rest.substr(0, end);
    last = end == std::string_view::npos;
    rest.remove_prefix(last ? rest.size() : end + 1);
    return field;
  }
  scratch.clear();
  std::size_t at = 1;
  for (; at < rest.size(); ++at) {
    if (rest[at] != '"') {
      scratch += rest[at];
    } else if (at + 1 < rest.size() && rest[at + 1] == '"') {
      scratch += '"';
      ++at;
    } else {
      ++at;
      break;
    }
  }
  last = at >= rest.size();
  rest.remove_prefix(last ? rest.size() : at + 1);
  return scratch;
}

bool blank_line(std::string_view line) { return is_blank(line); }
bool comment_line(std::string_view line) { return line.starts_with('%') || is_blank(line); }

// "NA" is missing; with ':' between fields the decimal mark is a comma.
field_value number_or_na(std::string_view field, char separator) {
  if (field == "NA") return {missing_value, false};
  std::string text(field);
  if (separator == ':')
    for (char& c : text)
      if (c == ',') c = '.';
  const field_number number = convert_field(text);
  return {number.value, !number.decimal};
}

constexpr delimited_dialect quoted_dialect = {
    .separator_of = bar_or_colon,
    .cut_field = cut_quoted,
    .skip_before_header = blank_line,
    .skip_row = comment_line,
    .absent_value = missing_value,
    .number = number_or_na,
    .decimal_comma_after = ':',
};

struct quoted_table : ::testing::Test {
  quoted_table() {
    base.data_path = "d.txt";
    base.meta_path = "m.txt";
  }
  std::string read_data(std::string_view text, bool verbose = false) {
    return output_of([&] { read_delimited_data(quoted_dialect, base, text, verbose); });
  }
  std::string read_meta(std::string_view text, bool verbose = false) {
    return output_of([&] { read_delimited_meta(quoted_dialect, base, text, verbose); });
  }
  data_base base;
};

using QuotedDialect = quoted_table;

TEST_F(QuotedDialect, DataRowsFollowTheDialect) {
  std::string output = read_data(
      "\n"
      "id|\"a|b\"|c_d\n"
      "% a comment row\n"
      "\"S \"\"1\"\"\"|1.5|NA\n"
      "S2|7\n"
      "S3|1|2|\"x|y\"|4\n",
      true);
  EXPECT_EQ(output,
            "id name is \"id\"\n"
            "Cell names from input file d.txt\n"
            "  0: \"a|b\"\n"
            "  1: \"c d\"\n"
            "S \"1\"\t 1.50\t-999.00\n"
            "S2\t 7.00\t-999.00\n"
            // The extra fields are quoted as their texts, joined by the separator.
            "Warning: extra data at end of line 6 in file d.txt: \"x|y|4\"\n"
            "S3\t 1.00\t 2.00\n");
  ASSERT_EQ(base.samples.size(), 3u);
  EXPECT_EQ(base.samples[1].raw_values, (std::vector<double>{7, missing_value}));
  EXPECT_EQ(base.samples[0].owner, &base);
}

TEST_F(QuotedDialect, TheHeaderChoosesTheSeparatorForTheWholeFile) {
  read_data("id:a:b\nS1:2,5:NA\nS2|3:1\n");
  EXPECT_EQ(base.raw_variable_names, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(base.samples.size(), 2u);
  EXPECT_EQ(base.samples[0].raw_values, (std::vector<double>{2.5, missing_value}));
  EXPECT_EQ(base.samples[1].name, "S2|3");
}

TEST_F(QuotedDialect, MetaLinesFollowTheDialect) {
  read_data("id|a\n\"S|1\"|1\nS2|2\n");
  std::string output = read_meta("Core|Site\n% comment\n\"S|1\"|\"North \"\"A\"\"\"|\"x|y\"|z\n", true);
  EXPECT_EQ(output,
            "Meta names from input file m.txt\n"
            "  0: \"Core\"\n"
            "  1: \"Site\"\n"
            "Warning: extra meta data at end of line 3 in file m.txt: \"x|y|z\"\n"
            "  0\tS|1\tNorth \"A\"\n"
            "Warning: no meta data found for sample \"S2\" in m.txt\n");
  EXPECT_EQ(base.samples[0].meta_values, (std::vector<meta_value>{"S|1", "North \"A\""}));
  EXPECT_FALSE(base.meta_decimal_comma);
}

// The separator that writes decimal commas in numbers says so of the meta
// file's figures too; the values stay as written.
TEST_F(QuotedDialect, MetaFiguresWriteTheDialectsDecimalMark) {
  read_data("id:a\nS1:1\n");
  read_meta("Core:SST\nS1:26,5\n");
  EXPECT_TRUE(base.meta_decimal_comma);
  EXPECT_EQ(base.samples[0].meta_values, (std::vector<meta_value>{"S1", "26,5"}));
}

}  // namespace
}  // namespace turvek
