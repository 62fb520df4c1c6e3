/*
 * Checks small text helpers: number text in shortest and fixed form, padding, blank detection,
 * enum names, hexadecimal and value lists. The number, padding and blank tests walk tables of
 * inputs with the exact text or answer expected, including special numbers and malformed UTF-8.
 * ValueList is the one helper here that gathers state over several calls; the others are checked
 * one call at a time.
 */
#include "corvadm/utils/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "gpu.pb.h"

namespace corvadm::utils {
namespace {

constexpr float kFloatInf = std::numeric_limits<float>::infinity();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The rows also fix where the exponent form starts: 999999 and 0.0001 are written out, while 1e6
// and 1e-5 become "1e+06" and "1e-05". The exponent has at least two digits, and negative zero
// keeps its sign.
TEST(FloatText, Float32IsShortestThatReadsBack) {
  struct Case {
    // This has to stay a float. Widened to double, 0.1f would need the digits 0.10000000149011612
    // to read back.
    float v;
    const char* want;
  } cases[] = {
      {1e6f, "1e+06"},
      {1e-5f, "1e-05"},
      {0.1f, "0.1"},
      {100.0f, "100"},
      {1.5f, "1.5"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {123456.0f, "123456"},
      {999999.0f, "999999"},
      {1234567.0f, "1.234567e+06"},
      {16777216.0f, "1.6777216e+07"},
      {0.0001f, "0.0001"},
      {0.00012345f, "0.00012345"},
      {-2.5e-7f, "-2.5e-07"},
      {1.0f / 3.0f, "0.33333334"},
      {43.05f, "43.05"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::nanf(""), "NaN"},
      {kFloatInf, "+Inf"},
      {-kFloatInf, "-Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatText(c.v), c.want) << c.want;
}

// The sum 0.1 + 0.2 needs all 17 digits because "0.3" reads back as a different double.
TEST(FloatText, Float64IsShortestThatReadsBack) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e6, "1e+06"},
      {123456.789, "123456.789"},
      {1e100, "1e+100"},
      {-1.5e-300, "-1.5e-300"},
      {5e-324, "5e-324"},
      {std::nan(""), "NaN"},
      {-kInf, "-Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatText(c.v), c.want) << c.want;
}

// Rounding works on the exact binary value, so only a true tie goes to the even digit: 2.5 gives
// "2". -1.005 is no tie, since the stored double lies slightly nearer to zero, and gives "-1.00".
TEST(FixedText, RoundsCorrectlyAndNamesNonNumbers) {
  struct Case {
    double v;
    int decimals;
    const char* want;
  } cases[] = {
      {45.25f, 1, "45.2"},                            // exact tie: to even
      {52.75f, 1, "52.8"},      {43.05f, 1, "43.0"},  // the float lies below 43.05
      {60.0, 1, "60.0"},        {2.5, 0, "2"},       {98765.4321, 2, "98765.43"},
      {-1.005, 2, "-1.00"},     {-0.0, 1, "-0.0"},   {1e20, 1, "100000000000000000000.0"},
      {std::nan(""), 1, "NaN"}, {kInf, 2, "+Inf"},   {-kInf, 1, "-Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(FixedText(c.v, c.decimals), c.want) << c.want;

  // The largest double has 309 integer digits.
  std::string largest = FixedText(std::numeric_limits<double>::max(), 2);
  // 309 digits, the point and two decimals make 312 characters, so any space for the text must
  // allow for that many.
  EXPECT_EQ(largest.size(), 309u + 3u);
  EXPECT_EQ(largest.substr(0, 8), "17976931");
  EXPECT_EQ(largest.substr(309), ".00");
}

// Width counts decoded characters. The surrogate row holds an "a" and three invalid bytes, four in
// all, so a width of 5 adds one blank.
TEST(PadRight, CountsCharactersNotBytes) {
  struct Case {
    std::string text;
    size_t width;
    std::string want;
  } cases[] = {
      {"abc", 5, "abc  "},
      {"abcdef", 3, "abcdef"},  // longer text is kept whole
      {"", 2, "  "},
      {"\xc3\xa9", 3, "\xc3\xa9  "},  // one character of two bytes
      {"\xe6\x97\xa5\xe6\x9c\xac", 4, "\xe6\x97\xa5\xe6\x9c\xac  "},
      {"\xff\xfe", 4, "\xff\xfe  "},           // each invalid byte counts once
      {"\xe2\x82", 4, "\xe2\x82  "},           // a cut sequence: two bytes, two
      {"a\xed\xa0\x80", 5, "a\xed\xa0\x80 "},  // an encoded surrogate is invalid
  };
  for (const Case& c : cases) EXPECT_EQ(PadRight(c.text, c.width), c.want);
  // The label is padded to the width first and " : " comes after it, hence three blanks between
  // "Id" and the colon.
  EXPECT_EQ(LabelLine("Id", 4, "x"), "Id   : x\n");
}

// Blankness is judged on decoded characters: c2 a0 together are a no-break space, but a0 alone is
// content.
TEST(IsBlank, TrimsUnicodeWhiteSpace) {
  struct Case {
    std::string text;
    bool blank;
  } cases[] = {
      {"", true},
      {"   ", true},
      {"\t\n\v\f\r ", true},
      {"\xc2\xa0", true},       // no-break space
      {"\xc2\x85", true},       // next line
      {"\xe3\x80\x80 ", true},  // ideographic space
      {"\xe2\x80\x8b", false},  // zero-width space is not white space
      {"\xa0", false},          // a lone byte is not a character
      {" a ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBlank(c.text), c.blank) << c.text;
}

TEST(EnumWord, CutsPrefixAndLowers) {
  EXPECT_EQ(EnumLower(zelgpu::GPU_PERF_LEVEL_STABLE_MIN_MCLK, "GPU_PERF_LEVEL_"),
            "stable_min_mclk");
  EXPECT_EQ(EnumLower(zelgpu::GPU_ZLK_STATUS_NO_ERROR, "GPU_ZLK_STATUS_"), "no_error");
  EXPECT_EQ(EnumUpper(zelgpu::GPU_CLOCK_TYPE_SYSTEM, "GPU_CLOCK_TYPE_"), "SYSTEM");
  // A prefix that does not match is ignored, and the full name is printed.
  EXPECT_EQ(EnumUpper(zelgpu::GPU_CLOCK_TYPE_SYSTEM, "NOT_A_PREFIX_"), "GPU_CLOCK_TYPE_SYSTEM");
  // Values without a name print as their number.
  EXPECT_EQ(EnumLower(static_cast<zelgpu::GPUAdminState>(7), "GPU_ADMIN_STATE_"), "7");
  EXPECT_EQ(EnumUpper(static_cast<zelgpu::GPUClockType>(-3), "GPU_CLOCK_TYPE_"), "-3");
}

TEST(HexText, LowerCaseWithoutPrefix) {
  EXPECT_EQ(HexText(0), "0");
  EXPECT_EQ(HexText(0xdeadbeef), "deadbeef");
  EXPECT_EQ(HexText(std::numeric_limits<uint64_t>::max()), "ffffffffffffffff");
}

TEST(ValueList, ElementsEachEndWithABlank) {
  ValueList list("head: ");
  // N/A adds text but does not count as a value, so a caller can tell a list with nothing but N/A
  // from one worth printing.
  list.AddNotAvailable();
  EXPECT_FALSE(list.has_value());
  // Zero is a real value and sets has_value.
  list.AddValue(0, "%");
  list.AddValue(18446744073709551615u, "");
  EXPECT_TRUE(list.has_value());
  EXPECT_EQ(list.text(), "head: N/A 0% 18446744073709551615 ");
}

}  // namespace
}  // namespace corvadm::utils
