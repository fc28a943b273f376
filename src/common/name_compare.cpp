#include "common/exact_arithmetic.h"

#include "common/name_compare.h"

#include <cctype>

namespace turvek {
namespace {

// Upper-casing in the C locale, taking the byte as unsigned.
int upper(std::string_view text, std::size_t position) {
  if (position >= text.size()) return 0;
  return std::toupper(static_cast<unsigned char>(text[position]));
}

}  // namespace

int name_compare(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 0;
  for (std::size_t position = 0;; ++position) {
    int difference = upper(a, position) - upper(b, position);
    if (difference != 0 || position + 1 >= a.size()) return difference;
  }
}

}  // namespace turvek
