/*
 * Checks the number conversions against independent answers. Prefix conversion must agree with
 * strtod, and conversion up to a separator must agree with convert_field on the field cut out
 * beforehand; both comparisons cover the value's bits and the length taken, first over chosen edge
 * cases and then over seeded random decimals. The stricter decimal_number is checked against a
 * table of expected results.
 */
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>

namespace turvek {
namespace {

// The reference: C's strtod on a terminated copy.
void expect_like_strtod(const std::string& text) {
  char* stop = nullptr;
  double want = std::strtod(text.c_str(), &stop);
  // No text used here is 99 characters long, so a count left unset shows up as a mismatch.
  std::size_t used = 99;
  double got = convert_number(text, &used);
  EXPECT_EQ(used, static_cast<std::size_t>(stop - text.c_str())) << '"' << text << '"';
  // Comparing bytes tells -0 from 0 and lets a NaN match an identical NaN, neither of which ==
  // would do.
  EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << '"' << text << "\" gave " << got << ", strtod " << want;
}

TEST(Numbers, FormsThatStrtodTakes) {
  const char* cases[] = {"",        "0",        "-0",         "12abc",    "  \t\v 3.5", "1.5e3",  "1e",
                         "1e+",     "-1e-400",  "1e400",      "-1e400",   "+4",         "0x1p3",  "0X1A",
                         "-0x10",   "inf",      "-Infinity",  "nan",      "-nan",       "nan(12)", ".5",
                         "5.",      ".",        "-.e1",       "abc",      "-999",       "1,5",    "0.1",
                         "4.9e-324", "2.2250738585072011e-308", "179769313486231580793728971405301e276",
                         "00012.50", "-", "0x", "1.0000000000000000000000000000001", "9007199254740993"};
  for (const char* text : cases) expect_like_strtod(text);
}

TEST(Numbers, RandomDecimalsRoundLikeStrtod) {
  std::mt19937_64 random(20261222);
  std::uniform_int_distribution<int> digit(0, 9), length(1, 20), exponent(-330, 330);
  for (int i = 0; i < 200000; ++i) {
    std::string text = (random() & 1) ? "-" : "";
    int before = length(random);
    for (int d = 0; d < before; ++d) text += static_cast<char>('0' + digit(random));
    if (random() & 1) {
      text += '.';
      int after = length(random);
      for (int d = 0; d < after; ++d) text += static_cast<char>('0' + digit(random));
    }
    // About one text in four gets an exponent, in a range wide enough to reach both overflow and
    // underflow.
    if ((random() & 3) == 0) text += "e" + std::to_string(exponent(random));
    expect_like_strtod(text);
    // The first mismatch ends the loop, so one fault does not print thousands of failures.
    if (HasFailure()) break;
  }
}

// A field converted up to its separator, inline where it is a short
// decimal, is what convert_field gives for the field cut out first.
void expect_like_field(const std::string& field) {
  for (const char* after : {"", "\t", "\t7", ",x", ";1"}) {
    const std::string text = field + after;
    // With nothing after the field a tab is sought and not found, so the expected end becomes the
    // text's size.
    const char separator = after[0] == '\0' ? '\t' : after[0];
    field_number got{};
    const std::size_t length = convert_field_until(text, separator, got);
    // The end is searched for, not taken from the field's length: "1,5" followed by ",x" ends at
    // 1, and only "1" is converted.
    const std::size_t end = std::min(text.find(separator), text.size());
    const field_number want = convert_field(std::string_view(text).substr(0, end));
    EXPECT_EQ(length, end) << '"' << text << '"';
    EXPECT_EQ(std::memcmp(&got.value, &want.value, sizeof got.value), 0) << '"' << text << '"';
    EXPECT_EQ(got.decimal, want.decimal) << '"' << text << '"';
  }
}

TEST(Numbers, FieldsUpToTheirSeparator) {
  const char* cases[] = {"",     "0",       "-0",     "-0.0",    "12.5",    "5.",    ".5",      "-.5",
                         ".",    "-",       "12abc",  " 3",      "3 ",      "1e5",   "1E-2",    "1e",
                         "0x10", "+4",      "inf",    "nan",     "1e999",   "NA",    "1,5",     "007",
                         "9007199254740992",  "9007199254740993", "1234567890123456789", "12345678901234567890",
                         "0.0000000000000000000001", "0.00000000000000000000001", "4.9e-324",
                         "0.1000000000000000055511151231257827"};
  for (const char* text : cases) expect_like_field(text);
  std::mt19937_64 random(20261223);
  std::uniform_int_distribution<int> digit(0, 9), length(0, 12);
  for (int i = 0; i < 100000 && !HasFailure(); ++i) {
    std::string text = (random() & 1) ? "-" : "";
    // Either run of digits may be empty, so "", "-" and "." also come up; together they reach 24
    // digits.
    for (int d = length(random); d > 0; --d) text += static_cast<char>('0' + digit(random));
    if (random() & 1) text += '.';
    for (int d = length(random); d > 0; --d) text += static_cast<char>('0' + digit(random));
    expect_like_field(text);
  }
}

TEST(DecimalNumber, WholeTextBlanksAside) {
  // The whole text must be a finite decimal: spaces and tabs around it are accepted, but a
  // newline, hexadecimal, inf, nan or an overflowing exponent gives no value.
  struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"12.5", 12.5},   {" \t-3 ", -3},   {"+.5", 0.5},        {"5.", 5},          {"1e3", 1000},
      {"2.5E-1", 0.25}, {"-0", 0},        {"", std::nullopt},  {" ", std::nullopt}, {".", std::nullopt},
      {"abc", std::nullopt}, {"12abc", std::nullopt}, {"1 2", std::nullopt}, {"0x1A", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt},   {"1e999", std::nullopt}, {"1e", std::nullopt},
      {"--1", std::nullopt}, {"1\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_number(c.text), c.value) << '"' << c.text << '"';
  // The table cannot show this, since -0.0 == 0.0: the minus sign of a zero is dropped.
  EXPECT_FALSE(std::signbit(*decimal_number("-0")));
}

}  // namespace
}  // namespace turvek
