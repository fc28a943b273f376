/*
 * Builds texts with fixed columns, runs the specmap readers on them and checks the printed tables,
 * warnings and errors as well as the data base. f_card, m_card and temperature_line place their
 * fields through card, and file_of joins the lines. F cards 1, 2 and 3 in a row make one sample of
 * 45 counts; an M card and a temperature line fill its 18 meta slots, the sample being found by
 * the first eight characters of its name. Meta data therefore needs samples first, either from
 * read_data or made directly by base_with_samples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/formats.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::fatal_output_of;
using testing::output_of;

// A card of `width` columns (80 unless told), blank but for each text placed
// from its column (counted from 1) on.
std::string card(std::initializer_list<std::pair<std::size_t, std::string_view>> fields, std::size_t width = 80) {
  std::string line(width, ' ');
  for (auto [column, text] : fields) {
    // Lengthens the line when a text would run past the width. Columns start at 1, as column 0
    // would wrap to a huge position. An empty text just behind the end is fine: column 74 on a
    // card of 73 gives 74 - 1 + 0 = 73, so nothing grows, and replace accepts a position equal to
    // the size.
    if (line.size() < column - 1 + text.size()) line.resize(column - 1 + text.size(), ' ');
    line.replace(column - 1, text.size(), text);
  }
  return line;
}

// Four-column fields from left to right; a shorter text is right-aligned in
// its field.
std::string four_column_fields(const std::vector<std::string_view>& fields) {
  std::string text;
  // "12" becomes two blanks and "12", and an empty text becomes four blanks, a blank field. The
  // min keeps the unsigned subtraction from wrapping for a text longer than four, which is then
  // added whole and shifts the fields after it.
  for (std::string_view field : fields) text += std::string(4 - std::min<std::size_t>(field.size(), 4), ' ') += field;
  return text;
}

// F card `number` of the sample id (columns 1-12), counts from column 13 on.
std::string f_card(std::string_view id, int number, const std::vector<std::string_view>& counts = {}) {
  // Gives one character, so the number must be a single digit. At most fifteen counts fit, since
  // 15 * 4 columns from column 13 on end at column 72, just before the "F".
  std::string digit(1, static_cast<char>('0' + number));
  return card({{1, id}, {13, four_column_fields(counts)}, {73, "F"}, {80, digit}});
}

// M card: columns 1-12, the eleven fields of columns 13-56, "M" in column 73
// and the core type in column 74 (absent on a card of 73 columns).
std::string m_card(std::string_view id, const std::vector<std::string_view>& fields, std::string_view core_type,
                   std::size_t width = 80) {
  return card({{1, id}, {13, four_column_fields(fields)}, {73, "M"}, {74, core_type}}, width);
}

// Twenty columns: the core in 1-8, August in 13-16 and February in 17-20. The meta reader tells
// such a line from an M card by its length.
std::string temperature_line(std::string_view key, std::string_view august, std::string_view february) {
  return card({{1, key}, {13, august}, {17, february}}, 20);
}

// The last line gets a line end too; a test that wants a file without one has to add the text
// itself.
std::string file_of(const std::vector<std::string>& lines, const char* line_end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + line_end;
  return text;
}

// The order is that of the counts on the cards: field f of card c, both from 1, belongs to index
// (c - 1) * 15 + f - 1. Field 2 of card 2 is index 16, and field 15 of card 3 is index 44,
// "Other".
const std::vector<std::string> taxon_names = {
    "O. universa",
    "G. conglobatus",
    "G. ruber (pink)",
    "G. ruber (white)",
    "G. ruber (total)",
    "G. tenellus",
    "G. sacculifer (no sac)",
    "G. sacculifer (with sac)",
    "G. sacculifer (total)",
    "S. dehiscens",
    "G. adamsi",
    "G. aequilateralis",
    "G. calida",
    "G. bulloides",
    "G. falconesis",
    "G. digitata",
    "G. rubescens",
    "G. humilis",
    "G. quinqueloba",
    "G. pachyderma (L)",
    "G. pachyderma (R)",
    "G. dutertrei",
    "G. conglomerata",
    "G. hexagona",
    "P. obliquiloculata",
    "G. inflata",
    "G. truncatulinoides (L)",
    "G. truncatulinoides (R)",
    "G. crassaformis",
    "P-D intergrade",
    "G. hirsuta",
    "G. scitula",
    "G. anfracta",
    "G. menardii",
    "G. tumida",
    "G. m. flexuosa",
    "G. menardii complex (total)",
    "C. nitida",
    "G. glutinata",
    "G. iota",
    "G. bradyi",
    "G. pumilio",
    "H. pelagica",
    "H. digitata",
    "Other",
};

// The slots come from different places: 0-2 from the first eight columns of the M card, 3-13 from
// its eleven four-column fields, 14 from column 74, 15 from the name of the sample, and 16 and 17
// from the temperature line.
const std::vector<std::string> meta_names = {
    "Ship code",       "Cruise Number",     "Core Number",       "Latitude degrees", "Latitude minutes",
    "Latitude tenths", "Longitude degrees", "Longitude minutes", "Longitude tenths", "Marsden-10",
    "Marsden-1",       "Water Depth",       "Core Length",       "Ocean Area",       "Core Type",
    "Depth in Core",   "SST August",        "SST February",
};

std::string header_of(const std::vector<std::string>& names) {
  std::string line;
  for (const std::string& name : names) line += (line.empty() ? "" : "\t") + name;
  return line + "\n";
}

// "\t0" n times: the tail of a table row of zero counts.
std::string zeros(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "\t0";
  return text;
}

data_base base_named(const std::string& data_path = "raw.dat", const std::string& meta_path = "meta.dat") {
  data_base base;
  base.data_path = data_path;
  base.meta_path = meta_path;
  return base;
}

// A data base whose samples another format's reader made.
data_base base_with_samples(const std::vector<std::string>& names) {
  // Only the names are set, which is all the meta reader needs to match its lines, so these tests
  // do not depend on the F card reader.
  data_base base = base_named();
  for (const std::string& name : names) base.samples.emplace_back().name = name;
  return base;
}

std::string read_data(data_base& base, const std::string& text, bool verbose = false) {
  return output_of([&] { read_specmap_data(base, text, verbose); });
}

std::string read_meta(data_base& base, const std::string& text, bool verbose = false) {
  return output_of([&] { read_specmap_meta(base, text, verbose); });
}

// A null pointer makes an unset slot, which differs from "", a slot that was read and found empty.
// The tables print both as an empty field, so only this comparison tells them apart.
std::vector<meta_value> all_slots(std::initializer_list<const char*> values) {
  std::vector<meta_value> slots;
  for (const char* value : values) slots.push_back(value == nullptr ? meta_value() : meta_value(value));
  return slots;
}

// Eight characters for the core, then four for the depth: "V1212200" and "  10". Meta lines are
// matched by the first part alone.
const std::string first_id = "V1212200  10";
const std::string second_id = "RC1101200005";

// Each text is already four wide, because the meta slots keep the blanks: the expected value is "
// 42" and not "42".
const std::vector<std::string_view> first_position = {"  42", "  30", "   5", " -30", "  15", "   0",
                                                      " 153", "  42", "3200", " 850", "   1"};
const std::vector<std::string_view> second_position = {"  10", "   2", "   0", "-120", "  45", "   9",
                                                       "  36", "   7", "4100", "1230", "   4"};

// One file with every kind of line: a title, M cards, a temperature line,
// two triples of F cards with a blank line between them.
std::vector<std::string> complete_file() {
  // The XXXX in columns 9-12 of the first M card must not appear anywhere in the results: the
  // depth "  10" comes from the sample name. The two triples leave most fields blank, which count
  // as 0.
  return {
      "North Atlantic core tops",
      m_card("V1212200XXXX", first_position, "P"),
      temperature_line("V1212200", "27.1", "24.3"),
      f_card(first_id, 1, {"12", "-999", "3"}),
      f_card(first_id, 2, {"", "7"}),
      f_card(first_id, 3, {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "1"}),
      "",
      m_card("RC110120    ", second_position, "G"),
      f_card(second_id, 1),
      f_card(second_id, 2),
      f_card(second_id, 3, {"40"}),
  };
}

TEST(SpecmapFormat, BuiltInNamesAreExact) {
  // An empty text is enough, since the names are built in and not read from the file.
  data_base base = base_named();
  read_data(base, "");
  read_meta(base, "");
  EXPECT_EQ(base.raw_variable_names, taxon_names);
  EXPECT_EQ(base.meta_variable_names, meta_names);
}

TEST(SpecmapFormat, CompleteFileServesAsRawAndMetaDataFile) {
  const std::string text = file_of(complete_file());
  data_base base = base_named("cores.dat", "cores.dat");

  // Thirteen zeros follow the 3 because the 7 is in field 2 of card 2: indices 3 to 15 are blank.
  // Then 27 zeros fill indices 17 to 43 before the last count at 44. For the second core, 30 zeros
  // stand for two blank cards.
  EXPECT_EQ(read_data(base, text), "Raw data from file cores.dat\n" + header_of(taxon_names) + first_id +
                                       "\t12\t-999\t3" + zeros(13) + "\t7" + zeros(27) + "\t1\n" + second_id +
                                       zeros(30) + "\t40" + zeros(14) + "\n");
  ASSERT_EQ(base.sample_count(), 2);
  EXPECT_EQ(base.samples[0].name, first_id);
  EXPECT_EQ(base.samples[0].raw_values.size(), 45u);
  EXPECT_EQ(base.samples[0].raw_values[1], missing_value);
  EXPECT_EQ(base.samples[0].raw_values[44], 1);
  EXPECT_EQ(base.samples[1].raw_values[30], 40);
  EXPECT_EQ(base.samples[1].owner, &base);
  // Reading the counts leaves the meta values unset, although the same text holds M cards; they
  // are filled by read_meta below.
  EXPECT_FALSE(base.samples[1].meta_values);

  // The title line reads as a temperature line of a core that is not there;
  // the second core has no temperature line.
  EXPECT_EQ(read_meta(base, text),
            "Warning: found temperature data but no numerical data for sample \"North At\" in cores.dat\n"
            "Meta data from cores.dat\n" +
                header_of(meta_names) +
                "V1\t212\t200\t  42\t  30\t   5\t -30\t  15\t   0\t 153\t  42\t3200\t 850\t   1\tP\t  10\t27.1\t24.3\n"
                "RC\t110\t120\t  10\t   2\t   0\t-120\t  45\t   9\t  36\t   7\t4100\t1230\t   4\tG\t0005\t\t\n");
  EXPECT_EQ(base.samples[0].meta_values,
            all_slots({"V1", "212", "200", "  42", "  30", "   5", " -30", "  15", "   0", " 153", "  42", "3200",
                       " 850", "   1", "P", "  10", "27.1", "24.3"}));
  ASSERT_TRUE(base.samples[1].meta_values);
  // Unset and not "", since no temperature line names this core. In the table above, these two
  // slots are the empty fields at the end of the row.
  EXPECT_FALSE((*base.samples[1].meta_values)[16]);
  EXPECT_FALSE((*base.samples[1].meta_values)[17]);
}

TEST(SpecmapFormat, CarriageReturnLineEndsReadAlike) {
  // Both bases have the same paths, so that the outputs can differ only through the line ends. A
  // carriage return left in a line would count as one more column, and the length helps decide
  // what a line is.
  data_base plain = base_named("cores.dat", "cores.dat");
  data_base crlf = base_named("cores.dat", "cores.dat");
  std::string plain_output = read_data(plain, file_of(complete_file())) + read_meta(plain, file_of(complete_file()));
  std::string crlf_output =
      read_data(crlf, file_of(complete_file(), "\r\n")) + read_meta(crlf, file_of(complete_file(), "\r\n"));
  EXPECT_EQ(crlf_output, plain_output);
}

TEST(SpecmapFormat, VerboseEchoesTheNamesBeforeEachTable) {
  data_base base = base_named();
  std::string data_output = read_data(base, "", true);
  EXPECT_TRUE(
      data_output.starts_with("Cell names from input file raw.dat\n  0: \"O. universa\"\n"
                              "  1: \"G. conglobatus\"\n"));
  // Joins the last name to the title of the table in one search, so that nothing may be printed
  // between them.
  EXPECT_NE(data_output.find("  44: \"Other\"\nRaw data from file raw.dat\n"), std::string::npos);

  std::string meta_output = read_meta(base, "", true);
  EXPECT_TRUE(meta_output.starts_with("Meta names from input file meta.dat\n  0: \"Ship code\"\n"));
  EXPECT_TRUE(meta_output.ends_with("  17: \"SST February\"\nMeta data from meta.dat\n" + header_of(meta_names)));
}

TEST(SpecmapFormat, CountFields) {
  struct field_case {
    std::string_view field;
    double value;
  };
  // Only the digits of a field count: the point in "12.5" and the blank in " 1 2" are dropped,
  // giving 125 and 12, and a minus sign is ignored, giving 998 for "-998". The exact field "-999"
  // is the one exception and means a missing value.
  const std::vector<field_case> cases = {
      {"-999", missing_value},
      {" -99", 99},
      {"12.5", 125},
      {"    ", 0},
      {" 1 2", 12},
      {"  12", 12},
      {"0012", 12},
      {"12  ", 12},
      {"-998", 998},
      {"9999", 9999},
  };
  std::vector<std::string_view> fields;
  for (const field_case& c : cases) fields.push_back(c.field);
  data_base base = base_named();
  // The ten fields fit on card 1, in the order of the cases, so field i is count i. The blank
  // cards 2 and 3 are needed because a sample takes all three.
  read_data(base, file_of({f_card(first_id, 1, fields), f_card(first_id, 2), f_card(first_id, 3)}));
  ASSERT_EQ(base.sample_count(), 1);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(base.samples[0].raw_values[i], cases[i].value) << "field \"" << cases[i].field << "\"";
}

TEST(SpecmapFormat, ScanningPassesOverLinesThatAreNoCardOne) {
  // 79 columns has no column 80; the others are stray cards and meta lines.
  data_base base = base_named();
  // Between samples, lines that are not card 1 are skipped without a message. The same lines right
  // after a card 1 end the run, as the next test shows.
  std::string output = read_data(base, file_of({card({{1, first_id}, {73, "F"}}, 79), f_card(first_id, 2),
                                                m_card(first_id, first_position, "P"), "V1212200    27.124.3", ""}));
  EXPECT_EQ(base.sample_count(), 0);
  EXPECT_EQ(base.raw_variable_count(), 45);
  EXPECT_EQ(output, "Raw data from file raw.dat\n" + header_of(taxon_names));
}

TEST(SpecmapFormat, CardChecksEndTheRun) {
  // Differs from first_id only in the depth, so the cards of one sample must agree in all twelve
  // columns and not just in the core.
  const std::string other_id = "V1212200  20";
  const std::string too_short = first_id + "  12";
  // The id and the card number are right and only the letter in column 73 is wrong, so no other
  // check can be the cause of the error.
  const std::string no_f = card({{1, first_id}, {73, "M"}, {80, "2"}});
  const std::string temperatures = temperature_line("V1212200", "27.1", "24.3");
  struct check_case {
    const char* title;
    std::vector<std::string> lines;
    std::string message;
  };
  // Three checks are told apart by their messages: a line too short for column 73 or without "F"
  // there is unexpected data, a wrong or absent number in column 80 is out of order, and another
  // id is the wrong core. Lines count from 1 and include titles and blank lines. In the last
  // wrong-core case the id of card 3 is that of the sample before, which does not help: it must
  // match the card 1 of its own triple.
  const std::vector<check_case> cases = {
      {"card 2 shorter than 73 columns",
       {"title", f_card(first_id, 1), too_short},
       "Error: unexpected data in line 3 of file raw.dat: \"" + too_short + "\""},
      {"card 2 without F",
       {f_card(first_id, 1), no_f},
       "Error: unexpected data in line 2 of file raw.dat: \"" + no_f + "\""},
      {"temperature line after card 1",
       {f_card(first_id, 1), temperatures},
       "Error: unexpected data in line 2 of file raw.dat: \"" + temperatures + "\""},
      {"card 2 of 79 columns",
       {f_card(first_id, 1), card({{1, first_id}, {73, "F"}}, 79)},
       "Error: card out of order at line 2 of file raw.dat"},
      {"card 3 after card 1",
       {f_card(first_id, 1), f_card(first_id, 3)},
       "Error: card out of order at line 2 of file raw.dat"},
      {"card 2 twice",
       {f_card(first_id, 1), f_card(first_id, 2), f_card(first_id, 2)},
       "Error: card out of order at line 3 of file raw.dat"},
      {"card 2 of another sample",
       {f_card(first_id, 1), f_card(other_id, 2)},
       "Error: data card 2 refers to wrong core at line 2 of file raw.dat"},
      {"card 3 of another sample",
       {f_card(other_id, 1), f_card(other_id, 2), f_card(other_id, 3), f_card(first_id, 1), f_card(first_id, 2),
        f_card(other_id, 3)},
       "Error: data card 3 refers to wrong core at line 6 of file raw.dat"},
      {"end of file after card 1",
       {"title", "", f_card(first_id, 1)},
       "Error: unexpected end of file at line 3 in raw.dat"},
      {"end of file after card 2",
       {f_card(first_id, 1), f_card(first_id, 2)},
       "Error: unexpected end of file at line 2 in raw.dat"},
  };
  for (const check_case& c : cases) {
    // A fresh base for each case, so that no samples are carried over from the one before.
    data_base base = base_named();
    EXPECT_EQ(fatal_output_of([&] { read_specmap_data(base, file_of(c.lines), false); }), c.message + "\n") << c.title;
  }
}

TEST(SpecmapFormat, EndOfFileWithoutLastNewlineCountsTheLastLine) {
  data_base base = base_named();
  EXPECT_EQ(fatal_output_of([&] { read_specmap_data(base, "title\n" + f_card(first_id, 1), false); }),
            "Error: unexpected end of file at line 2 in raw.dat\n");
}

TEST(SpecmapFormat, MetaDataGoesToTheFirstSampleOfACore) {
  data_base base = base_named();
  // Two samples of one core at depths 10 and 20, so both names match the meta lines by their first
  // eight characters.
  read_data(base, file_of({f_card(first_id, 1), f_card(first_id, 2), f_card(first_id, 3), f_card("V1212200  20", 1),
                           f_card("V1212200  20", 2), f_card("V1212200  20", 3)}));
  std::string output =
      read_meta(base, file_of({m_card("V1212200", first_position, "P"), temperature_line("V1212200", "27.1", "24.3")}));
  ASSERT_TRUE(base.samples[0].meta_values);
  EXPECT_EQ((*base.samples[0].meta_values)[15], "  10");
  EXPECT_EQ((*base.samples[0].meta_values)[16], "27.1");
  // The second sample stays without meta values, and no warning is printed for it.
  EXPECT_FALSE(base.samples[1].meta_values);
  EXPECT_EQ(output.find("Warning"), std::string::npos);
}

TEST(SpecmapFormat, LinesOfTheMetaFileByLength) {
  data_base base = base_with_samples({"V1212200  10"});
  // One column is too short to read; 72 columns is neither an M card nor a
  // temperature line, whatever it holds; an F card is passed over.
  std::string output =
      read_meta(base, file_of({"V", card({{1, "V1212200"}, {13, "27.1"}, {72, "M"}}, 72), f_card(first_id, 1), "xy"}));
  // The line of 72 columns names this very core and has 27.1 in the August columns, so reading it
  // as a temperature line would have set the values. Two columns are already enough for one: "xy"
  // gets the warning, while "V" passes silently.
  EXPECT_FALSE(base.samples[0].meta_values);
  EXPECT_EQ(output,
            "Warning: found temperature data but no numerical data for sample \"xy\" in meta.dat\n"
            "Meta data from meta.dat\n" +
                header_of(meta_names));
}

TEST(SpecmapFormat, MetaCardOfExactly73ColumnsHasAnEmptyCoreType) {
  data_base base = base_with_samples({"V1212200  10"});
  // 73 is the shortest length that has the "M" in its column, so the card is read although column
  // 74 does not exist.
  read_meta(base, file_of({m_card("V1212200", first_position, "", 73)}));
  ASSERT_TRUE(base.samples[0].meta_values);
  EXPECT_EQ((*base.samples[0].meta_values)[13], "   1");
  // An empty text and not an unset slot: the card was read, but had nothing there.
  EXPECT_EQ((*base.samples[0].meta_values)[14], "");
}

TEST(SpecmapFormat, MetaCardWithoutSampleWarns) {
  // The only sample is of another core, so the card is dropped with a warning that names the core
  // from its columns 1-8, and the table has a header but no rows.
  data_base base = base_with_samples({"V1212200  10"});
  std::string output = read_meta(base, file_of({m_card("RC110120", second_position, "G")}));
  EXPECT_FALSE(base.samples[0].meta_values);
  EXPECT_EQ(output,
            "Warning: found meta data but no numerical data for sample \"RC110120\" in meta.dat\n"
            "Meta data from meta.dat\n" +
                header_of(meta_names));
}

TEST(SpecmapFormat, DepthInCoreFromNamesOfAnyLength) {
  struct depth_case {
    std::string name;
    std::string depth;
  };
  // The depth is at most four characters from the ninth on, blanks included. A name of eight gives
  // "", " 7" stays two characters long, and "001234" is cut to "0012".
  const std::vector<depth_case> cases = {
      {"V1212200", ""}, {"V1212200 7", " 7"}, {"V1212200  10", "  10"}, {"V1212200001234", "0012"}};
  for (const depth_case& c : cases) {
    data_base base = base_with_samples({c.name});
    read_meta(base, file_of({m_card("V1212200", first_position, "P")}));
    ASSERT_TRUE(base.samples[0].meta_values) << c.name;
    EXPECT_EQ((*base.samples[0].meta_values)[15], c.depth) << c.name;
  }
}

TEST(SpecmapFormat, TemperatureLinesAndMetaCardsInAnyOrder) {
  const std::string m = m_card("V1212200", first_position, "P");
  const std::string warm = temperature_line("V1212200", "27.1", "24.3");
  const std::string cold = temperature_line("V1212200", " 8.5", " 2.0");
  const char* const none = nullptr;
  struct order_case {
    const char* title;
    std::vector<std::string> lines;
    std::vector<meta_value> slots;
  };
  // A temperature line sets only slots 16 and 17. An M card keeps them if it is the first for the
  // sample, but a later one starts again with both unset. In the last case the line has 14
  // columns: August gets the "27" of columns 13-14, and February, which would start at column 17,
  // becomes "" and not unset.
  const std::vector<order_case> cases = {
      {"temperatures without M card",
       {warm},
       all_slots({none, none, none, none, none, none, none, none, none, none, none, none, none, none, none, none,
                  "27.1", "24.3"})},
      {"a second temperature line replaces the first",
       {m, warm, cold},
       all_slots({"V1", "212", "200", "  42", "  30", "   5", " -30", "  15", "   0", " 153", "  42", "3200", " 850",
                  "   1", "P", "  10", " 8.5", " 2.0"})},
      {"temperatures before the first M card are kept",
       {warm, m},
       all_slots({"V1", "212", "200", "  42", "  30", "   5", " -30", "  15", "   0", " 153", "  42", "3200", " 850",
                  "   1", "P", "  10", "27.1", "24.3"})},
      {"a later M card replaces everything",
       {m, warm, m},
       all_slots({"V1", "212", "200", "  42", "  30", "   5", " -30", "  15", "   0", " 153", "  42", "3200", " 850",
                  "   1", "P", "  10", none, none})},
      {"fields cut short where the line ends",
       {"V1212200    27"},
       all_slots(
           {none, none, none, none, none, none, none, none, none, none, none, none, none, none, none, none, "27", ""})},
  };
  for (const order_case& c : cases) {
    data_base base = base_with_samples({"V1212200  10"});
    // The lines are all of the core that the sample belongs to, so a warning would mean that the
    // match failed.
    EXPECT_EQ(read_meta(base, file_of(c.lines)).find("Warning"), std::string::npos) << c.title;
    EXPECT_EQ(base.samples[0].meta_values, c.slots) << c.title;
  }
}

TEST(SpecmapFormat, MetaTablePrintsEmptySlotsAsEmptyFields) {
  data_base base = base_with_samples({"V1212200  10", "RC1101200005"});
  // Sixteen unset slots, each followed by a tab, come before the August value. The first sample
  // has no meta values at all and gets no row, not even an empty one.
  EXPECT_EQ(read_meta(base, file_of({temperature_line("RC110120", "27.1", "24.3")})),
            "Meta data from meta.dat\n" + header_of(meta_names) + std::string(16, '\t') + "27.1\t24.3\n");
}

}  // namespace
}  // namespace turvek
