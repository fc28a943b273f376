// Text-to-number conversion with exactly the results of C's strtod in the
// C locale, whatever the user's locale is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace turvek {

// Converts the longest leading part of text that forms a number, after
// leading white space, as strtod does. used receives the number of
// characters consumed (0 when no number was found; the result is then 0).
double convert_number(std::string_view text, std::size_t* used = nullptr);

// A field of a data file: its value as convert_number reads it, and
// whether the field is as a whole (white space around it aside) a finite
// decimal number; an empty or blank field is none. One parse for both.
struct field_number {
  double value;
  bool decimal;
};
field_number convert_field(std::string_view text);

// A decimal without exponent whose digits, the point left out, make an
// integer w of at most 2^53, with at most 22 digits after the point, as
// nearly every field of a data file is: w and 10^k are then exact doubles,
// and w / 10^k, one correctly rounded division, is the double nearest to
// the decimal, the one strtod gives. Its end goes to stop; false for any
// other text, which the full parser takes.
inline bool short_decimal(const char* first, const char* last, double& value, const char*& stop) {
  static constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* p = first;
  const bool negative = p < last && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  int count = 0;
  for (; p < last && is_digit(*p) && count < 20; ++p, ++count) digits = digits * 10 + static_cast<unsigned>(*p - '0');
  int fraction = 0;
  if (p < last && *p == '.') {
    ++p;
    for (; p < last && is_digit(*p) && count < 20; ++p, ++count, ++fraction)
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
  }
  if (count == 0 || count > 19 || fraction > 22 || digits > (std::uint64_t{1} << 53)) return false;
  if (p < last && (is_digit(*p) || *p == 'e' || *p == 'E')) return false;
  double magnitude = static_cast<double>(digits);
  if (fraction > 0) magnitude /= exact_powers_of_ten[fraction];
  value = negative ? -magnitude : magnitude;
  stop = p;
  return true;
}

std::size_t convert_field_until_slowly(std::string_view text, char separator, field_number& number);

// The field at the front of text, which runs up to the first separator (or
// the end of text): its length, and in number what convert_field gives for
// it. A short decimal is converted where it stands, inline, without looking
// for the separator first. The separator is no character of a number (a
// tab, a comma, a semicolon).
inline std::size_t convert_field_until(std::string_view text, char separator, field_number& number) {
  const char* first = text.data();
  const char* last = first + text.size();
  double value;
  const char* stop;
  if (short_decimal(first, last, value, stop) && (stop == last || *stop == separator)) {
    number = {value, true};
    return static_cast<std::size_t>(stop - first);
  }
  return convert_field_until_slowly(text, separator, number);
}

// The number a text stands for when the whole text, blanks (spaces and tabs)
// at either end aside, is a finite decimal number in the C locale: an
// optional sign, digits with at most one point, an optional exponent. Hex,
// inf and nan are not decimal numbers.
std::optional<double> decimal_number(std::string_view text);

// The text with every comma made a point: a number written with a decimal
// comma (1,5) as the conversions above read it.
std::string comma_as_point(std::string_view text);

}  // namespace turvek
