#include "load/report_names.h"
#include "report/report.h"
#include "search/search.h"

#include <gtest/gtest.h>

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

const double nan_value = std::numeric_limits<double>::quiet_NaN();

// The report falls back to the captured output when the name is empty.
const char* const fallback = "Warning: could not create output file , using stdout instead.\n";

std::string search_output(run_settings& settings, measure_function measure, bool = false) {
  return output_of([&] {
    report_writer report(settings);
    run_search(settings, testing::descriptor_of(measure), report, testing::pool_of(1));
    report.finish();
  });
}

// The Analog ID column of every row, blocks separated by "|".
std::string analogs_of(const std::string& output) {
  std::istringstream lines(output.substr(output.find("Sample ID")));
  std::string line, result;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    if (line.empty()) {
      result += "|";
      continue;
    }
    std::size_t start = line.find('\t', line.find('\t') + 1) + 1;
    if (!result.empty() && result.back() != '|') result += " ";
    result += line.substr(start, line.find('\t', start) - start);
  }
  return result;
}

TEST(SelectMeasure, UnknownNameEndsTheRun) {
  EXPECT_EQ(select_measure("CO").reference, correlation);
  EXPECT_EQ(fatal_output_of([&] { select_measure("Chord"); }), "Error: unknown distance measure \"Chord\"\n");
}

TEST(SettleReportNames, TheAllRule) {
  struct all_case {
    std::vector<std::string> given;
    std::vector<std::string> settled;
  };
  const all_case cases[] = {
      {{"Lat", "all"}, {"A", "B", "C"}},
      {{"ALL"}, {"A", "B", "C"}},
      {{"a", "Lat"}, {"A", "B", "C"}},
      {{"alls", "B", "B"}, {"alls", "B", "B"}},  // no match: kept as given, duplicates too
      {{}, {}},
  };
  for (const all_case& c : cases) {
    run_settings settings;
    settings.modern_bases.push_back(make_base("m1", {}, {}, {"A", "B"}));
    settings.modern_bases.push_back(make_base("m2", {}, {}, {"B", "C"}));
    settings.fossil_bases.push_back(make_base("f", {}, {}, {"Depth"}));
    settings.report_meta_names = c.given;
    settle_report_names(settings);
    EXPECT_EQ(settings.report_meta_names, c.settled);
  }
}

TEST(SettleReportNames, UnionIsCaseSensitive) {
  run_settings settings;
  settings.modern_bases.push_back(make_base("m1", {}, {}, {"Lat", "lat"}));
  settings.modern_bases.push_back(make_base("m2", {}, {}, {"Lat", "Lon"}));
  settings.report_meta_names = {"All"};
  settle_report_names(settings);
  EXPECT_EQ(settings.report_meta_names, (std::vector<std::string>{"Lat", "lat", "Lon"}));
}

TEST(MatchTable, MergesSortedNamesAndWarnsForTheUnmatched) {
  auto fossil = make_base("core.txt", {"A", "C", "Pinus", "Z"}, {});
  auto modern = make_base("modern.txt", {"B", "C", "PINUS", "Pinus"}, {});
  match_table table;
  std::string output = output_of([&] { table = build_match_table(*fossil, *modern); });
  EXPECT_EQ(output,
            "Warning: data from core.txt contains variable \"A\" not found in modern.txt\n"
            "Warning: data from modern.txt contains variable \"B\" not found in core.txt\n"
            "Warning: data from modern.txt contains variable \"PINUS\" not found in core.txt\n");
  ASSERT_EQ(table.size(), 3u);  // Z, after the last modern name, draws nothing
  EXPECT_EQ(table[0].fossil_index, 1);
  EXPECT_EQ(table[0].modern_index, 1);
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
  EXPECT_EQ(output,
            "Warning: data from f contains variable \"a\" not found in m\n"
            "Warning: data from m contains variable \"b\" not found in f\n"
            "Warning: data from f contains variable \"c\" not found in m\n");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].fossil_index, -1);
}

TEST(Comparators, ReturnValues) {
  const comparison one{nullptr, 1.0}, two{nullptr, 2.0}, other_one{nullptr, 1.0}, nan{nullptr, nan_value};
  EXPECT_EQ(compare_ascending(one, two), -1);
  EXPECT_EQ(compare_ascending(two, one), 1);
  EXPECT_EQ(compare_ascending(one, other_one), 0);
  EXPECT_EQ(compare_ascending(nan, one), 0);
  EXPECT_EQ(compare_descending(one, two), 1);
  EXPECT_EQ(compare_descending(two, one), -1);
  EXPECT_EQ(compare_descending(one, other_one), 0);
  EXPECT_EQ(compare_descending(one, nan), 0);
}

// One variable; with fossil value 0, manhattan gives each modern value as
// the distance, and with fossil value 1 dot_product does the same.
run_settings ranking_run(double fossil_value, int closest) {
  run_settings settings;
  settings.closest = closest;
  settings.modern_bases.push_back(
      make_base("m1", {"t"}, {{"m1", {3}}, {"m2", {nan_value}}, {"m3", {1}}, {"m4", {3}}}));
  settings.modern_bases.push_back(make_base("m2", {"t"}, {{"m5", {1}}, {"m6", {nan_value}}, {"m7", {0}}}));
  settings.fossil_bases.push_back(make_base("f", {"t"}, {{"f1", {fossil_value}}, {"f2", {fossil_value}}}));
  return settings;
}

