#include "analogs/cross_validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include <turvek/turvek.h>

#include "data_base_builder.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::fatal_output_of;
using testing::make_base;
using testing::output_of;

TEST(CrossValidation, GreatCircleDistances) {
  const double degree = earth_radius_km * std::numbers::pi / 180;
  EXPECT_NEAR(great_circle_km(0, 0, 0, 1), degree, 1e-9);
  EXPECT_NEAR(great_circle_km(0, 0, 90, 0), 90 * degree, 1e-9);
  EXPECT_NEAR(great_circle_km(60, 10, 60, 11), degree * std::cos(60 * std::numbers::pi / 180), 1e-3);
  EXPECT_EQ(great_circle_km(45.5, -120, 45.5, -120), 0);
  EXPECT_NEAR(great_circle_km(10, 180, 10, -180), 0, 1e-9);  // the same meridian
  EXPECT_NEAR(great_circle_km(0, 0, 0, 180), 180 * degree, 1e-9);
}

TEST(CrossValidation, CoordinatesThatCount) {
  EXPECT_EQ(coordinate_number(std::string("-45.25"), 90), -45.25);
  EXPECT_EQ(coordinate_number(std::string(" 180 "), 180), 180);
  for (const char* text : {"-999", "90.5", "1e400", "nan", "", "N45"}) {
    EXPECT_FALSE(coordinate_number(std::string(text), 90)) << text;
  }
  EXPECT_FALSE(coordinate_number(std::nullopt, 90));
  EXPECT_EQ(coordinate_number(std::string("-45,25"), 90, true), -45.25);
  EXPECT_FALSE(coordinate_number(std::string("-45,25"), 90));
  EXPECT_FALSE(coordinate_number(std::string("90,5"), 90, true));
}

// Four samples on the equator one degree apart (111.19 km), one taxon
// whose values make the distances plain (manhattan: 0, 1, 3, 6), and a
// climate of 10, 20, 30, 40.
// decimal_comma: the meta file writes 1,5 for 1.5, as R's write.csv2 does.
loaded_run equator_run(std::vector<std::vector<meta_value>> meta, std::vector<std::string> meta_names,
                       bool decimal_comma = false) {
  const std::vector<double> taxon = {0, 1, 3, 6};
  std::vector<testing::sample_entry> samples;
  for (std::size_t i = 0; i < taxon.size(); ++i) samples.push_back({"s" + std::to_string(i), {taxon[i]}, meta[i]});
  data_base_list modern;
  modern.push_back(make_base("modern.txt", {"taxon"}, samples, meta_names));
  modern.back()->meta_decimal_comma = decimal_comma;
  return loaded_run(std::move(modern), {}, *find_measure("manhattan"), {"y"}, 2);
}

loaded_run equator_run() {
  std::vector<std::vector<meta_value>> meta;
  for (int i = 0; i < 4; ++i) meta.push_back({"0", std::to_string(i), std::to_string(10 * (i + 1))});
  return equator_run(meta, {"Lat", "LONG", "y"});
}

std::vector<evaluation_row> evaluated(const loaded_run& run, const std::string& scheme,
                                      std::optional<coordinate_names> coordinates = std::nullopt) {
  modern_settings settings;
  settings.evaluate = true;
  settings.cv = *parse_cross_validation(scheme);
  settings.coordinates = std::move(coordinates);
  work_options work;
  work.pool = &testing::pool_of(2);
  return compare_modern(run, 0.05, settings, work).evaluation;
}

struct expected_row {
  std::size_t k;
  double rmsep, mean_bias;
  std::size_t n;
};

void expect_mean_rows(const std::vector<evaluation_row>& rows, const std::string& scheme,
                      const std::vector<expected_row>& expected) {
  ASSERT_EQ(rows.size(), 2 * expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    EXPECT_EQ(rows[r].cross_validation, scheme);
    EXPECT_EQ(rows[r].k, expected[r].k);
    EXPECT_EQ(rows[r].n, expected[r].n) << scheme << " k " << expected[r].k;
    if (std::isnan(expected[r].rmsep)) {
      EXPECT_TRUE(std::isnan(rows[r].rmsep));
    } else {
      EXPECT_DOUBLE_EQ(rows[r].rmsep, expected[r].rmsep) << scheme << " k " << expected[r].k;
      EXPECT_DOUBLE_EQ(rows[r].mean_bias, expected[r].mean_bias) << scheme << " k " << expected[r].k;
    }
  }
}

TEST(CrossValidation, HBlockLeavesOutTheNeighboursWithinTheDistance) {
  const loaded_run run = equator_run();
  // Leave-one-out, k = 1: s0 from s1 (20, +10), s1 from s0 (10, -10),
  // s2 from s1 (20, -10), s3 from s2 (30, -10). k = 2: s0 from s1 and s2
  // (25), s1 from s0 and s2 (20), s2 from s1 and s0, which ties with s3 at
  // 3 and comes first (15), s3 from s2 and s1 (25).
  const std::vector<expected_row> every_other = {{1, 10, -5, 4},
                                                 {2, std::sqrt((225.0 + 0 + 225 + 225) / 4), -15.0 / 4, 4}};
  expect_mean_rows(evaluated(run, "loo"), "loo", every_other);
  // 150 km leaves out the next station either side: s0 keeps s2 and s3,
  // s1 only s3, s2 only s0, s3 keeps s0 and s1. k = 1: 30, 40, 10, 20
  // (errors 20, 20, -20, -20); k = 2: s0 35 and s3 15 (errors 25, -25), s1
  // and s2 from the one analog each keeps, so that every k is judged on the
  // same four samples.
  const std::vector<expected_row> block_of_150 = {{1, 20, 0, 4}, {2, std::sqrt((625.0 + 400 + 400 + 625) / 4), 0, 4}};
  expect_mean_rows(evaluated(run, "hblock:150"), "hblock:150", block_of_150);
  // A block of exactly the distance between neighbours leaves them out;
  // one a little shorter keeps them.
  char exact[64];
  std::snprintf(exact, sizeof exact, "hblock:%.17g", great_circle_km(0, 0, 0, 1));
  expect_mean_rows(evaluated(run, exact), exact, block_of_150);
  std::snprintf(exact, sizeof exact, "hblock:%.17g", std::nextafter(great_circle_km(0, 0, 0, 1), 0.0));
  expect_mean_rows(evaluated(run, exact), exact, every_other);
  // 0 km leaves out only samples at the same place.
  expect_mean_rows(evaluated(run, "hblock:0"), "hblock:0", every_other);
}

