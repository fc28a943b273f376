/*
 * Builds match tables from a fossil and a modern data base and checks both the index pairs and the
 * warnings for variables found on one side only. The sorted name lists are walked together, so
 * warnings for either side come out in name order. An end pair of -1 and -1 closes the table, also
 * when nothing matched.
 */
#include "measures/match_table.h"

#include <gtest/gtest.h>

#include <string>

#include "data_base_builder.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::make_base;
using testing::output_of;

TEST(MatchTable, MergesSortedNamesAndWarnsForTheUnmatched) {
  // Both lists must be sorted for the merge. Capitals sort before small letters, so "PINUS" comes
  // before "Pinus" and does not match it.
  auto fossil = make_base("core.txt", {"A", "C", "Pinus", "Z"}, {});
  auto modern = make_base("modern.txt", {"B", "C", "PINUS", "Pinus"}, {});
  match_table table;
  std::string output = output_of([&] { table = build_match_table(*fossil, *modern); });
  EXPECT_EQ(output,
            "Warning: data from core.txt contains variable \"A\" not found in modern.txt\n"
            "Warning: data from modern.txt contains variable \"B\" not found in core.txt\n"
            "Warning: data from modern.txt contains variable \"PINUS\" not found in core.txt\n"
            // Z is left when the modern names run out: unmatched as well.
            "Warning: data from core.txt contains variable \"Z\" not found in modern.txt\n");
  // Two matches, C and Pinus, plus the end pair.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].fossil_index, 1);
  EXPECT_EQ(table[0].modern_index, 1);
  // Indexes count within each side's own names: Pinus is at 2 in the fossil list and at 3 in the
  // modern one.
  EXPECT_EQ(table[1].fossil_index, 2);
  EXPECT_EQ(table[1].modern_index, 3);
  EXPECT_EQ(table[2].fossil_index, -1);
  EXPECT_EQ(table[2].modern_index, -1);
}

TEST(MatchTable, DisjointNamesGiveOnlyTheEndPair) {
  auto fossil = make_base("f", {"a", "c"}, {});
  auto modern = make_base("m", {"b", "d"}, {});
  match_table table;
  std::string output = output_of([&] { table = build_match_table(*fossil, *modern); });
  // The walk alternates between the sides, a, b, c, d. The last name, d, is left when the fossil
  // names run out and is still reported.
  EXPECT_EQ(output,
            "Warning: data from f contains variable \"a\" not found in m\n"
            "Warning: data from m contains variable \"b\" not found in f\n"
            "Warning: data from f contains variable \"c\" not found in m\n"
            "Warning: data from m contains variable \"d\" not found in f\n");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].fossil_index, -1);
}

}  // namespace
}  // namespace turvek
