/*
 * Pins down a one-sided comparison that ignores case: zero means the first name is a prefix of the
 * second, otherwise the sign gives the order.
 */
#include "common/name_compare.h"

#include <gtest/gtest.h>

namespace turvek {
namespace {

TEST(NameCompare, MatchesIgnoringCaseAndLeadingParts) {
  EXPECT_EQ(name_compare("", ""), 0);
  EXPECT_EQ(name_compare("dat", "DATA"), 0);
  EXPECT_EQ(name_compare("BASIS", "basis"), 0);
  EXPECT_EQ(name_compare("sq", "squared_chord"), 0);
  EXPECT_EQ(name_compare("Al", "all"), 0);
}

TEST(NameCompare, OrdersLikeTheUpperCasedBytes) {
  EXPECT_LT(name_compare("", "x"), 0);
  EXPECT_GT(name_compare("x", ""), 0);
  EXPECT_GT(name_compare("data", "dat"), 0);  // not symmetric
  EXPECT_GT(name_compare("alls", "all"), 0);
  EXPECT_LT(name_compare("abc", "abd"), 0);
  // The difference of the first unequal upper-cased bytes: 66 - 65 = 1.
  EXPECT_EQ(name_compare("b", "abc"), 'B' - 'A');
}

}  // namespace
}  // namespace turvek
