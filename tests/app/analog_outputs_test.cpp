#include "app/analog_outputs.h"

#include <gtest/gtest.h>

#include <fstream>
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

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct stage_result {
  std::string output;          // everything printed, the report included
  std::string reconstruction;  // the table
};

// A whole search with the reconstruction table; the report goes to the
// captured output.
// The stages of a run with the outputs asked for, as the program runs them.
void run_stages(const loaded_run& run, const analog_options& options) {
  analog_outputs outputs(run, options);
  outputs.open();
  packed_store packings(run);
  outputs.compare_modern_samples(testing::pool_of(1), packings);
  report_writer report(run, "");
  search_and_write(run, outputs, report, testing::pool_of(1), packings, false);
}

stage_result reconstruct_run(const testing::run_setup& settings, measure_function measure, double quantile = 0.05) {
  // ctest runs the tests side by side: one file per test.
  const std::string path =
      ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  stage_result result;
  const loaded_run run = settings.run(measure);
  analog_options options;
  options.reconstruct_path = path;
  options.quantile = quantile;
  result.output = output_of([&] { run_stages(run, options); });
  result.reconstruction = file_text(path);
  return result;
}

// One variable t; with fossil value 0, manhattan gives each modern value as
// its distance.
testing::run_setup one_variable_run(std::vector<testing::sample_entry> modern, int closest,
                                   std::vector<std::string> meta_names = {"T"}) {
  testing::run_setup settings;
  settings.closest = closest;
  settings.report_meta_names = meta_names;
  settings.modern_bases.push_back(make_base("m", {"t"}, std::move(modern), {"T", "Note"}));
  settings.fossil_bases.push_back(make_base("f", {"t"}, {{"f1", {0}}}));
  return settings;
}

const char* const header = "Sample ID\tAnalogs\tMinimum distance\tNo close analog\tT mean\tT weighted mean\tT sd\n";

TEST(Reconstruction, MeanWeightedMeanAndDeviation) {
  // Distances 0 (an identical analog, weight 1e6), 1 and 3.
  testing::run_setup settings = one_variable_run({{"a", {1}, {{"20", "x"}}}, {"b", {0}, {{"10", "y"}}}, {"c", {3}, {{"40", ""}}}}, 2);
  stage_result result = reconstruct_run(settings, manhattan);
  // mean 15; weighted (1e6 * 10 + 20) / (1e6 + 1); sd sqrt(50)
  EXPECT_EQ(result.reconstruction, std::string(header) + "f1\t2\t0.000000\tno\t15.000000\t10.000010\t7.071068\n");
  // Pair distances 1, 2, 3: the 0.05 quantile is 1 + 0.1 * 1.
  EXPECT_NE(result.output.find("Analog threshold: 1.100000 (quantile 0.05 of 3 modern pair distances)\n"),
            std::string::npos);
}

