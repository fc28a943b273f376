/*
 * Checks, on literal values alone, how meta text becomes a number or nothing, how a distance or
 * similarity becomes an analog's weight, and how a figure is written as text.
 */
#include "analogs/figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace turvek {
namespace {

TEST(MetaNumber, TheMissingMarkIsNoFigure) {
  EXPECT_EQ(meta_number(meta_value("-999")), std::nullopt);
  // The mark is matched by value with blanks ignored, so -999.000 is missing too, while -999.5
  // below stays a number.
  EXPECT_EQ(meta_number(meta_value(" -999.000 ")), std::nullopt);
  EXPECT_EQ(meta_number(meta_value("-999.5")), -999.5);
  EXPECT_EQ(meta_number(std::nullopt), std::nullopt);
  EXPECT_EQ(meta_number(meta_value("")), std::nullopt);
}

// A meta file that writes decimal commas (CSV after semicolons) gives its
// figures with the comma as the point; elsewhere a comma is text.
TEST(MetaNumber, DecimalCommaWhereTheFileWritesOne) {
  EXPECT_EQ(meta_number(meta_value("26,5")), std::nullopt);
  EXPECT_EQ(meta_number(meta_value("26,5"), true), 26.5);
  EXPECT_EQ(meta_number(meta_value("-0,25"), true), -0.25);
  EXPECT_EQ(meta_number(meta_value("26.5"), true), 26.5);
  EXPECT_EQ(meta_number(meta_value("-999,0"), true), std::nullopt);
  // A point and a comma together give no number, so grouped thousands are not cut short to 1.234.
  EXPECT_EQ(meta_number(meta_value("1.234,5"), true), std::nullopt);
  EXPECT_EQ(meta_number(meta_value("Gulf, north"), true), std::nullopt);
  EXPECT_EQ(meta_number(meta_value("NA"), true), std::nullopt);
}

TEST(AnalogWeight, DistancesAndSimilarities) {
  const double nan_value = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(analog_weight(0, false), 1e6);  // an identical analog
  // A distance weighs 1/d up to a ceiling of 1e6: 1/1e-9 would be 1e9 but gives 1e6, while 1/4
  // gives 0.25.
  EXPECT_EQ(analog_weight(1e-9, false), 1e6);
  EXPECT_EQ(analog_weight(4, false), 0.25);
  EXPECT_EQ(analog_weight(infinity, false), 0);
  EXPECT_EQ(analog_weight(nan_value, false), 0);
  EXPECT_EQ(analog_weight(0.75, true), 0.75);
  EXPECT_EQ(analog_weight(0, true), 0);
  // A similarity is its own weight, floored at 0.
  EXPECT_EQ(analog_weight(-0.5, true), 0);
  EXPECT_EQ(analog_weight(nan_value, true), 0);
}

TEST(FigureFields, SixDecimalsOrEmpty) {
  const double nan_value = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(fixed_six(1.0 / 3), "0.333333");
  // The sign of a nan is dropped; printf-style output may show it as -nan.
  EXPECT_EQ(fixed_six(-nan_value), "nan");
  EXPECT_EQ(figure_field(12), "12.000000");
  EXPECT_EQ(figure_field(nan_value), "");
}

}  // namespace
}  // namespace turvek
