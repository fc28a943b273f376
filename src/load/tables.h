// Data bases from tables in memory, for callers that hold their data
// already (the library's bindings): the same record the readers fill, with
// names cleaned as the tab reader cleans them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/data_base.h"

namespace turvek {

struct data_table {
  std::string label;                        // names the table in messages, as a path names a file
  std::vector<std::string> sample_names;    // cut to 63 characters
  std::vector<std::string> variable_names;  // "_" to blanks, trailing blanks dropped
  // One row per sample, one value per variable: values[s * variables + v].
  // The missing value is -999.
  std::vector<double> values;
  std::vector<std::string> meta_names;  // cleaned like the variable names
  // Per sample, one entry per meta name (absent where there is none), or
  // no entries at all for a sample without meta data; empty for none.
  std::vector<std::vector<meta_value>> meta_values;
};

// The data base of a table, working variables built (no rules). Ends with
// an error when the table's parts do not fit together.
std::unique_ptr<data_base> data_base_from_table(const data_table& table);

}  // namespace turvek
