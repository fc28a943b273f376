#include "measures/match_table.h"

#include <algorithm>
#include <new>
#include <string>

#include "common/messages.h"

namespace turvek {

match_table build_match_table(const data_base& fossil, const data_base& modern) {
  const std::vector<std::string>& fossil_names = fossil.variable_names;
  const std::vector<std::string>& modern_names = modern.variable_names;
  match_table table;
  try {
    table.reserve(std::min(fossil_names.size(), modern_names.size()) + 1);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate space for match table");
  }
  // Both lists are sorted byte-wise, so one merge pass pairs them. Names
  // left over when one list runs out are not reported.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < fossil_names.size() && j < modern_names.size()) {
    int order = fossil_names[i].compare(modern_names[j]);
    if (order < 0) {
      print_message("Warning: data from %s contains variable \"%s\" not found in %s", fossil.data_path.c_str(),
                    fossil_names[i].c_str(), modern.data_path.c_str());
      ++i;
    } else if (order > 0) {
      print_message("Warning: data from %s contains variable \"%s\" not found in %s", modern.data_path.c_str(),
                    modern_names[j].c_str(), fossil.data_path.c_str());
      ++j;
    } else {
      table.push_back({static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
      ++i;
      ++j;
    }
  }
  table.push_back({-1, -1});
  return table;
}

std::size_t common_variable_count(const data_base& fossil, const data_base& modern) {
  const std::vector<std::string>& a = fossil.variable_names;
  const std::vector<std::string>& b = modern.variable_names;
  std::size_t i = 0, j = 0, common = 0;
  while (i < a.size() && j < b.size()) {
    const int order = a[i].compare(b[j]);
    if (order <= 0) ++i;
    if (order >= 0) ++j;
    if (order == 0) ++common;
  }
  return common;
}

}  // namespace turvek
