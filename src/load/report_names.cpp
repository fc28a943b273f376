/*
 * Settles which meta variables the report shows and finds their columns. settle_report_names
 * expands the "all" rule, warn_unknown_report_names checks names against the modern data bases,
 * and meta_columns maps one data base's names to column numbers. Their sets and map hold views of
 * strings owned elsewhere, which must stay unchanged while these are in use.
 */
#include "common/exact_arithmetic.h"

#include "load/report_names.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <unordered_set>

#include "common/messages.h"
#include "common/name_compare.h"

namespace turvek {

std::vector<std::string> settle_report_names(const std::vector<std::string>& names, const data_base_list& modern) {
  const bool all = std::any_of(names.begin(), names.end(),
                               [](const std::string& name) { return name_compare(name, "all") == 0; });
  if (!all) return names;
  std::vector<std::string> settled;
  try {
    // Names already taken, by their text; the union of many wide meta files
    // stays linear in their names.
    std::unordered_set<std::string_view> taken;
    for (const auto& base : modern) {
      for (const std::string& name : base->meta_variable_names) {
        // The view refers to the data base's string, not to the copy in settled, which may move as
        // that vector grows. Names A, B and then B, C settle as A, B, C.
        if (taken.insert(name).second) settled.push_back(name);
      }
    }
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not enlarge space for output meta data names");
  }
  return settled;
}

void warn_unknown_report_names(const std::vector<std::string>& names, const data_base_list& modern) {
  std::unordered_set<std::string_view> known;
  for (const auto& base : modern)
    for (const std::string& name : base->meta_variable_names) known.insert(name);
  std::unordered_set<std::string_view> warned;
  for (const std::string& name : names) {
    // Only an unknown name reaches the insert, which fails for a repeated one and so keeps it from
    // warning twice.
    if (known.count(name) == 0 && warned.insert(name).second)
      print_message(warning_kind::unknown_meta_name, "Warning: no modern data base has meta variable \"%s\"", name.c_str());
  }
}

meta_columns::meta_columns(const data_base& base) {
  first_.reserve(base.meta_variable_names.size());
  // try_emplace leaves an existing entry alone, so of the names A, B, A the map keeps A at column
  // 0.
  for (std::size_t c = 0; c < base.meta_variable_names.size(); ++c)
    first_.try_emplace(base.meta_variable_names[c], static_cast<int>(c));
}

int meta_columns::find(const std::string& name) const {
  const auto found = first_.find(name);
  return found == first_.end() ? -1 : found->second;
}

}  // namespace turvek
