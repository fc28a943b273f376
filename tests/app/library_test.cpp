/*
 * Runs the library from tables in memory to figures, as a calling program would.
 * data_base_from_table turns a data_table into a data base, make_run joins modern and fossil lists
 * into a loaded_run, and rank_analogs and compare_modern work on that run; reconstruct_all and
 * bootstrap_all then need the results of both. Warnings come through a callback that a test
 * collects or drops, while errors are checked as text with fatal_output_of. The helpers
 * modern_table and table_run build new objects on each call.
 */
#include <turvek/turvek.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "data_base_builder.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::fatal_output_of;

// Values run sample by sample: m1 = (10, 0), m2 = (2, 8), m3 = (5, 5). The underscores and
// trailing blanks give the name cleaning something to remove. Only m1 has an SST figure, since
// m2's meta row is empty and m3 has a nullopt; the reconstruction tests count on that.
data_table modern_table() {
  data_table table;
  table.label = "modern table";
  table.sample_names = {"m1", "m2", "m3"};
  table.variable_names = {"G_ruber  ", "N_pachy"};
  table.values = {10, 0, 2, 8, 5, 5};
  table.meta_names = {"Site", "SST_August"};
  table.meta_values = {{"m1", "25.5"}, {}, {"m3", std::nullopt}};
  return table;
}

// Cleaning turns underscores into blanks, drops blanks at the end and cuts a sample name of 70
// characters to 63.
TEST(Library, TablesAreCleanedAsTheTabReaderCleansNames) {
  data_table table = modern_table();
  table.sample_names[0] = std::string(70, 's');
  const auto base = data_base_from_table(table);
  EXPECT_EQ(base->variable_names, (std::vector<std::string>{"G ruber", "N pachy"}));
  EXPECT_EQ(base->meta_variable_names, (std::vector<std::string>{"Site", "SST August"}));
  EXPECT_EQ(base->samples[0].name, std::string(63, 's'));
  EXPECT_EQ(base->samples[1].values, (std::vector<double>{2, 8}));
  EXPECT_FALSE(base->samples[1].meta_values.has_value());
  EXPECT_EQ(base->samples[0].owner, base.get());
}

TEST(Library, TablesThatDoNotFitTogetherAreErrors) {
  data_table table = modern_table();
  table.values.pop_back();
  EXPECT_EQ(fatal_output_of([&] { data_base_from_table(table); }),
            "Error: table modern table has 5 values, not 3 samples times 2 variables\n");
  table = modern_table();
  // A meta row is either empty, as m2's is, or has one entry for each meta name; one of two is
  // neither.
  table.meta_values[2] = {"m3"};
  EXPECT_EQ(fatal_output_of([&] { data_base_from_table(table); }),
            "Error: sample m3 of table modern table has 1 meta values, not 2\n");
}

// The fossil columns come in another order than the modern ones, and A_other has no modern
// partner, so rankings are right only if columns are matched by cleaned name. In modern order f1 =
// (9, 0) and f2 = (3, 6). What make_run has to say is dropped here.
loaded_run table_run(const std::string& measure, int closest) {
  data_table fossil;
  fossil.label = "core table";
  fossil.sample_names = {"f1", "f2"};
  fossil.variable_names = {"N_pachy", "G_ruber", "A_other"};
  fossil.values = {0, 9, 1, 6, 3, 0};
  data_base_list modern, fossils;
  modern.push_back(data_base_from_table(modern_table()));
  fossils.push_back(data_base_from_table(fossil));
  return make_run(std::move(modern), std::move(fossils), measure, closest, {"Site", "SST August"},
                  [](std::string_view) {});
}

// A caller's names are its columns: a climate variable may be called Al
// (aluminium) or all without standing for every meta variable.
TEST(Library, ReportNamesAreTakenAsTheCallerGivesThem) {
  data_table table = modern_table();
  table.meta_names = {"Al", "all"};
  // The table has both columns, so a name read as a word for all variables would give two report
  // names instead of one.
  for (const std::vector<std::string>& names : {std::vector<std::string>{"Al"}, std::vector<std::string>{"all"}}) {
    data_base_list modern;
    modern.push_back(data_base_from_table(table));
    std::string messages;
    const loaded_run run = make_run(std::move(modern), {}, "manhattan", 1, names,
                                    [&](std::string_view text) { messages += text; });
    EXPECT_EQ(run.report_meta_names(), names);
    EXPECT_EQ(messages, "");
  }
}

