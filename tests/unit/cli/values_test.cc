/*
 * Checks the parsers that turn text into bools, integers and floating-point numbers, and the
 * functions FormatFloat and Quote that produce text. A parser returns an error kind and writes its
 * result through a pointer. A syntax error means the text is not in an accepted form, a range
 * error that it is a number the target type cannot hold. The integer and float tables fill the
 * target beforehand, so they also show that a failed parse leaves it alone.
 */
#include "cli/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace cli {
namespace {

constexpr ParseError kOk = ParseError::kNone;
constexpr ParseError kSyntax = ParseError::kSyntax;
constexpr ParseError kRange = ParseError::kRange;

TEST(ParseBool, Spellings) {
  struct Case {
    const char* text;
    ParseError error;
    bool value;
  };
  // Words are accepted in lower case, upper case or with a capital first letter, but not in other
  // mixtures such as tRUE. Blanks are not trimmed.
  const Case cases[] = {
      {"1", kOk, true},          {"t", kOk, true},         {"T", kOk, true},
      {"TRUE", kOk, true},       {"true", kOk, true},      {"True", kOk, true},
      {"0", kOk, false},         {"f", kOk, false},        {"F", kOk, false},
      {"FALSE", kOk, false},     {"false", kOk, false},    {"False", kOk, false},
      {"", kSyntax, false},      {"tRUE", kSyntax, false}, {"yes", kSyntax, false},
      {" true", kSyntax, false}, {"2", kSyntax, false},
  };
  for (const Case& c : cases) {
    // Starting from the opposite of the expected value makes a parser that reports success without
    // writing fail the check.
    bool value = !c.value;
    EXPECT_EQ(ParseBool(c.text, &value), c.error) << c.text;
    if (c.error == kOk) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Syntax errors win over range errors: 99999999999999999999999x is too large long before its last
// letter, yet kSyntax is expected, so the parser has to read on to the end before it reports an
// overflow.
TEST(ParseInt, Int64FormsAndLimits) {
  struct Case {
    const char* text;
    ParseError error;
    int64_t value;
  };
  // The prefix after the sign picks the base: 0x is 16, 0b is 2, and 0o or a bare leading 0 is 8.
  // So "010" is 8, and "08" is a syntax error because 8 is not an octal digit. The negative side
  // reaches one further than the positive, so 9223372036854775808 fits only with a minus sign.
  const Case cases[] = {
      {"0", kOk, 0},
      {"42", kOk, 42},
      {"+42", kOk, 42},
      {"-42", kOk, -42},
      {"010", kOk, 8},
      {"0o17", kOk, 15},
      {"0O17", kOk, 15},
      {"0x10", kOk, 16},
      {"0XfF", kOk, 255},
      {"-0x10", kOk, -16},
      {"0b101", kOk, 5},
      {"0B11", kOk, 3},
      {"9223372036854775807", kOk, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", kOk, std::numeric_limits<int64_t>::min()},
      {"0x7fffffffffffffff", kOk, std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", kRange, 0},
      {"-9223372036854775809", kRange, 0},
      {"99999999999999999999999", kRange, 0},
      {"", kSyntax, 0},
      {"+", kSyntax, 0},
      {"-", kSyntax, 0},
      {"1.5", kSyntax, 0},
      {"08", kSyntax, 0},
      {"0x", kSyntax, 0},
      {"0b2", kSyntax, 0},
      {"0xg", kSyntax, 0},
      {" 1", kSyntax, 0},
      {"1 ", kSyntax, 0},
      {"1_000", kSyntax, 0},
      {"--1", kSyntax, 0},
      {"99999999999999999999999x", kSyntax, 0},
  };
  for (const Case& c : cases) {
    int64_t value = 12345;
    EXPECT_EQ(ParseInt(c.text, &value), c.error) << c.text;
    EXPECT_EQ(value, c.error == kOk ? c.value : 12345) << c.text;
  }
}

TEST(ParseInt, WidthsAndSigns) {
  int32_t i32 = 0;
  // The type of the target sets the limits: 2147483648 parses into an int64_t but is out of range
  // for an int32_t.
  EXPECT_EQ(ParseInt("2147483647", &i32), kOk);
  EXPECT_EQ(i32, 2147483647);
  EXPECT_EQ(ParseInt("-2147483648", &i32), kOk);
  EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ParseInt("2147483648", &i32), kRange);
  EXPECT_EQ(ParseInt("-2147483649", &i32), kRange);

  uint32_t u32 = 0;
  EXPECT_EQ(ParseInt("4294967295", &u32), kOk);
  EXPECT_EQ(u32, 4294967295u);
  EXPECT_EQ(ParseInt("0xffffffff", &u32), kOk);
  EXPECT_EQ(ParseInt("4294967296", &u32), kRange);
  // Unsigned targets accept no sign at all, so "-1" is a syntax error and not a range error; "+1"
  // and "-0" are refused the same way.
  EXPECT_EQ(ParseInt("-1", &u32), kSyntax);
  EXPECT_EQ(ParseInt("+1", &u32), kSyntax);

  uint64_t u64 = 0;
  EXPECT_EQ(ParseInt("18446744073709551615", &u64), kOk);
  EXPECT_EQ(u64, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(ParseInt("18446744073709551616", &u64), kRange);
  // Sixty-four binary ones are 2^64 - 1, the largest uint64_t. A one with sixty-four zeros is
  // 2^64, which is one too many.
  EXPECT_EQ(ParseInt("0b" + std::string(64, '1'), &u64), kOk);
  EXPECT_EQ(ParseInt("0b1" + std::string(64, '0'), &u64), kRange);
  EXPECT_EQ(ParseInt("-0", &u64), kSyntax);
}

TEST(ParseFloat, FormsAndWords) {
  struct Case {
    const char* text;
    ParseError error;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Digits may be missing on one side of the point but not on both, and an exponent needs at least
  // one digit. A leading zero does not mean octal here: "010" is 10, where ParseInt gives 8.
  // Infinity may carry a sign, but "+nan" is refused.
  const Case cases[] = {
      {"1.5", kOk, 1.5},     {"-1.5", kOk, -1.5},   {"+2", kOk, 2},        {".5", kOk, 0.5},
      {"5.", kOk, 5},        {"1e3", kOk, 1000},    {"2.5E-1", kOk, 0.25}, {"1e+2", kOk, 100},
      {"010", kOk, 10},      {"inf", kOk, inf},     {"+Inf", kOk, inf},    {"-INFINITY", kOk, -inf},
      {"", kSyntax, 0},      {".", kSyntax, 0},     {"e5", kSyntax, 0},    {"1e", kSyntax, 0},
      {"1e+", kSyntax, 0},   {"0x1p3", kSyntax, 0}, {"1.5x", kSyntax, 0},  {" 1", kSyntax, 0},
      {"infin", kSyntax, 0}, {"+nan", kSyntax, 0},  {"1_0", kSyntax, 0},   {"1e400", kRange, 0},
      {"-1e400", kRange, 0},
  };
  for (const Case& c : cases) {
    double value = 7;
    EXPECT_EQ(ParseFloat(c.text, &value), c.error) << c.text;
    EXPECT_EQ(value, c.error == kOk ? c.value : 7) << c.text;
  }
  // NaN does not compare equal to itself, so these spellings cannot go through the table's
  // EXPECT_EQ.
  for (const char* nan : {"nan", "NaN", "NAN"}) {
    double value = 0;
    EXPECT_EQ(ParseFloat(nan, &value), kOk) << nan;
    EXPECT_TRUE(std::isnan(value)) << nan;
  }
}

TEST(FormatFloat, ShortestText) {
  EXPECT_EQ(FormatFloat(1.5), "1.5");
  // No double is exactly 0.1, but these digits already read back as the same double, so no more
  // are printed.
  EXPECT_EQ(FormatFloat(0.1), "0.1");
  EXPECT_EQ(FormatFloat(1e20), "1e+20");
  EXPECT_EQ(FormatFloat(std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(FormatFloat(std::nan("")), "NaN");
}

TEST(Quote, EscapesQuotesAndControls) {
  EXPECT_EQ(Quote("abc"), "\"abc\"");
  EXPECT_EQ(Quote(""), "\"\"");
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // Newline and tab have short escapes; the escape character has none here and is written as \x
  // and two hex digits.
  EXPECT_EQ(Quote("a\nb\tc\x1b"), "\"a\\nb\\tc\\x1b\"");
  // The two bytes are one UTF-8 character and stay unescaped.
  EXPECT_EQ(Quote("h\xc3\xa9"), "\"h\xc3\xa9\"");
}

}  // namespace
}  // namespace cli
