#include "sys/unicode_case.h"

#include <gtest/gtest.h>

#include <clocale>

namespace sys {
namespace {

TEST(ToLowerUtf8, EveryLetterLowered) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"ZK Velmem 7", "zk velmem 7"},
      {"\xc3\x84\xc3\x96\xc3\x9c VELMEM \xce\xa3", "\xc3\xa4\xc3\xb6\xc3\xbc velmem \xcf\x83"},
      {"\xc3\xa4\xcf\x83 already", "\xc3\xa4\xcf\x83 already"},
      {"\xc4\x80\xc4\x81\xc4\x82", "\xc4\x81\xc4\x81\xc4\x83"},  // a run of pairs: every other one
      {"\xc4\xb0", "i"},                                         // U+0130: its simple mapping
      {"\xe2\x84\xaa", "k"},                                     // KELVIN SIGN: three bytes to one
      {"\xc8\xba", "\xe2\xb1\xa5"},                              // U+023A to U+2C65: two to three
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},                  // U+10400, outside the BMP
      {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},  // no case
  };
  for (const auto& c : cases) EXPECT_EQ(ToLowerUtf8(c.in), c.out) << c.in;
}

// What is not valid UTF-8 is kept byte for byte; what follows is still lowered.
TEST(ToLowerUtf8, InvalidBytesPassThrough) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"\xff" "A", "\xff" "a"},
      {"\xc3", "\xc3"},                              // cut short
      {"\xc3" "A", "\xc3" "a"},                      // a lead byte without its continuation
      {"\xc0\x81", "\xc0\x81"},                      // overlong
      {"\xed\xa0\x80\xc3\x84", "\xed\xa0\x80\xc3\xa4"},  // a surrogate, then Ä
      {"\xf4\x90\x80\x80", "\xf4\x90\x80\x80"},      // above U+10FFFF
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(ToLowerUtf8(c.in), c.out) << c.in;
}

// The user's locale has no say: in a Turkish one 'I' would lower to U+0131.
TEST(ToLowerUtf8, IndependentOfTheLocale) {
  const char* saved = std::setlocale(LC_ALL, nullptr);
  std::string restore = saved != nullptr ? saved : "C";
  for (const char* name : {"C", "C.UTF-8", "tr_TR.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    EXPECT_EQ(ToLowerUtf8("I\xc3\x84"), "i\xc3\xa4") << name;
  }
  std::setlocale(LC_ALL, restore.c_str());
}

TEST(LowerRune, OutsideTheTable) {
  EXPECT_EQ(LowerRune(0x10FFFF), 0x10FFFFu);
  EXPECT_EQ(LowerRune(0x110000), 0x110000u);
  EXPECT_EQ(LowerRune(0), 0u);
  EXPECT_EQ(LowerRune(0x1E921), 0x1E943u);  // the last cased range (Adlam)
}

}  // namespace
}  // namespace sys