// Standardised values under the measures that divide by x + y: said once a
// data base, the missing value aside; other measures take them as they are.
TEST(Library, NegativeValuesAreSaidUnderTheMeasuresNotMeantForThem) {
  for (const char* measure : {"canberra", "squared_chisquared", "manhattan", "squared_chord"}) {
    data_table fossil;
    fossil.label = "core table";
    fossil.sample_names = {"f1", "f2", "f3"};
    fossil.variable_names = {"G_ruber", "N_pachy"};
    // f1 = (1, -999), f2 = (0.5, -0.5), f3 = (-2, 1). The warning counts two samples and names f2
    // first; were -999 taken as a negative value, it would count three and begin with f1.
    fossil.values = {1, -999, 0.5, -0.5, -2, 1};
    data_base_list modern, fossils;
    modern.push_back(data_base_from_table(modern_table()));
    fossils.push_back(data_base_from_table(fossil));
    std::string messages;
    make_run(std::move(modern), std::move(fossils), measure, 1, {}, [&](std::string_view text) { messages += text; });
    // measure is a char pointer, and == between it and a literal would compare addresses;
    // string_view compares the text.
    const bool said = std::string_view(measure) == "canberra" || std::string_view(measure) == "squared_chisquared";
    EXPECT_EQ(messages, said ? "Warning: 2 samples of core table have negative working values, which " + std::string(measure) +
                                   " is not meant for; the first is \"f2\"\n"
                             : "")
        << measure;
  }
}

// One group holds every sample: leaving it out leaves no analog, which the
// table's n of 0 alone would not say; leave-one-out predicts them all.
TEST(Library, AnEvaluationThatPredictsNothingIsSaid) {
  for (const char* scheme : {"group:Region", "loo"}) {
    data_table table;
    table.label = "modern table";
    table.sample_names = {"m1", "m2", "m3"};
    table.variable_names = {"a", "b"};
    table.values = {10, 0, 2, 8, 5, 5};
    table.meta_names = {"Region", "SST"};
    table.meta_values = {{"north", "25.5"}, {"north", "20"}, {"north", "12"}};
    data_base_list modern;
    modern.push_back(data_base_from_table(table));
    const loaded_run run = make_run(std::move(modern), {}, "manhattan", 1, {"SST"}, [](std::string_view) {});
    modern_settings settings;
    settings.evaluate = true;
    settings.cv = *parse_cross_validation(scheme);
    std::string messages;
    work_options options;
    options.threads = 1;
    options.messages = [&](std::string_view text) { messages += text; };
    compare_modern(run, 0.5, settings, options);
    EXPECT_EQ(messages, std::string_view(scheme) == "loo"
                            ? ""
                            : "Warning: under group:Region no modern sample's SST is predicted: none keeps an "
                              "analog that has the figure\n");
  }
}

