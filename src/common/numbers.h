// Text-to-number conversion with exactly the results of C's strtod in the
// C locale, whatever the user's locale is.
#pragma once

#include <cstddef>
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

// The number a text stands for when the whole text, blanks (spaces and tabs)
// at either end aside, is a finite decimal number in the C locale: an
// optional sign, digits with at most one point, an optional exponent. Hex,
// inf and nan are not decimal numbers.
std::optional<double> decimal_number(std::string_view text);

// The text with every comma made a point: a number written with a decimal
// comma (1,5) as the conversions above read it.
std::string comma_as_point(std::string_view text);

}  // namespace turvek
