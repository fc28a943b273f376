#include "common/numbers.h"

#include <clocale>
#include <cstdlib>
#include <string>

#include <locale.h>

namespace turvek {
namespace {

// strtod_l with the C locale, so a user's LC_NUMERIC never changes a value.
locale_t c_locale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

double convert_number(std::string_view text, std::size_t* used) {
  // strtod needs a terminated text; fields are views into a line.
  char small[128];
  std::string large;
  const char* start;
  if (text.size() < sizeof small) {
    text.copy(small, text.size());
    small[text.size()] = '\0';
    start = small;
  } else {
    large.assign(text);
    start = large.c_str();
  }
  char* stop = nullptr;
  double value = strtod_l(start, &stop, c_locale());
  if (used != nullptr) *used = static_cast<std::size_t>(stop - start);
  return value;
}

}  // namespace turvek
