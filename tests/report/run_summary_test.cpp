/*
 * Checks the text that run_summary builds from a loaded run, a run_outcome filled in by hand and a
 * warning_record. The data base and variable counts come from the run, the report and output lines
 * from the outcome, and the warning counts from the record. The first test constructs the record
 * before it prints the messages to be counted, then asks for the summary. The expected strings fix
 * wording, order and indentation, so a change to the layout has to be made here too.
 */
#include "report/run_summary.h"

#include <gtest/gtest.h>

#include "data_base_builder.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::make_base;

TEST(RunSummary, DataBasesPairsOutputsAndWarnings) {
  testing::run_setup settings;
  settings.modern_bases.push_back(make_base("modern.txt", {"a", "b", "c"}, {{"m1", {1, 2, 3}}, {"m2", {1, 2, 3}}}));
  auto missing = make_base("gone.txt", {}, {});
  // Both paths are expected in this base's own line, after its counts and a semicolon.
  missing->unopened_files = {"gone.txt", "gone.meta"};
  settings.modern_bases.push_back(std::move(missing));
  settings.fossil_bases.push_back(make_base("core.txt", {"b", "c", "d", "e"}, {{"c1", {1, 2, 3, 4}}}));
  auto empty = make_base("empty.txt", {"a"}, {});
  // The note reappears word for word in the summary, so this text and the expected one must change
  // together.
  empty->reading_notes = {"every line of empty.meta has one field more than its header, whose names so stand one "
                          "column to the left of their values (R's write.table writes such a header unless given "
                          "col.names = NA)"};
  settings.fossil_bases.push_back(std::move(empty));
  const loaded_run run = settings.run(manhattan);

  warning_record warnings;
  testing::output_of([] {
    print_message(warning_kind::unmatched_variable, "Warning: one");
    print_message(warning_kind::unmatched_variable, "Warning: two");
    // A message of this kind is counted and also repeated below the warnings line; the two
    // unmatched variables are just counted.
    print_message(warning_kind::unknown_format, "Warning: unknown format \"csv\" of core.txt, read as tab");
    // Printed without a kind, so it is counted under "other".
    print_message("Warning: something else");
  });
  run_outcome outcome;
  outcome.description = "run.txt";
  outcome.threads = 4;
  outcome.report_name = "report.txt";
  outcome.report_written = true;
  outcome.analogs = 2;
  outcome.outputs = {{"reconstruction table", "recon.txt", true}, {"plot", "plot.svg", true}};
  EXPECT_EQ(run_summary(run, outcome, warnings),
            "Run of run.txt:\n"
            "  modern data base 1: modern.txt (tab), 2 samples, 3 working variables\n"
            "  modern data base 2: gone.txt (tab), 0 samples, 0 working variables; could not open gone.txt, gone.meta\n"
            "  fossil data base 1: core.txt (tab), 1 sample, 4 working variables\n"
            "  fossil data base 2: empty.txt (tab), 0 samples, 1 working variable; every line of empty.meta has one "
            "field more than its header, whose names so stand one column to the left of their values (R's "
            "write.table writes such a header unless given col.names = NA)\n"
            "  core.txt with modern.txt: 2 variables in common, 2 only in core.txt, 1 only in modern.txt\n"
            "  core.txt with gone.txt: 0 variables in common, 4 only in core.txt, 0 only in gone.txt\n"
            "  measure: manhattan (a dissimilarity: the smallest value ranks first)\n"
            "  threads: 4\n"
            "  report: report.txt, 1 fossil sample with 2 analogs each\n"
            "  reconstruction table: recon.txt\n"
            "  plot: plot.svg\n"
            "  warnings: 4 (1 unknown format, 2 unmatched variables, 1 other)\n"
            "    Warning: unknown format \"csv\" of core.txt, read as tab\n");
}

TEST(RunSummary, ReportOnStandardOutputOrNotWritten) {
  testing::run_setup settings;
  settings.modern_bases.push_back(make_base("m.txt", {"a"}, {{"m1", {1}}}));
  const loaded_run run = settings.run(manhattan);
  const warning_record warnings;
  run_outcome outcome;
  outcome.description = "stdin";
  outcome.report_name = "out.txt";
  outcome.earlier_report_left = true;
  // With false as its last field the output is listed as not written, and recon.txt is not named.
  outcome.outputs = {{"reconstruction table", "recon.txt", false}};
  const std::string summary = run_summary(run, outcome, warnings);
  EXPECT_NE(summary.find("  report: not written, no fossil samples; the earlier out.txt is left as it was\n"
                         "  reconstruction table: not written, no fossil samples\n"
                         "  warnings: none\n"),
            std::string::npos)
      << summary;
  outcome.report_written = true;
  // The line now says standard output in place of out.txt. Both its counts are 0, as the run has
  // no fossil base and analogs was not set.
  outcome.report_to_standard_output = true;
  EXPECT_NE(run_summary(run, outcome, warnings).find("  report: standard output, 0 fossil samples with 0 analogs each\n"),
            std::string::npos);
}

}  // namespace
}  // namespace turvek
