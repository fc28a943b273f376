// The pairing of two data bases' working variables by name, settled once
// per pair of data bases so that the measures only walk index pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "database/data_base.h"

namespace turvek {

// A pair of working variables with the same name in a fossil and a modern
// data base. A table ends with the pair (-1, -1).
struct match_pair {
  std::int32_t fossil_index;
  std::int32_t modern_index;
};
using match_table = std::vector<match_pair>;

// Pairs the working variables both data bases have under the same name,
// warning once for each unmatched name the merge meets (unless warn is
// false: a table built again for a pair already warned about).
match_table build_match_table(const data_base& fossil, const data_base& modern, bool warn = true);

// How many working variables the two data bases share by name; no
// warnings.
std::size_t common_variable_count(const data_base& fossil, const data_base& modern);

}  // namespace turvek
