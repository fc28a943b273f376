#include "load/report_names.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/name_compare.h"

namespace turvek {

void settle_report_names(run_settings& settings) {
  std::vector<std::string>& names = settings.report_meta_names;
  bool all = std::any_of(names.begin(), names.end(),
                         [](const std::string& name) { return name_compare(name, "all") == 0; });
  if (!all) return;
  names.clear();
  try {
    for (const auto& base : settings.modern_bases) {
      for (const std::string& name : base->meta_variable_names) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    }
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not enlarge space for output meta data names");
  }
}

}  // namespace turvek