TEST(RunSearch, RanksTiesInModernOrderAndNotANumberLast) {
  run_settings settings = ranking_run(0, 7);
  EXPECT_EQ(analogs_of(search_output(settings, manhattan, false)),
            "m7 m3 m5 m1 m4 m2 m6|m7 m3 m5 m1 m4 m2 m6");
  settings = ranking_run(1, 7);
  EXPECT_EQ(analogs_of(search_output(settings, dot_product, true)), "m1 m4 m3 m5 m7 m2 m6|m1 m4 m3 m5 m7 m2 m6");
}

TEST(RunSearch, PartialSelectionKeepsTheTotalOrder) {
  const std::vector<std::string> order = {"m7", "m3", "m5", "m1", "m4", "m2", "m6"};
  for (int closest : {1, 2, 4, 6}) {
    run_settings settings = ranking_run(0, closest);
    std::string best = order[0];
    for (int r = 1; r < closest; ++r) best += " " + order[r];
    EXPECT_EQ(analogs_of(search_output(settings, manhattan, false)), best + "|" + best) << closest;
  }
}

TEST(RunSearch, WarningsOncePerPairInModernOrder) {
  run_settings settings;
  settings.closest = 1;
  settings.modern_bases.push_back(make_base("m1", {"a", "b"}, {{"s1", {1, 1}}}));
  settings.modern_bases.push_back(make_base("m2", {"a", "c"}, {}));  // no samples, still matched
  settings.modern_bases.push_back(make_base("m3", {"a", "d"}, {{"s3", {2, 2}}}));
  settings.fossil_bases.push_back(make_base("f1", {"a", "e"}, {{"c1", {1, 0}}, {"c2", {2, 0}}}));
  settings.fossil_bases.push_back(make_base("f2", {"a", "x"}, {}));  // no samples: nothing
  settings.fossil_bases.push_back(make_base("f3", {"0", "a"}, {{"d1", {5, 2}}}));
  EXPECT_EQ(search_output(settings, manhattan, false),
            std::string("Warning: data from m1 contains variable \"b\" not found in f1\n"
                        "Warning: data from m2 contains variable \"c\" not found in f1\n"
                        "Warning: data from m3 contains variable \"d\" not found in f1\n") +
                fallback +
                "Sample ID\tRank\tAnalog ID\tDistance\n"
                "c1\t0\ts1\t0.000000\n"
                "\n"
                "c2\t0\ts3\t0.000000\n"
                "Warning: data from f3 contains variable \"0\" not found in m1\n"
                "Warning: data from f3 contains variable \"0\" not found in m2\n"
                "Warning: data from f3 contains variable \"0\" not found in m3\n"
                "\n"
                "d1\t0\ts3\t0.000000\n");
}

TEST(RunSearch, ClosestBeyondTheModernSamples) {
  run_settings settings;
  settings.closest = 5;
  settings.modern_bases.push_back(make_base("m1", {"a"}, {{"s1", {4}}, {"s2", {1}}}));
  settings.modern_bases.push_back(make_base("m2", {"b"}, {{"s3", {0}}}));
  settings.fossil_bases.push_back(make_base("f", {"a"}, {{"c1", {2}}, {"c2", {4}}}));
  EXPECT_EQ(search_output(settings, manhattan, false),
            std::string("Warning: closest 5 exceeds the 3 modern samples; reporting 3 analogs per sample\n"
                        "Warning: data from f contains variable \"a\" not found in m2\n") +
                fallback +
                "Sample ID\tRank\tAnalog ID\tDistance\n"
                "c1\t0\ts3\t0.000000\n"  // nothing shared with m2: distance 0
                "c1\t1\ts2\t1.000000\n"
                "c1\t2\ts1\t2.000000\n"
                "\n"
                "c2\t0\ts1\t0.000000\n"
                "c2\t1\ts3\t0.000000\n"
                "c2\t2\ts2\t3.000000\n");
}

TEST(RunSearch, WithoutFossilSamplesNothingIsPrinted) {
  run_settings settings;
  settings.closest = 5;
  settings.modern_bases.push_back(make_base("m1", {"a"}, {{"s1", {4}}}));
  settings.fossil_bases.push_back(make_base("f", {"b"}, {}));
  EXPECT_EQ(search_output(settings, manhattan, false), "");
}

TEST(RunSearch, WithoutModernSamplesBlocksAreEmpty) {
  run_settings settings;
  settings.closest = 2;
  settings.fossil_bases.push_back(make_base("f", {"b"}, {{"c1", {1}}, {"c2", {1}}}));
  EXPECT_EQ(search_output(settings, manhattan, false),
            std::string("Warning: closest 2 exceeds the 0 modern samples; reporting 0 analogs per sample\n") +
                fallback + "Sample ID\tRank\tAnalog ID\tDistance\n\n");
}

}  // namespace
}  // namespace turvek
