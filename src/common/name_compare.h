// The case-insensitive comparison through which every keyword, format,
// measure, statistic and the report name "all" is looked up.
#pragma once

#include <string_view>

namespace turvek {

// 0 when a matches b: the same letters ignoring case, or a is a leading part
// of b. Negative when a orders before b, positive after. a is the text being
// looked up, b the table's name; the relation is not symmetric.
int name_compare(std::string_view a, std::string_view b);

}  // namespace turvek