// Leave-one-out over t = 0, 1, 2, 4, 7 with T = 10, 40, 60, 50, 70: the
// mean is best from 1 analog (RMSEP 23.24; 24.80, 23.48, 25.74 for k = 2
// to 4), the weighted mean from 3 (22.11; 23.24, 22.53, 23.17 for k = 1, 2
// and 4). The fossil
// sample at t = 3 has analogs at 1 (60), 1 (50), 2 (40), 3 (10), 4 (70).
TEST(Reconstruction, AnalogsChosenOrBestOfTheEvaluation) {
  testing::run_setup settings = one_variable_run({{"a", {0}, {{"10", ""}}},
                                                 {"b", {1}, {{"40", ""}}},
                                                 {"c", {2}, {{"60", ""}}},
                                                 {"d", {4}, {{"50", ""}}},
                                                 {"e", {7}, {{"70", ""}}}},
                                                1);
  settings.fossil_bases[0] = make_base("f", {"t"}, {{"f1", {3}}});
  const std::string header_k =
      "Sample ID\tAnalogs\tMinimum distance\tNo close analog\tT mean\tT mean k\tT weighted mean\t"
      "T weighted mean k\tT sd\n";
  const std::string path = ::testing::TempDir() + "chosen_analogs.txt";
  const loaded_run run = settings.run(manhattan);
  analog_options options;
  options.reconstruct_path = path;
  // The best k of each estimator; the evaluation runs to k = 4, the most
  // there are, without a warning. The sd shares the weighted mean's k:
  // 60, 50 and 40, weighted 1, 1 and 0.5.
  options.k.how = analog_choice::rule::best;
  std::string output = output_of([&] { run_stages(run, options); });
  EXPECT_EQ(output.find("Warning: 10 analogs"), std::string::npos) << output;
  EXPECT_EQ(file_text(path), header_k + "f1\t3\t1.000000\tno\t60.000000\t1\t52.000000\t3\t10.000000\n");
  // A number of analogs for every figure; more than the others is cut.
  options.k = {analog_choice::rule::number, 2};
  output_of([&] { run_stages(run, options); });
  EXPECT_EQ(file_text(path), header_k + "f1\t2\t1.000000\tno\t55.000000\t2\t55.000000\t2\t7.071068\n");
  options.k = {analog_choice::rule::number, 9};
  output = output_of([&] { run_stages(run, options); });
  EXPECT_NE(output.find("Warning: 9 analogs asked for, but only 4 other modern samples; using 4\n"), std::string::npos);
  EXPECT_EQ(file_text(path), header_k + "f1\t4\t1.000000\tno\t40.000000\t4\t47.058824\t4\t21.602469\n");
}

TEST(Reconstruction, OnlyNumbersTakePart) {
  // Empty, text, -999 and absent values take no part; blanks around a number
  // do not matter.
  testing::run_setup settings = one_variable_run(
      {{"a", {1}, {{"", ""}}}, {"b", {2}, {{"n/a", ""}}}, {"c", {3}, {{"-999", ""}}}, {"d", {4}, {{" 4.5 ", ""}}},
       {"e", {5}, std::nullopt}, {"f", {6}, {{"0x10", ""}}}},
      6);
  EXPECT_EQ(reconstruct_run(settings, manhattan).reconstruction,
            std::string(header) + "f1\t6\t1.000000\tno\t4.500000\t4.500000\t\n");
  // The k closest have no number at all: every figure is empty.
  settings.closest = 3;
  EXPECT_EQ(reconstruct_run(settings, manhattan).reconstruction, std::string(header) + "f1\t3\t1.000000\tno\t\t\t\n");
}

TEST(Reconstruction, SimilarityWeights) {
  // dot_product with fossil value 1 gives each modern value: similarities
  // 2, 1, 0 and -1. Only the two above 0 weigh; the mean takes all four.
  testing::run_setup settings = one_variable_run(
      {{"a", {0}, {{"30", ""}}}, {"b", {2}, {{"10", ""}}}, {"c", {-1}, {{"40", ""}}}, {"d", {1}, {{"20", ""}}}}, 4);
  settings.fossil_bases[0] = make_base("f", {"t"}, {{"f1", {1}}});
  stage_result result = reconstruct_run(settings, dot_product);
  // weighted (2 * 10 + 1 * 20) / 3; sd of 10, 20, 30, 40
  EXPECT_EQ(result.reconstruction, std::string(header) + "f1\t4\t2.000000\tno\t25.000000\t13.333333\t12.909944\n");
  // Similarities between the modern samples: 0, 0, 0, -2, 2, -1; the
  // 0.95 quantile is 1.5 and 2 is at least that.
  EXPECT_NE(result.output.find("Analog threshold: 1.500000 (quantile 0.95 of 6 modern pair distances)\n"),
            std::string::npos);
}

TEST(Reconstruction, AnalogsBeyondTheModernCountAndNoCloseAnalog) {
  testing::run_setup settings = one_variable_run({{"a", {5}, {{"1", ""}}}, {"b", {6}, {{"2", ""}}}}, 4);
  stage_result result = reconstruct_run(settings, manhattan);
  // Two analogs at 5 and 6, worse than the one pair distance, 1.
  EXPECT_EQ(result.reconstruction, std::string(header) + "f1\t2\t5.000000\tyes\t1.500000\t1.454545\t0.707107\n");
  // The threshold comes before the search and its warnings.
  EXPECT_EQ(result.output.substr(0, result.output.find("Warning: could not create")),
            "Analog threshold: 1.000000 (quantile 0.05 of 1 modern pair distances)\n"
            "Warning: closest 4 exceeds the 2 modern samples; reporting 2 analogs per sample\n");
}

