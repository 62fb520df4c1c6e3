/*
 * Runs ReadUnsigned over a table of texts and compares the optional result. Leading white space
 * and one sign are passed over, decimal digits are read up to the first other character, and the
 * rest is ignored, so "0x20" gives 0. Both suites feed the same parameterized test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tallyscan/options.h"

namespace tallyscan {
namespace {

constexpr uint64_t kMax = UINT64_MAX;

struct Reading {
  std::string text;
  std::optional<uint64_t> value;
};

// GoogleTest finds this by argument-dependent lookup and shows the text instead of the struct's
// raw bytes.
void PrintTo(const Reading& r, std::ostream* os) { *os << '"' << r.text << '"'; }

class ReadUnsignedTest : public ::testing::TestWithParam<Reading> {};

TEST_P(ReadUnsignedTest, Reads) { EXPECT_EQ(ReadUnsigned(GetParam().text), GetParam().value); }

// A minus sign negates modulo 2^64: -1 becomes kMax and -18446744073709551615 becomes 1. Leading
// zeros do not count towards overflow.
INSTANTIATE_TEST_SUITE_P(
    Valid, ReadUnsignedTest,
    ::testing::Values(Reading{"0", 0}, Reading{"1000", 1000}, Reading{"+5", 5},
                      Reading{"15ms", 15}, Reading{"0x20", 0}, Reading{"1 2", 1},
                      Reading{" \t\n\v\f\r7", 7}, Reading{"  -0", 0}, Reading{"-1", kMax},
                      Reading{"-18446744073709551615", 1},
                      Reading{"18446744073709551615", kMax},
                      Reading{"000000000000000000000018446744073709551615", kMax},
                      Reading{"18446744073709551615x", kMax}));

// No digit where one must stand, or a magnitude above 2^64-1.
INSTANTIATE_TEST_SUITE_P(
    Invalid, ReadUnsignedTest,
    ::testing::Values(Reading{"", std::nullopt}, Reading{" ", std::nullopt},
                      Reading{"+", std::nullopt}, Reading{"+-1", std::nullopt},
                      Reading{"x1", std::nullopt}, Reading{"- 1", std::nullopt},
                      Reading{"\xa0" "1", std::nullopt},
                      Reading{"18446744073709551616", std::nullopt},
                      Reading{"-18446744073709551616", std::nullopt},
                      Reading{"99999999999999999999", std::nullopt},
                      Reading{"184467440737095516150", std::nullopt}));

}  // namespace
}  // namespace tallyscan
