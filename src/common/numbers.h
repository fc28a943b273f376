// Text-to-number conversion with exactly the results of C's strtod in the
// C locale, whatever the user's locale is.
#pragma once

#include <cstddef>
#include <string_view>

namespace turvek {

// Converts the longest leading part of text that forms a number, after
// leading white space, as strtod does. used receives the number of
// characters consumed (0 when no number was found; the result is then 0).
double convert_number(std::string_view text, std::size_t* used = nullptr);

}  // namespace turvek