TEST(CrossValidation, SamplesWithoutCoordinatesAreNeitherPredictedNorAnalogs) {
  std::vector<std::vector<meta_value>> meta = {
      {"0", "0", "10"}, {"-999", "1", "20"}, {"0", "2", "30"}, {"0", "181", "40"}};
  const loaded_run run = equator_run(meta, {"latitude", "Longitude", "y"});
  std::vector<evaluation_row> rows;
  const std::string output = output_of([&] { rows = evaluated(run, "hblock:10"); });
  // A longitude past 180 (0 to 360, or the columns swapped) is said apart.
  EXPECT_EQ(output,
            "Warning: 1 modern samples have no coordinates; not used under hblock:10\n"
            "Warning: 1 modern samples have coordinates beyond |latitude| <= 90 and |longitude| <= 180; the first is "
            "\"s3\" at latitude 0, longitude 181; not used under hblock:10\n");
  // s0 and s2 predict each other: 30 for 10, 10 for 30, at k = 2 too.
  expect_mean_rows(rows, "hblock:10", {{1, 20, 0, 2}, {2, 20, 0, 2}});
}

TEST(CrossValidation, CoordinatesWithDecimalCommas) {
  // The equator stations of the plain run, their longitudes written 0,0
  // 1,0 and so on: the same rows, no sample left out.
  std::vector<std::vector<meta_value>> meta;
  for (int i = 0; i < 4; ++i) meta.push_back({"0", std::to_string(i) + ",0", std::to_string(10 * (i + 1))});
  const loaded_run run = equator_run(meta, {"Lat", "LONG", "y"}, true);
  std::vector<evaluation_row> rows;
  EXPECT_EQ(output_of([&] { rows = evaluated(run, "hblock:150"); }), "");
  expect_mean_rows(rows, "hblock:150", {{1, 20, 0, 4}, {2, std::sqrt((625.0 + 400 + 400 + 625) / 4), 0, 4}});
}

TEST(CrossValidation, NamedCoordinatesAndTheirErrors) {
  std::vector<std::vector<meta_value>> meta;
  for (int i = 0; i < 4; ++i) meta.push_back({"0", std::to_string(i), std::to_string(10 * (i + 1))});
  const loaded_run run = equator_run(meta, {"Lat N", "Lon E", "y"});
  expect_mean_rows(evaluated(run, "hblock:150", coordinate_names{"Lat_N", "Lon_E"}), "hblock:150",
                   {{1, 20, 0, 4}, {2, std::sqrt((625.0 + 400 + 400 + 625) / 4), 0, 4}});
  EXPECT_EQ(fatal_output_of([&] { evaluated(run, "hblock:150"); }),
            "Error: no coordinates: name them with --coordinates LAT,LON\n");
  EXPECT_EQ(fatal_output_of([&] { evaluated(run, "hblock:150", coordinate_names{"Lat_N", "lon_E"}); }),
            "Error: no modern meta variable \"lon_E\"\n");
}

TEST(CrossValidation, GroupsLeaveOutTheirWholeSite) {
  // s3 names no lake, by the missing mark or as R writes it.
  for (const char* none : {"-999", "NA", ""}) {
    std::vector<std::vector<meta_value>> meta = {{"A", "10"}, {"A", "20"}, {"B", "30"}, {none, "40"}};
    const loaded_run run = equator_run(meta, {"Lake", "y"});
    std::vector<evaluation_row> rows;
    const std::string output = output_of([&] { rows = evaluated(run, "group:Lake"); });
    EXPECT_EQ(output, "Warning: 1 modern samples have no value of Lake; not used under group:Lake\n") << none;
    // s0 and s1 only from s2 (30), at k = 2 too; s2 from s1 (d 2, 20), then
    // s0 (d 3, 10).
    expect_mean_rows(rows, "group:Lake",
                     {{1, std::sqrt((400.0 + 100 + 100) / 3), (20.0 + 10 - 10) / 3, 3},
                      {2, std::sqrt((400.0 + 100 + 225) / 3), (20.0 + 10 - 15) / 3, 3}});
  }
  std::vector<std::vector<meta_value>> meta = {{"A", "10"}, {"A", "20"}, {"B", "30"}, {"-999", "40"}};
  const loaded_run run = equator_run(meta, {"Lake", "y"});
  EXPECT_EQ(fatal_output_of([&] { evaluated(run, "group:Site"); }), "Error: no modern meta variable \"Site\"\n");
}

}  // namespace
}  // namespace turvek
