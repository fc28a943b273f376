/*
 * Checks the text report byte for byte: header, one block of ranked rows per fossil sample, blank
 * lines between blocks, meta columns, and what happens to the output file. Rankings are written by
 * hand, so each expected text follows from the settings and the ranking alone. The fixture holds
 * the settings, the file path and the output name; a test changes these first, then calls run,
 * which builds the loaded run, feeds the writer and captures what is printed, and last compares
 * the file's contents.
 */
#include "report/report.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "data_base_builder.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::fatal_output_of;
using testing::make_base;
using testing::output_of;

// A report file of its own for each test, removed afterwards.
class ReportFile : public ::testing::Test {
 protected:
  // The file is named after the running test, so tests do not share one, and a leftover from an
  // aborted run is removed first.
  void SetUp() override {
    path_ = std::filesystem::path(::testing::TempDir()) /
            (std::string("report_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    std::filesystem::remove(path_);
    output_name_ = path_.string();
    settings_.modern_bases.push_back(make_base("modern.txt", {}, {{"m1", {}}, {"m2", {}}, {"m3", {}}}));
    settings_.fossil_bases.push_back(make_base("core.txt", {}, {{"c1", {}}, {"c2", {}}, {"c3", {}}}));
  }
  void TearDown() override { std::filesystem::remove(path_); }

  // Binary mode keeps line endings as they were written, so the comparison is of exact bytes.
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Writes one block per fossil sample with the same ranking.
  std::string run(const std::vector<comparison>& ranked, std::size_t fossils) {
    // Built from settings_ on every call, so changes to the settings count only if made before
    // run.
    const loaded_run run = settings_.run(manhattan);
    return output_of([&] {
      report_writer report(run, output_name_);
      for (std::size_t i = 0; i < fossils; ++i) report.take(run.fossil_bases()[0]->samples[i], ranked);
      report.finish();
      report.commit();
    });
  }

  // The ranking's name of modern sample i.
  static std::int32_t m(std::int32_t i) { return i; }

  std::filesystem::path path_;
  // Kept apart from path_, so that a test can send the report elsewhere while TearDown still
  // removes the test's own file.
  std::string output_name_;
  testing::run_setup settings_;
};

TEST_F(ReportFile, HeaderBlocksAndDistances) {
  settings_.closest = 2;
  // Modern sample index 2 is m3, and 1/3 is written as 0.333333. The third entry, with distance
  // 99, must not appear because closest is 2.
  std::vector<comparison> ranked = {{m(2), 1.0 / 3.0}, {m(0), 12}, {m(1), 99}};
  EXPECT_EQ(run(ranked, 2), "");
  EXPECT_EQ(contents(),
            "Sample ID\tRank\tAnalog ID\tDistance\n"
            "c1\t0\tm3\t0.333333\n"
            "c1\t1\tm1\t12.000000\n"
            "\n"
            "c2\t0\tm3\t0.333333\n"
            "c2\t1\tm1\t12.000000\n");
}

TEST_F(ReportFile, SpecialDistances) {
  settings_.closest = 4;
  const double nan_value = std::numeric_limits<double>::quiet_NaN();
  // copysign sets the sign bit of the third distance, which must still be written as nan, without
  // a minus.
  std::vector<comparison> ranked = {
      {m(0), -0.5}, {m(1), 1e20}, {m(2), std::copysign(nan_value, -1.0)}, {m(0), nan_value}};
  run(ranked, 1);
  EXPECT_EQ(contents(),
            "Sample ID\tRank\tAnalog ID\tDistance\n"
            "c1\t0\tm1\t-0.500000\n"
            "c1\t1\tm2\t100000000000000000000.000000\n"
            "c1\t2\tm3\tnan\n"
            "c1\t3\tm1\tnan\n");
}

// The distance column is written as printf's "%.6lf" writes it, for any
// double: halfway cases, -0, infinities, the largest and the subnormal.
TEST_F(ReportFile, DistancesAsPrintfWritesThem) {
  std::vector<double> values = {-0.0, 0.0000005, 0.0000015, 0.0000025, -0.0000005, 2.5, 1e-320, 1e300,
                                std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  std::uint64_t bits = 0x9e3779b97f4a7c15ULL;
  for (int i = 0; i < 3000; ++i) {
    bits = bits * 6364136223846793005ULL + 1442695040888963407ULL;
    double value = std::bit_cast<double>(bits);
    // Even rounds keep the raw bit pattern, mostly huge or tiny numbers. Odd rounds replace the
    // binary exponent by i % 40 - 20, from -19 to 19, so that magnitudes from about 0.000002 to
    // 1048576 exercise the rounding of the sixth decimal.
    if (!std::isnan(value)) values.push_back(i % 2 == 0 ? value : std::ldexp(value, -std::ilogb(value) + i % 40 - 20));
  }
  std::vector<comparison> ranked;
  std::string expected = "Sample ID\tRank\tAnalog ID\tDistance\n";
  // The largest double takes 309 digits, a sign, a point and 6 decimals, 317 characters; with the
  // names, rank, tabs and newline a row stays under 400.
  char text[400];
  for (std::size_t r = 0; r < values.size(); ++r) {
    ranked.push_back({m(0), values[r]});
    std::snprintf(text, sizeof text, "c1\t%zu\tm1\t%.6lf\n", r, values[r]);
    expected += text;
  }
  settings_.closest = static_cast<int>(values.size());
  run(ranked, 1);
  EXPECT_EQ(contents(), expected);
}

TEST_F(ReportFile, ClosestZeroOrLessWritesEmptyBlocks) {
  for (int closest : {0, -3}) {
    settings_.closest = closest;
    run({{m(0), 1}}, 3);
    // The first newline ends the header; the other two separate the three empty blocks.
    EXPECT_EQ(contents(), "Sample ID\tRank\tAnalog ID\tDistance\n\n\n") << closest;
  }
}

TEST_F(ReportFile, RowsStopAtTheEndOfTheRanking) {
  settings_.closest = 5;
  run({{m(1), 2}}, 2);
  EXPECT_EQ(contents(), "Sample ID\tRank\tAnalog ID\tDistance\nc1\t0\tm2\t2.000000\n\nc2\t0\tm2\t2.000000\n");
}

TEST_F(ReportFile, MetaValuesByNameInEachModernDataBase) {
  settings_.closest = 5;
  // The last name differs from the first only in case, and its column must stay empty.
  settings_.report_meta_names = {"Lat", "Water Depth", "Lon", "lat"};
  settings_.modern_bases.clear();
  settings_.modern_bases.push_back(make_base("a.txt", {},
                         {{"a1", {}, std::vector<meta_value>{"a1", "10.5", "-20", "3000"}},
                          {"a2", {}, std::vector<meta_value>{"a2", "11"}},  // line ended early
                          {"a3", {}}},                                      // no meta line
                         {"Station", "Lat", "Lon", "Water Depth"}));
  // Of two columns with the same name the first counts: b1 shows 700, not x.
  settings_.modern_bases.push_back(make_base("b.txt", {}, {{"b1", {}, std::vector<meta_value>{"b1", "700", "x", "y"}}},
                                             {"Station", "Water Depth", "Water Depth", "Lon"}));
  // a1, a2, a3, then b1 in the run's order.
  std::vector<comparison> ranked = {{0, 1}, {3, 2}, {1, 3}, {2, 4}};
  run(ranked, 1);
  EXPECT_EQ(contents(),
            "Sample ID\tRank\tAnalog ID\tDistance\tLat\tWater Depth\tLon\tlat\n"
            "c1\t0\ta1\t1.000000\t10.5\t3000\t-20\t\n"
            "c1\t1\tb1\t2.000000\t\t700\ty\t\n"
            "c1\t2\ta2\t3.000000\t11\t\t\t\n"
            "c1\t3\ta3\t4.000000\t\t\t\t\n");
}

TEST_F(ReportFile, NoBlockLeavesAnExistingFileAlone) {
  std::ofstream(path_) << "earlier results\n";
  EXPECT_EQ(run({}, 0), "");
  EXPECT_EQ(contents(), "earlier results\n");
}

TEST_F(ReportFile, AnExistingFileIsEmptiedAtTheFirstBlock) {
  // The old text is longer than the header, so a file overwritten without being emptied would show
  // its tail.
  std::ofstream(path_) << "earlier results, longer than the new report\n";
  settings_.closest = 0;
  run({}, 1);
  EXPECT_EQ(contents(), "Sample ID\tRank\tAnalog ID\tDistance\n");
}

TEST_F(ReportFile, FallsBackToStandardOutput) {
  settings_.closest = 1;
  settings_.report_meta_names = {"Lat"};
  // The second name lies in a folder that does not exist, so the file cannot be created. Two
  // blocks are written, yet warning and header must appear once.
  for (std::string name : {std::string(), (path_.parent_path() / "no such folder" / "r.txt").string()}) {
    output_name_ = name;
    EXPECT_EQ(run({{m(0), 0.25}}, 2), "Warning: could not create output file " + name +
                                         ", using stdout instead.\n"
                                         "Sample ID\tRank\tAnalog ID\tDistance\tLat\n"
                                         "c1\t0\tm1\t0.250000\t\n"
                                         "\n"
                                         "c2\t0\tm1\t0.250000\t\n");
  }
}

TEST(Report, FailedWriteEndsTheRun) {
  // On Linux this device opens normally but refuses every write for lack of space, which gives a
  // write failure without filling a disk.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testing::run_setup settings;
  settings.fossil_bases.push_back(make_base("core.txt", {}, {{"c1", {}}}));
  const loaded_run run = settings.run(manhattan);
  report_writer report(run, "/dev/full");
  // The ranking is empty, yet the error must come out of take itself, before finish or commit is
  // called.
  EXPECT_EQ(fatal_output_of([&] { report.take(run.fossil_bases()[0]->samples[0], {}); }),
            "Error: could not write output file /dev/full\n");
}

}  // namespace
}  // namespace turvek
