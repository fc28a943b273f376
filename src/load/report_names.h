// The report meta names once every data base is loaded.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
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

// The first column of each meta variable name of a data base, so that
// finding the report's columns costs one lookup per name however many meta
// variables there are. Names are compared byte for byte. The data base's
// names must not change while the index is in use.
class meta_columns {
 public:
  explicit meta_columns(const data_base& base);
  // The column of name, or -1.
  int find(const std::string& name) const;

 private:
  std::unordered_map<std::string_view, int> first_;
};

}  // namespace turvek
