// The analog search: the measure, the report list, the match tables, and
// the ranking of every modern sample for each fossil sample.
#pragma once

#include <functional>
#include <span>

#include "driver/comparison.h"
#include "measures/measures.h"
#include "report/report.h"
#include "rundesc/run_description.h"

namespace turvek {

// Looks the measure up and stores its similarity flag; ends the run with
// "unknown distance measure" when no row matches.
measure_function select_measure(run_settings& settings);

// The "all" rule: a report name matching "all" replaces the list by the
// union of the modern data bases' meta names, in order of first appearance.
void settle_report_names(run_settings& settings);

// Pairs the working variables both data bases have under the same name,
// warning once for each unmatched name the merge meets.
match_table build_match_table(const data_base& fossil, const data_base& modern);

// -1, 0, +1 as the first distance is less than, neither, greater than the
// second (reversed for compare_descending); not-a-number compares equal.
int compare_ascending(const comparison& a, const comparison& b);
int compare_descending(const comparison& a, const comparison& b);

// Sees each fossil sample with the ranking the report writer got, in the
// same order, after its block is written.
using search_observer = std::function<void(const sample& fossil, std::span<const comparison> ranked)>;

// Compares every fossil sample with every modern sample and hands each
// ranking to the report writer, in fossil order, and then to the observer.
// The twelve measures run packed and in parallel on threads threads (0:
// every hardware thread), with the reference's results; progress asks for
// the progress display on standard error.
void run_search(run_settings& settings, measure_function measure, bool similarity, report_writer& report,
                int threads, bool progress = false, const search_observer& observer = {});

// The same search, one measure call per pair of samples in the calling
// thread: the reference for the fast one.
void run_reference_search(run_settings& settings, measure_function measure, bool similarity, report_writer& report,
                          const search_observer& observer = {});

}  // namespace turvek
