// The report meta names once every data base is loaded.
#pragma once

#include "rundesc/run_description.h"

namespace turvek {

// The "all" rule: a report name matching "all" replaces the list by the
// union of the modern data bases' meta names, in order of first appearance.
void settle_report_names(run_settings& settings);

}  // namespace turvek
