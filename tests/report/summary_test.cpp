/*
 * Checks the settings printout of print_summary against complete expected texts. The first test
 * gets its settings from parse_run_description, so it also depends on how that parser maps blocks
 * to data bases; the second uses a default run_settings. Each comparison covers the whole output,
 * blank lines and column alignment included.
 */
#include "report/summary.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace turvek {
namespace {

// Entries left out of a block are printed as empty quotes, not skipped: f1.txt has no format and
// the second sample block has no data file. Data bases are numbered from 1 within their own kind.
TEST(Summary, LayoutWithTwoFossilDataBases) {
  const run_settings settings = parse_run_description(
      "basis { data m.txt : tab transform m.rules meta mm.txt : tab }\n"
      "sample { data f1.txt } sample { meta f2_meta.txt : napd }\n"
      "distance manh report { name out.txt : tsv closest 3 meta Water_Depth meta SST }",
      "run.txt");
  EXPECT_EQ(testing::output_of([&] { print_summary(settings); }),
            "\n"
            "TURVEK 1.5 20-Apr-2005\n"
            "\n"
            "Modern data base 1:\n"
            "  raw data filespec:  \"m.txt\"\n"
            "           format:    \"tab\"\n"
            "  transform filespec: \"m.rules\"\n"
            "  meta data filespec: \"mm.txt\"\n"
            "            format:   \"tab\"\n"
            "\n"
            "Fossil data base 1:\n"
            "  raw data filespec:  \"f1.txt\"\n"
            "           format:    \"\"\n"
            "  transform filespec: \"\"\n"
            "  meta data filespec: \"\"\n"
            "            format:   \"\"\n"
            "Fossil data base 2:\n"
            "  raw data filespec:  \"\"\n"
            "           format:    \"\"\n"
            "  transform filespec: \"\"\n"
            "  meta data filespec: \"f2_meta.txt\"\n"
            "            format:   \"napd\"\n"
            "\n"
            "Distance measure: \"manh\"\n"
            "\n"
            "Output\n"
            "  filespec: \"out.txt\"\n"
            "  format:   \"tsv\"\n"
            "  closest 3\n"
            "  meta data variables to report:\n"
            "    \"Water Depth\"\n"
            "    \"SST\"\n");
}

TEST(Summary, NoDataBasesAndNoReportNames) {
  run_settings settings;
  // Without data bases the blank lines around their sections stay, hence three in a row after the
  // title. The heading for meta data variables goes away when none are asked for.
  EXPECT_EQ(testing::output_of([&] { print_summary(settings); }),
            "\nTURVEK 1.5 20-Apr-2005\n\n\n\nDistance measure: \"squared_chord\"\n\nOutput\n"
            "  filespec: \"\"\n  format:   \"\"\n  closest 1\n");
}

}  // namespace
}  // namespace turvek