TEST(Library, RankingsAndFiguresAsValues) {
  // The short form manh is accepted and resolves to the full measure name. Of the three modern
  // samples, 2 asks for the closest two.
  const loaded_run run = table_run("manh", 2);
  EXPECT_STREQ(run.measure().name, "manhattan");
  EXPECT_EQ(run.report_meta_names(), (std::vector<std::string>{"Site", "SST August"}));
  std::string messages;
  work_options options;
  options.threads = 2;
  options.messages = [&](std::string_view text) { messages += text; };
  const std::vector<std::vector<comparison>> rankings = rank_analogs(run, options);
  // The unmatched taxon warns through the caller's sink.
  EXPECT_EQ(messages, "Warning: data from core table contains variable \"A other\" not found in modern table\n");
  ASSERT_EQ(rankings.size(), 2u);
  // f1 = (9, 0) in (G ruber, N pachy): m1 at 1, m3 at 9, m2 at 15.
  ASSERT_EQ(rankings[0].size(), 2u);
  // modern_position counts from 0 through the modern samples. Against f1, m1 gives |10 - 9| + |0 -
  // 0| = 1 and m3 gives |5 - 9| + |5 - 0| = 9; m2 at 15 is beyond the two kept.
  EXPECT_EQ(rankings[0][0].modern_position, 0);
  EXPECT_EQ(rankings[0][0].distance, 1);
  EXPECT_EQ(rankings[0][1].modern_position, 2);
  EXPECT_EQ(rankings[0][1].distance, 9);

  options.messages = [](std::string_view) {};
  const modern_quality quality = compare_modern(run, 0.5, true, options);
  ASSERT_EQ(quality.variables.size(), 1u);  // Site holds no number
  EXPECT_EQ(quality.variables[0].name, "SST August");
  // Three modern samples make 3 * 2 / 2 = 3 pairs.
  EXPECT_EQ(quality.threshold.pairs, 3);
  const std::vector<reconstruction_row> rows = reconstruct_all(run, rankings, quality);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].mean.at(0), 25.5);  // only m1 has the figure

  // The modern data base packed once for both calls: the same rankings. A
  // store made for another run is refused.
  packed_store packings(run);
  // options keeps only the address of packings, so the store must live as long as these options
  // are used.
  options.packings = &packings;
  EXPECT_EQ(compare_modern(run, 0.5, true, options).threshold.value, quality.threshold.value);
  const std::vector<std::vector<comparison>> again = rank_analogs(run, options);
  ASSERT_EQ(again.size(), rankings.size());
  for (std::size_t f = 0; f < again.size(); ++f) {
    ASSERT_EQ(again[f].size(), rankings[f].size());
    for (std::size_t r = 0; r < again[f].size(); ++r) {
      EXPECT_EQ(again[f][r].modern_position, rankings[f][r].modern_position);
      EXPECT_EQ(again[f][r].distance, rankings[f][r].distance);
    }
  }
  // Built from the same tables, and still refused: a store belongs to the run it was made from,
  // not to equal contents.
  const loaded_run other = table_run("manh", 2);
  EXPECT_THROW(rank_analogs(other, options), std::invalid_argument);
}

// A fossil sample whose every value is missing is 0 away from every modern
// sample: its analogs are the files' order, and it is reconstructed, also
// by the bootstrap, from none.
TEST(Library, AFossilSampleWithoutAnyValueIsReconstructedFromNoAnalog) {
  data_table fossil;
  fossil.label = "core table";
  fossil.sample_names = {"f1", "gap"};
  fossil.variable_names = {"G_ruber", "N_pachy"};
  fossil.values = {9, 0, missing_value, missing_value};
  data_base_list modern, fossils;
  modern.push_back(data_base_from_table(modern_table()));
  fossils.push_back(data_base_from_table(fossil));
  const loaded_run run = make_run(std::move(modern), std::move(fossils), "manhattan", 2, {"SST August"},
                                  [](std::string_view) {});
  work_options options;
  options.messages = [](std::string_view) {};
  modern_settings settings;
  settings.bootstrap = {20, 7};
  const modern_quality quality = compare_modern(run, 0.5, settings, options);
  // The depth depends on the quality, so compare_modern has to run before rank_analogs here. The
  // same rankings then serve reconstruct_all and bootstrap_all.
  const auto rankings = rank_analogs(run, options, reconstruction_depth(run, quality, settings.bootstrap));
  ASSERT_EQ(rankings.size(), 2u);
  EXPECT_EQ(rankings[1].at(0).distance, 0);  // as the report ranks it
  const std::vector<reconstruction_row> rows = reconstruct_all(run, rankings, quality);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].mean.at(0), 25.5);
  // The ranking lists modern samples at distance 0, yet none counts as an analog, so the figures
  // are NaN and no_close_analog is unset rather than true or false. NaN differs from itself, hence
  // isnan in place of EXPECT_EQ.
  EXPECT_EQ(rows[1].analogs, 0u);
  EXPECT_TRUE(std::isnan(rows[1].minimum_distance));
  EXPECT_FALSE(rows[1].no_close_analog.has_value());
  EXPECT_TRUE(std::isnan(rows[1].mean.at(0)));
  EXPECT_TRUE(std::isnan(rows[1].weighted_mean.at(0)));
  const auto estimates = bootstrap_all(run, rankings, quality, settings.bootstrap, options);
  ASSERT_EQ(estimates.size(), 2u);
  // f1 gets an estimate in the same call, so the NaNs of the second sample come from its missing
  // values and not from a bootstrap that gave nothing.
  EXPECT_FALSE(std::isnan(estimates[0].at(0).estimate));
  for (const bootstrap_estimate& e : estimates[1]) EXPECT_TRUE(std::isnan(e.estimate));
}

