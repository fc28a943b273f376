/*
 * Runs whole searches over tiny data bases and checks the captured text, warnings and report
 * together. A test fills a run_setup, and search_output loads it, ranks it on a pool of one and
 * returns what was printed. Where only the ranking matters, analogs_of cuts that text down to the
 * analog names. The order of the lines is part of what is checked, since warnings about a pair
 * have to come before the rankings that use it.
 */
#include "search/search.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "data_base_builder.h"
#include "report/report.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::fatal_output_of;
using testing::make_base;
using testing::output_of;

const double nan_value = std::numeric_limits<double>::quiet_NaN();

// The report falls back to the captured output when the name is empty.
const char* const fallback = "Warning: could not create output file , using stdout instead.\n";

// The report of a search, written to the captured output.
std::string search_output(const testing::run_setup& settings, measure_function measure) {
  // The run is prepared outside the capture, so only what the writer and the search print is
  // compared.
  const loaded_run run = settings.run(measure);
  return output_of([&] {
    // The writer is built before the search starts, yet its fallback line follows the first pair
    // warnings in the expected texts: it opens its output only when there is something to write.
    report_writer report(run, "");
    search_options options;
    options.pool = &testing::pool_of(1);
    run_search(run, options, {&report});
    report.finish();
  });
}

// The Analog ID column of every row, blocks separated by "|".
std::string analogs_of(const std::string& output) {
  // Drops the warnings printed before the header. Without a header find returns npos, and substr
  // then throws.
  std::istringstream lines(output.substr(output.find("Sample ID")));
  std::string line, result;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    if (line.empty()) {
      result += "|";
      continue;
    }
    // The analog ID follows the second tab: in "c1\t0\ts1\t1.000000" the tabs are at 2, 4 and 7,
    // so start is 5 and the length is 2.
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

// One variable; with fossil value 0, manhattan gives each modern value as
// the distance, and with fossil value 1 dot_product does the same.
testing::run_setup ranking_run(double fossil_value, int closest) {
  testing::run_setup settings;
  settings.closest = closest;
  // Ties and not-a-numbers are spread over both data bases, so their order shows that modern
  // positions run on from one data base to the next.
  settings.modern_bases.push_back(
      make_base("m1", {"t"}, {{"m1", {3}}, {"m2", {nan_value}}, {"m3", {1}}, {"m4", {3}}}));
  settings.modern_bases.push_back(make_base("m2", {"t"}, {{"m5", {1}}, {"m6", {nan_value}}, {"m7", {0}}}));
  settings.fossil_bases.push_back(make_base("f", {"t"}, {{"f1", {fossil_value}}, {"f2", {fossil_value}}}));
  return settings;
}

TEST(RunSearch, RanksTiesInModernOrderAndNotANumberLast) {
  testing::run_setup settings = ranking_run(0, 7);
  // The distances of m1 to m7 are 3, nan, 1, 3, 1, nan and 0.
  EXPECT_EQ(analogs_of(search_output(settings, manhattan)),
            "m7 m3 m5 m1 m4 m2 m6|m7 m3 m5 m1 m4 m2 m6");
  settings = ranking_run(1, 7);
  // dot_product is a similarity, so the largest value comes first, but not-a-number still comes
  // last.
  EXPECT_EQ(analogs_of(search_output(settings, dot_product)), "m1 m4 m3 m5 m7 m2 m6|m1 m4 m3 m5 m7 m2 m6");
}

TEST(RunSearch, PartialSelectionKeepsTheTotalOrder) {
  const std::vector<std::string> order = {"m7", "m3", "m5", "m1", "m4", "m2", "m6"};
  // 2, 4 and 6 cut through ties: m3 stays without m5, m1 without m4, and m2 without m6.
  for (int closest : {1, 2, 4, 6}) {
    testing::run_setup settings = ranking_run(0, closest);
    std::string best = order[0];
    for (int r = 1; r < closest; ++r) best += " " + order[r];
    EXPECT_EQ(analogs_of(search_output(settings, manhattan)), best + "|" + best) << closest;
  }
}

TEST(RunSearch, WarningsOncePerPairInModernOrder) {
  testing::run_setup settings;
  settings.closest = 1;
  settings.modern_bases.push_back(make_base("m1", {"a", "b"}, {{"s1", {1, 1}}}));
  settings.modern_bases.push_back(make_base("m2", {"a", "c"}, {}));  // no samples, still matched
  settings.modern_bases.push_back(make_base("m3", {"0", "a"}, {{"s3", {2, 2}}}));
  settings.fossil_bases.push_back(make_base("f1", {"a", "b"}, {{"c1", {1, 0}}, {"c2", {2, 0}}}));
  settings.fossil_bases.push_back(make_base("f2", {"a", "x"}, {}));  // no samples: nothing
  settings.fossil_bases.push_back(make_base("f3", {"0", "a"}, {{"d1", {5, 2}}}));
  // c1 is 1 from s1 and, over a alone, 1 from s3, so the tie goes to s1; c2 is 2 from s1 and 0
  // from s3. A variable missing on one side adds nothing to the distance. The warnings for f3 come
  // before the blank line because that line is written ahead of a new block, not after the old
  // one.
  EXPECT_EQ(search_output(settings, manhattan),
            std::string("Warning: data from f1 contains variable \"b\" not found in m2\n"
                        "Warning: data from m2 contains variable \"c\" not found in f1\n"
                        "Warning: data from m3 contains variable \"0\" not found in f1\n"
                        "Warning: data from f1 contains variable \"b\" not found in m3\n") +
                fallback +
                "Sample ID\tRank\tAnalog ID\tDistance\n"
                "c1\t0\ts1\t1.000000\n"
                "\n"
                "c2\t0\ts3\t0.000000\n"
                "Warning: data from f3 contains variable \"0\" not found in m1\n"
                "Warning: data from m1 contains variable \"b\" not found in f3\n"
                "Warning: data from f3 contains variable \"0\" not found in m2\n"
                "Warning: data from m2 contains variable \"c\" not found in f3\n"
                "\n"
                "d1\t0\ts1\t1.000000\n");
}

TEST(RunSearch, ClosestBeyondTheModernSamples) {
  testing::run_setup settings;
  settings.closest = 5;
  settings.modern_bases.push_back(make_base("m1", {"a"}, {{"s1", {4}}, {"s2", {1}}}));
  settings.modern_bases.push_back(make_base("m2", {"a", "b"}, {{"s3", {0, 5}}}));
  settings.fossil_bases.push_back(make_base("f", {"a"}, {{"c1", {2}}, {"c2", {4}}}));
  // The limit is lowered to 3 ahead of the pair warnings. b has no partner in f, so the 5 of s3 is
  // left out and c1 is |2 - 0| = 2 from it.
  EXPECT_EQ(search_output(settings, manhattan),
            std::string("Warning: closest 5 exceeds the 3 modern samples; reporting 3 analogs per sample\n"
                        "Warning: data from m2 contains variable \"b\" not found in f\n") +
                fallback +
                "Sample ID\tRank\tAnalog ID\tDistance\n"
                "c1\t0\ts2\t1.000000\n"
                "c1\t1\ts1\t2.000000\n"  // ties in modern order
                "c1\t2\ts3\t2.000000\n"
                "\n"
                "c2\t0\ts1\t0.000000\n"
                "c2\t1\ts2\t3.000000\n"
                "c2\t2\ts3\t4.000000\n");
}

// A pair with no variable in common would rank every modern sample a
// perfect analog: the run ends after that pair's warnings. A modern data
// base without samples is no such pair.
TEST(RunSearch, NoVariableInCommonEndsTheRun) {
  testing::run_setup settings;
  settings.modern_bases.push_back(make_base("m1", {"a"}, {{"s1", {4}}}));
  settings.modern_bases.push_back(make_base("empty", {"z"}, {}));
  settings.modern_bases.push_back(make_base("m2", {"b"}, {{"s2", {1}}}));
  settings.fossil_bases.push_back(make_base("f", {"a"}, {{"c1", {2}}}));
  const loaded_run run = settings.run(manhattan);
  // m1 shares a with f and passes silently, empty is warned about without ending the run, and m2
  // ends it. With no sinks, the captured text is just the warnings and the error.
  EXPECT_EQ(testing::fatal_output_of([&] {
              search_options options;
              options.reference = true;
              run_search(run, options, {});
            }),
            "Warning: data from f contains variable \"a\" not found in empty\n"
            "Warning: data from empty contains variable \"z\" not found in f\n"
            "Warning: data from f contains variable \"a\" not found in m2\n"
            "Warning: data from m2 contains variable \"b\" not found in f\n"
            "Error: data from f and m2 have no variable in common\n");
}

// Percentages against proportions: a typical sample sums to 100 on one
// side and 1 on the other. Only measures that read the values' size warn.
TEST(RunSearch, DataBasesInDifferentUnitsWarn) {
  testing::run_setup settings;
  settings.modern_bases.push_back(
      make_base("proportions", {"a", "b"}, {{"s1", {0.25, 0.75}}, {"s2", {0.5, 0.5}}, {"s3", {1, missing_value}}}));
  settings.fossil_bases.push_back(make_base("percent", {"a", "b"}, {{"c1", {40, 60}}, {"c2", {100, 0}}}));
  const std::string warning =
      "Warning: a typical sample of percent sums to 100, one of proportions to 1; are both in the same units?\n";
  for (measure_function measure : {squared_chord, dot_product, manhattan}) {
    // The warning has to be the very first output; substr stops at the end of a shorter text
    // instead of throwing.
    EXPECT_EQ(search_output(settings, measure).substr(0, warning.size()), warning);
  }
  for (measure_function measure : {jaccard, correlation}) {
    EXPECT_EQ(search_output(settings, measure).find("same units"), std::string::npos);
  }
  // 19 times is no warning, nor a typical sum that is infinite.
  settings.fossil_bases[0] = make_base("percent", {"a", "b"}, {{"c1", {9, 10}}});
  EXPECT_EQ(search_output(settings, manhattan).find("same units"), std::string::npos);
  const double infinite = std::numeric_limits<double>::infinity();
  settings.fossil_bases[0] = make_base("huge", {"a", "b"}, {{"c1", {infinite, 10}}});
  EXPECT_EQ(search_output(settings, manhattan).find("same units"), std::string::npos);
}

TEST(RunSearch, WithoutFossilSamplesNothingIsPrinted) {
  testing::run_setup settings;
  settings.closest = 5;
  settings.modern_bases.push_back(make_base("m1", {"a"}, {{"s1", {4}}}));
  settings.fossil_bases.push_back(make_base("f", {"b"}, {}));
  // The data bases share no variable and 5 exceeds the one modern sample, yet without a fossil
  // sample neither the error nor a warning appears, and the writer never opens its output.
  EXPECT_EQ(search_output(settings, manhattan), "");
}

TEST(RunSearch, WithoutModernSamplesBlocksAreEmpty) {
  testing::run_setup settings;
  settings.closest = 2;
  settings.fossil_bases.push_back(make_base("f", {"b"}, {{"c1", {1}}, {"c2", {1}}}));
  // Both rankings are empty, so the header is followed by just the blank line that separates the
  // block of c1 from that of c2.
  EXPECT_EQ(search_output(settings, manhattan),
            std::string("Warning: closest 2 exceeds the 0 modern samples; reporting 0 analogs per sample\n") +
                fallback + "Sample ID\tRank\tAnalog ID\tDistance\n\n");
}

}  // namespace
}  // namespace turvek
