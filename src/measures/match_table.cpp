/*
 * Pairs the working variables of two data bases by name, in one merge over their name lists.
 * build_match_table records index pairs and can warn about names left single, while
 * common_variable_count walks the same way and only counts. Both need the lists in byte order,
 * since a name once passed is not looked at again.
 */
#include "common/exact_arithmetic.h"

#include "measures/match_table.h"

#include <algorithm>
#include <new>
#include <string>

#include "common/messages.h"

namespace turvek {

match_table build_match_table(const data_base& fossil, const data_base& modern, bool warn) {
  const std::vector<std::string>& fossil_names = fossil.variable_names;
  const std::vector<std::string>& modern_names = modern.variable_names;
  match_table table;
  try {
    // A pair uses up one name of each list, so the shorter list bounds the pairs; the extra place
    // is for the end pair. The push_backs below therefore never allocate.
    table.reserve(std::min(fossil_names.size(), modern_names.size()) + 1);
  } catch (const std::bad_alloc&) {
    fatal_error("Error: could not allocate space for match table");
  }
  // Both lists are sorted byte-wise, so one merge pass pairs them; the
  // names left in either list when the other runs out are unmatched too.
  auto unmatched = [warn](const data_base& own, const std::string& name, const data_base& other) {
    if (!warn) return;
    print_message(warning_kind::unmatched_variable, "Warning: data from %s contains variable \"%s\" not found in %s",
                  own.data_path.c_str(), name.c_str(), other.data_path.c_str());
  };
  std::size_t i = 0;
  std::size_t j = 0;
  // The smaller name can have no partner further on, so it is dropped. Fossil A, B, D and modern
  // B, C give the pair (1, 0); A and C are unmatched here, D in the loop after.
  while (i < fossil_names.size() && j < modern_names.size()) {
    int order = fossil_names[i].compare(modern_names[j]);
    if (order < 0) {
      unmatched(fossil, fossil_names[i++], modern);
    } else if (order > 0) {
      unmatched(modern, modern_names[j++], fossil);
    } else {
      // Both sides advance, so equal names pair in turn: two A against one A give one pair and one
      // unmatched name.
      table.push_back({static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
      ++i;
      ++j;
    }
  }
  for (; i < fossil_names.size(); ++i) unmatched(fossil, fossil_names[i], modern);
  for (; j < modern_names.size(); ++j) unmatched(modern, modern_names[j], fossil);
  table.push_back({-1, -1});
  return table;
}

std::size_t common_variable_count(const data_base& fossil, const data_base& modern) {
  const std::vector<std::string>& a = fossil.variable_names;
  const std::vector<std::string>& b = modern.variable_names;
  std::size_t i = 0, j = 0, common = 0;
  while (i < a.size() && j < b.size()) {
    const int order = a[i].compare(b[j]);
    // Equal names pass all three tests, so the result is the length of the match table without its
    // end pair.
    if (order <= 0) ++i;
    if (order >= 0) ++j;
    if (order == 0) ++common;
  }
  return common;
}

}  // namespace turvek
