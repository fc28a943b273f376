/*
 * Turns the results of a run into one block of text and returns it; nothing is printed here. The
 * lines are appended to a single string in a fixed order: the data bases, the pairs of fossil and
 * modern bases, the measure and threads, the outputs, and the warnings last. What was loaded comes
 * from the run, what was written from the outcome, and the warnings from their record, so all
 * three must be complete before the call.
 */
#include "common/exact_arithmetic.h"

#include "report/run_summary.h"

#include <cstdio>
#include <iterator>

#include "database/formats.h"
#include "measures/match_table.h"

namespace turvek {
namespace {

// Only a count of exactly 1 takes the singular, so 0 gives "0 samples". Both forms are passed
// whole because the plural may change a word in the middle, as in "file not opened" and "files not
// opened".
std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The texts carry no number of their own: counted puts it in front of them.
struct kind_label {
  warning_kind kind;
  const char* one;
  const char* many;
};

// In the order the summary lists them.
constexpr kind_label kind_labels[] = {
    {warning_kind::unopened_file, "file not opened", "files not opened"},
    {warning_kind::unknown_format, "unknown format", "unknown formats"},
    {warning_kind::encoding, "file not in plain text", "files not in plain text"},
    {warning_kind::not_numbers, "file with fields that are not numbers", "files with fields that are not numbers"},
    {warning_kind::decimal_marks, "file with two decimal marks", "files with two decimal marks"},
    {warning_kind::extra_data, "line with extra data", "lines with extra data"},
    {warning_kind::meta_mismatch, "meta data mismatch", "meta data mismatches"},
    {warning_kind::rules, "rule for a variable not in the data", "rules for variables not in the data"},
    {warning_kind::quotes, "file with quoted fields over several lines or left open",
     "files with quoted fields over several lines or left open"},
    {warning_kind::unread_samples, "file with samples not read", "files with samples not read"},
    {warning_kind::no_value, "data base with samples that have no value", "data bases with samples that have no value"},
    {warning_kind::not_finite, "data base with values that are not finite", "data bases with values that are not finite"},
    {warning_kind::negative_values, "data base with negative values", "data bases with negative values"},
    {warning_kind::figures_short, "figure short of samples", "figures short of samples"},
    {warning_kind::figure_texts, "meta variable with texts among its figures", "meta variables with texts among their figures"},
    {warning_kind::unknown_meta_name, "report name no modern data base has", "report names no modern data base has"},
    {warning_kind::unmatched_variable, "unmatched variable", "unmatched variables"},
    {warning_kind::units, "pair in different units", "pairs in different units"},
    {warning_kind::other, "other", "others"},
};
// A kind added without a row here would be missing from the breakdown of the warnings, so the
// build stops when the lengths differ. Only the lengths are compared, so each row must still name
// a different kind.
static_assert(std::size(kind_labels) == warning_kinds, "every kind of warning has its label");

// Appends one whole line, newline included, to the text. The number is printed as it is given, so
// the caller counts from 1.
void data_base_line(std::string& text, const char* role, std::size_t number, const data_base& base) {
  text += "  " + std::string(role) + " data base " + std::to_string(number) + ": " + base.data_path + " (" +
          choose_format(base.data_format).name + "), " + counted(base.samples.size(), "sample", "samples") + ", " +
          counted(base.variable_names.size(), "working variable", "working variables");
  if (!base.unopened_files.empty()) {
    text += "; could not open ";
    // An empty file name is shown as a pair of quotes, since otherwise the list would have a gap
    // between its commas.
    for (std::size_t i = 0; i < base.unopened_files.size(); ++i) {
      if (i > 0) text += ", ";
      text += base.unopened_files[i].empty() ? "\"\"" : base.unopened_files[i];
    }
  }
  // Each note brings its own "; ", so the line reads well with or without unopened files before
  // it.
  for (const std::string& note : base.reading_notes) text += "; " + note;
  text += '\n';
}

}  // namespace

std::string run_summary(const loaded_run& run, const run_outcome& outcome, const warning_record& warnings) {
  std::string text = "Run of " + outcome.description + ":\n";
  // Modern and fossil data bases are numbered separately, each list from 1.
  for (std::size_t b = 0; b < run.modern_bases().size(); ++b) data_base_line(text, "modern", b + 1, *run.modern_bases()[b]);
  for (std::size_t b = 0; b < run.fossil_bases().size(); ++b) data_base_line(text, "fossil", b + 1, *run.fossil_bases()[b]);
  for (const auto& fossil : run.fossil_bases()) {
    if (fossil->samples.empty()) continue;  // compared with nothing
    for (const auto& modern : run.modern_bases()) {
      // The two differences below are unsigned, so the common count must not exceed either base's
      // number of variables, or they would wrap around to huge figures. With 40 fossil and 35
      // modern variables, 30 of them in common, the line gives 10 and 5.
      const std::size_t common = common_variable_count(*fossil, *modern);
      text += "  " + fossil->data_path + " with " + modern->data_path + ": " +
              counted(common, "variable", "variables") + " in common, " +
              std::to_string(fossil->variable_names.size() - common) + " only in " + fossil->data_path + ", " +
              std::to_string(modern->variable_names.size() - common) + " only in " + modern->data_path + "\n";
    }
  }
  // The measure by its full name: an abbreviation (distance sq) picks the
  // first measure it begins, which may not be the one meant.
  text += std::string("  measure: ") + run.measure().name +
          (run.similarity() ? " (a similarity: the largest value ranks first)\n"
                            : " (a dissimilarity: the smallest value ranks first)\n");
  text += "  threads: " + std::to_string(outcome.threads) + "\n";
  // Shared by the two branches below in which a report was written.
  const std::string analogs = counted(run.fossil_count(), "fossil sample", "fossil samples") + " with " +
                              counted(outcome.analogs, "analog", "analogs") + " each";
  // Tested first because the other report fields are of use only once a report exists; the earlier
  // report is mentioned in this branch alone.
  if (!outcome.report_written) {
    text += "  report: not written, no fossil samples";
    if (outcome.earlier_report_left) text += "; the earlier " + outcome.report_name + " is left as it was";
    text += "\n";
  } else if (outcome.report_to_standard_output) {
    text += "  report: standard output, " + analogs + "\n";
  } else {
    text += "  report: " + outcome.report_name + ", " + analogs + "\n";
  }
  for (const written_output& output : outcome.outputs) {
    // The reason is a fixed text, so written may be false only for want of fossil samples.
    text += "  " + output.what + ": " + (output.written ? output.path : "not written, no fossil samples") + "\n";
  }
  // With no cycles the seed is left out too.
  if (outcome.bootstrap_cycles > 0) {
    text += "  bootstrap: " + counted(outcome.bootstrap_cycles, "cycle", "cycles") + ", seed " +
            std::to_string(outcome.seed) + "\n";
  }
  if (warnings.total() == 0) {
    text += "  warnings: none\n";
    return text;
  }
  text += "  warnings: " + std::to_string(warnings.total()) + " (";
  bool first = true;
  // Going through the label table fixes the order of the kinds whatever order the warnings came
  // in. Kinds with no warnings are skipped before the comma is added, so two unopened files and
  // one pair of units give "2 files not opened, 1 pair in different units".
  for (const kind_label& label : kind_labels) {
    const std::size_t count = warnings.count(label.kind);
    if (count == 0) continue;
    if (!first) text += ", ";
    first = false;
    text += counted(count, label.one, label.many);
  }
  text += ")\n";
  for (const std::string& warning : warnings.repeated_texts()) text += "    " + warning + "\n";
  return text;
}

}  // namespace turvek