// The reference computation is the yardstick, and the kernels must match it to the bit, not just
// closely: a sum taken in another order may round differently and fail. Asking for 3 analogs keeps
// all three modern samples, so no distance escapes the check.
TEST(Library, EveryKernelRanksAsTheReferenceMeasures) {
  for (const measure_descriptor& measure : measure_catalogue()) {
    const loaded_run run = table_run(measure.name, 3);
    work_options options;
    options.messages = [](std::string_view) {};
    options.reference = true;
    const std::vector<std::vector<comparison>> reference = rank_analogs(run, options);
    options.reference = false;
    for (instruction_set set : {instruction_set::baseline, best_instruction_set()}) {
      options.kernels = set;
      const std::vector<std::vector<comparison>> fast = rank_analogs(run, options);
      ASSERT_EQ(fast.size(), reference.size());
      for (std::size_t f = 0; f < fast.size(); ++f) {
        ASSERT_EQ(fast[f].size(), reference[f].size()) << measure.name;
        for (std::size_t r = 0; r < fast[f].size(); ++r) {
          EXPECT_EQ(fast[f][r].modern_position, reference[f][r].modern_position) << measure.name;
          EXPECT_TRUE(testing::same_bits(fast[f][r].distance, reference[f][r].distance)) << measure.name;
        }
      }
    }
  }
}

// The program and the R package's run description share the check.
TEST(Library, ARunThatNeedsModernSamplesHasSome) {
  struct case_row {
    bool modern, fossil, modern_outputs, error;
  };
  // The rows give the rule: an error is due when there is no modern data base and either a fossil
  // one or a modern output needs it. A run with nothing in it passes.
  for (const case_row& row : {case_row{true, true, true, false}, case_row{true, false, false, false},
                              case_row{false, false, false, false}, case_row{false, true, false, true},
                              case_row{false, false, true, true}}) {
    data_base_list modern, fossil;
    if (row.modern) modern.push_back(data_base_from_table(modern_table()));
    if (row.fossil) fossil.push_back(data_base_from_table(modern_table()));
    const loaded_run run = make_run(std::move(modern), std::move(fossil), "manhattan", 1, {});
    if (row.error) {
      // No modern data base at all: the run description is to blame.
      EXPECT_EQ(fatal_output_of([&] { require_modern_samples(run, row.modern_outputs); }),
                "Error: no modern samples to compare with: the run description has no basis block\n");
    } else {
      EXPECT_NO_THROW(require_modern_samples(run, row.modern_outputs));
    }
  }
}

TEST(Library, UnknownMeasureAndCancelledWork) {
  // chord is refused although squared_chord ends in it, while manh above stands for manhattan.
  EXPECT_EQ(fatal_output_of([] { table_run("chord", 1); }), "Error: unknown distance measure \"chord\"\n");
  const loaded_run run = table_run("squared_chord", 1);
  // The flag is set before any work starts, so the outcome does not depend on timing. options
  // holds its address, and clearing it is enough for the same run and options to work again.
  std::atomic<bool> cancel = true;
  work_options options;
  options.cancel = &cancel;
  options.messages = [](std::string_view) {};
  EXPECT_THROW(rank_analogs(run, options), cancelled);
  EXPECT_THROW(compare_modern(run, 0.05, true, options), cancelled);
  cancel = false;
  EXPECT_EQ(rank_analogs(run, options).size(), 2u);
}

}  // namespace
}  // namespace turvek
