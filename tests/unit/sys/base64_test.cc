#include "sys/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace sys {
namespace {

// The check in parts says what decoding the whole text says, with the same
// error text: every text of up to eight characters over digits, padding, a
// stray byte and a line break, given whole and split at every place.
TEST(Base64Check, AsDecodingTheWhole) {
  const char alphabet[] = {'Q', '=', '!', '\n'};
  for (size_t length = 0; length <= 8; ++length) {
    size_t total = 1;
    for (size_t i = 0; i < length; ++i) total *= 4;
    for (size_t n = 0; n < total; ++n) {
      std::string text;
      for (size_t i = 0, v = n; i < length; ++i, v /= 4) text += alphabet[v % 4];
      std::string decoded, want;
      const bool ok = DecodeBase64(text, &decoded, &want);
      for (size_t cut = 0; cut <= text.size(); ++cut) {
        Base64Check check;
        check.Add(std::string_view(text).substr(0, cut));
        check.Add(std::string_view(text).substr(cut));
        std::string got;
        ASSERT_EQ(check.Finish(&got), ok) << text;
        if (!ok) {
          ASSERT_EQ(got, want) << text;
        }
      }
    }
  }
  Base64Check blanks(Base64Skip::kWhiteSpace);
  blanks.Add("Zm 9v\t");
  EXPECT_TRUE(blanks.Finish());
}

}  // namespace
}  // namespace sys