TEST(Reconstruction, ColumnsOfTheNumericReportNames) {
  // Note holds no number in any modern sample, Missing exists nowhere: both
  // are left out. The columns follow the report list.
  testing::run_setup settings = one_variable_run({{"a", {1}, {{"7", "text"}}}}, 1, {"Note", "T", "Missing", "T"});
  EXPECT_EQ(reconstruct_run(settings, manhattan).reconstruction,
            "Sample ID\tAnalogs\tMinimum distance\tNo close analog\tT mean\tT weighted mean\tT sd\t"
            "T mean\tT weighted mean\tT sd\n"
            "f1\t1\t1.000000\t\t7.000000\t7.000000\t\t7.000000\t7.000000\t\n");  // no pair: no threshold
}

TEST(Reconstruction, ClosestZeroAndNoFossilSamples) {
  testing::run_setup settings = one_variable_run({{"a", {1}, {{"7", ""}}}, {"b", {2}, {{"8", ""}}}}, 0);
  EXPECT_EQ(reconstruct_run(settings, manhattan).reconstruction, std::string(header) + "f1\t0\t\t\t\t\t\n");
  // Without fossil samples, like the report, no table at all: an earlier
  // file of that name stays as it was.
  settings.fossil_bases[0] = make_base("f", {"t"}, {});
  EXPECT_EQ(reconstruct_run(settings, manhattan).reconstruction, std::string(header) + "f1\t0\t\t\t\t\t\n");
}

TEST(Reconstruction, FilesThatCannotBeWritten) {
  testing::run_setup settings = one_variable_run({{"a", {1}, {{"7", ""}}}}, 1);
  const loaded_run run = settings.run(manhattan);
  analog_options options;
  options.evaluate_path = ::testing::TempDir() + "no such folder/evaluation.txt";
  EXPECT_EQ(fatal_output_of([&] {
              analog_outputs outputs(run, options);
              outputs.open();
            }),
            "Error: could not create evaluation file " + *options.evaluate_path + "\n");
  options = {};
  options.reconstruct_path = "/dev/full";
  EXPECT_EQ(fatal_output_of([&] {
              analog_outputs outputs(run, options);
              outputs.open();
              packed_store packings(run);
              outputs.compare_modern_samples(testing::pool_of(1), packings);
              outputs.finish();
            }),
            "Analog threshold: nan (quantile 0.05 of 0 modern pair distances)\n"
            "Error: could not write reconstruction file /dev/full\n");
}

TEST(Reconstruction, PlotAloneDrawsWithoutTheThresholdLine) {
  testing::run_setup settings = one_variable_run({{"a", {1}, {{"7", ""}}}, {"b", {3}, {{"9", ""}}}}, 2);
  const std::string path = ::testing::TempDir() + "plot_alone.svg";
  analog_options options;
  options.plot_path = path;
  const loaded_run run = settings.run(manhattan);
  std::string output = output_of([&] { run_stages(run, options); });
  EXPECT_EQ(output.find("Analog threshold"), std::string::npos);
  const std::string svg = file_text(path);
  EXPECT_NE(svg.find("<g class=\"panel\" data-variable=\"T\">"), std::string::npos);
  EXPECT_NE(svg.find(">f1</text>"), std::string::npos);
  EXPECT_NE(svg.find(">threshold 2.0"), std::string::npos);  // the one pair distance
}

TEST(Reconstruction, NothingWithoutTheOptions) {
  testing::run_setup settings = one_variable_run({{"a", {1}, {{"7", ""}}}, {"b", {1}, {{"7", ""}}}}, 1);
  const loaded_run run = settings.run(manhattan);
  std::string output = output_of([&] {
    analog_outputs outputs(run, analog_options{});
    outputs.open();
    packed_store packings(run);
    outputs.compare_modern_samples(testing::pool_of(1), packings);
    EXPECT_EQ(outputs.sink(), nullptr);
    outputs.finish();
  });
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace turvek
