#include "common/exact_arithmetic.h"

#include "common/numbers.h"

// fast_float when it is installed (Debian's libfast-float-dev), else the
// standard library's from_chars, which libstdc++ 12 builds on the same
// algorithm: both round exactly as strtod does.
#if defined(TURVEK_FAST_FLOAT) || (!defined(TURVEK_NO_FAST_FLOAT) && __has_include(<fast_float/fast_float.h>))
#include <fast_float/fast_float.h>
#define TURVEK_USE_FAST_FLOAT 1
#endif

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

#include <locale.h>

#include "common/text_input.h"

namespace turvek {
namespace {

// strtod_l with the C locale, so a user's LC_NUMERIC never changes a value.
locale_t c_locale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

double strtod_fallback(std::string_view text, std::size_t* used) {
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

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits at text[from...].
std::size_t digits_at(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - from;
}

bool decimal_syntax(std::string_view text) {
  std::size_t p = 0;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
  std::size_t whole = digits_at(text, p);
  p += whole;
  std::size_t fraction = 0;
  if (p < text.size() && text[p] == '.') {
    fraction = digits_at(text, p + 1);
    p += 1 + fraction;
  }
  if (whole + fraction == 0) return false;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    std::size_t exponent = digits_at(text, p);
    if (exponent == 0) return false;
    p += exponent;
  }
  return p == text.size();
}

// A plain decimal (no sign but '-', no hex, inf or nan) from first on, the
// number's end in stop; false when it is none or out of range.
bool plain_decimal(const char* first, const char* last, double& value, const char*& stop) {
  if (short_decimal(first, last, value, stop)) return true;
#ifdef TURVEK_USE_FAST_FLOAT
  const fast_float::from_chars_result result = fast_float::from_chars(first, last, value);
#else
  const std::from_chars_result result = std::from_chars(first, last, value);
#endif
  stop = result.ptr;
  return result.ec == std::errc();
}

// Whether the text from first on starts as a plain decimal for the fast
// parser: an optional minus, then a digit or a point and a digit, and no hex
// prefix. Characters after the number's end (a separator) change nothing.
bool starts_plain(const char* first, const char* last) {
  const char* p = first;
  if (p < last && *p == '-') ++p;
  return p < last && ((*p >= '0' && *p <= '9') || (*p == '.' && p + 1 < last && p[1] >= '0' && p[1] <= '9')) &&
         !(*p == '0' && p + 1 < last && (p[1] == 'x' || p[1] == 'X'));
}

}  // namespace

double convert_number(std::string_view text, std::size_t* used) {
  // Plain decimals (an optional minus, then a digit or a point, no hex
  // prefix) go to the fast parser, which rounds exactly as strtod does;
  // every other form (a plus sign, hex, inf, nan and its payloads) goes to
  // strtod.
  std::size_t start = 0;
  while (start < text.size() && is_space(text[start])) ++start;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const char* p = first;
  if (p < last && *p == '-') ++p;
  bool plain = p < last && ((*p >= '0' && *p <= '9') || *p == '.');
  if (plain && *p == '0' && p + 1 < last && (p[1] == 'x' || p[1] == 'X')) plain = false;
  if (plain) {
    double value = 0;
    const char* stop = nullptr;
    if (plain_decimal(first, last, value, stop)) {
      if (used != nullptr) *used = static_cast<std::size_t>(stop - text.data());
      return value;
    }
  }
  return strtod_fallback(text, used);
}

field_number convert_field(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_space(text[start])) ++start;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  if (starts_plain(first, last)) {
    double value = 0;
    const char* stop = nullptr;
    if (plain_decimal(first, last, value, stop)) {
      const std::string_view rest(stop, static_cast<std::size_t>(last - stop));
      return {value, is_blank(rest) && std::isfinite(value)};
    }
  }
  std::size_t used = 0;
  const double value = strtod_fallback(text, &used);
  if (used == 0) return {value, false};
  // A plus sign, hex, inf, nan or an overflow: only the first is decimal.
  return {value, is_blank(text.substr(used)) && decimal_syntax(text.substr(start, used - start)) && std::isfinite(value)};
}

std::size_t convert_field_until_slowly(std::string_view text, char separator, field_number& number) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first < last && !is_space(*first) && starts_plain(first, last)) {
    double value = 0;
    const char* stop = nullptr;
    if (plain_decimal(first, last, value, stop) && (stop == last || *stop == separator)) {
      number = {value, std::isfinite(value)};
      return static_cast<std::size_t>(stop - first);
    }
  }
  const std::size_t end = std::min(text.find(separator), text.size());
  number = convert_field(text.substr(0, end));
  return end;
}

std::optional<double> decimal_number(std::string_view text) {
  while (!text.empty() && is_blank_char(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank_char(text.back())) text.remove_suffix(1);
  if (!decimal_syntax(text)) return std::nullopt;
  double value = convert_number(text);
  if (!std::isfinite(value)) return std::nullopt;  // overflow, as 1e999
  return value + 0.0;                              // -0 becomes 0
}

std::string comma_as_point(std::string_view text) {
  std::string result(text);
  std::replace(result.begin(), result.end(), ',', '.');
  return result;
}

}  // namespace turvek
