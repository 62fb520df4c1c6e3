/*
 * Checks that ReplaceAll takes matches left to right without overlap and changes nothing for an
 * empty pattern.
 */
#include "sys/replace.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

TEST(ReplaceAll, EveryOccurrenceLeftToRight) {
  EXPECT_EQ(ReplaceAll("A_B_A_C", "A_", ""), "B_C");
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("x<1>y<1>", "<1>", "<0>"), "x<0>y<0>");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

}  // namespace
}  // namespace sys
