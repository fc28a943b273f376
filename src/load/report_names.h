// The report meta names once every data base is loaded.
#pragma once

#include <string>
#include <vector>

#include "load/loader.h"

namespace turvek {

// The "all" rule: when a report name matches "all", the list becomes the
// union of the modern data bases' meta names, in order of first appearance;
// otherwise it stays as the run description gave it.
std::vector<std::string> settle_report_names(const std::vector<std::string>& names, const data_base_list& modern);

// Warns once for each report name that no modern data base has as a meta
// variable (the report column would be empty throughout).
void warn_unknown_report_names(const std::vector<std::string>& names, const data_base_list& modern);

}  // namespace turvek
