/*
 * Checks the conversions between ids held as 16 raw bytes and ids written as text, in both
 * directions and for comma-separated lists. One byte string, kBytes, and its hyphenated spelling,
 * kText, serve as the shared reference: formatting must turn the first into the second, and each
 * accepted spelling must parse back to the first. IsUUIDValid has to agree with ParseUUID on the
 * same texts, and its error message is also the one that list parsing reports for a bad entry.
 */
#include "corvadm/utils/ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvadm::utils {
namespace {

const std::string kBytes("\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67\x89\xab\xcd\xef", 16);
constexpr const char* kText = "01234567-89ab-cdef-0123-456789abcdef";
constexpr const char* kZeroText = "00000000-0000-0000-0000-000000000000";

TEST(IdToStr, Forms) {
  struct Case {
    std::string bytes;
    std::string want;
  } cases[] = {
      {"", "-"},
      {std::string(16, '\0'), "-"},
      {std::string(4, '\0'), "-"},  // all zero, whatever the length
      {kBytes, kText},
      {std::string(16, '\xff'), "ffffffff-ffff-ffff-ffff-ffffffffffff"},
      {"\x01\x02\x03\x04", kZeroText},  // another length with a non-zero byte
      {kBytes + "\x01", kZeroText},
  };
  // An all-zero or empty id prints as a dash, while four bytes with one of them non-zero print as
  // the zero UUID, so the two outputs mean different things.
  for (const Case& c : cases) EXPECT_EQ(IdToStr(c.bytes), c.want) << c.want;
}

TEST(ParseUUID, AcceptedForms) {
  const char* accepted[] = {
      "01234567-89ab-cdef-0123-456789abcdef",
      "01234567-89AB-CDEF-0123-456789ABCDEF",
      "0123456789ABCDEF0123456789abcdef",
      "{01234567-89ab-cdef-0123-456789abcdef}",
      "urn:uuid:01234567-89ab-cdef-0123-456789abcdef",
      "urn:uuid:0123456789abcdef0123456789abcdef",
      "URN:UUID:01234567-89ab-cdef-0123-456789abcdef",
  };
  for (const char* text : accepted) {
    std::optional<std::string> id = ParseUUID(text);
    ASSERT_TRUE(id.has_value()) << text;
    EXPECT_EQ(*id, kBytes) << text;
    EXPECT_TRUE(IsUUIDValid(text).ok()) << text;
  }
}

TEST(ParseUUID, RejectedTexts) {
  const char* rejected[] = {
      "",
      "01234567-89ab-cdef-0123-456789abcde",    // 35
      "01234567-89ab-cdef-0123-456789abcdef0",  // 37
      "0123456-789ab-cdef-0123-456789abcdef",   // a hyphen out of place
      "01234567-89ab-cdef-0123-456789abcdeg",   // not a digit
      "01234567+89ab-cdef-0123-456789abcdef",
      "0123456789abcdef0123456789abcdeZ",
      "(01234567-89ab-cdef-0123-456789abcdef)",
      "{01234567-89ab-cdef-0123-456789abcdef ",
      " 01234567-89ab-cdef-0123-456789abcdef ",
      "urn:uuix:01234567-89ab-cdef-0123-456789abcdef",
      "urn:uuid:0123456789abcdef0123456789abcdeZ",
      "urn:uuid:{1234567-89ab-cdef-0123-456789abcdef",
  };
  for (const char* text : rejected) {
    EXPECT_FALSE(ParseUUID(text).has_value()) << text;
    cli::Status st = IsUUIDValid(text);
    EXPECT_TRUE(st.is_error()) << text;
    // The message repeats the text unchanged, so an empty text leaves the prefix with its trailing
    // space.
    EXPECT_EQ(st.message(), std::string("Incorrect id ") + text);
  }
}

TEST(ParseIdList, SplitsAtEveryCommaWithoutTrimming) {
  std::vector<std::string> ids;
  // The entries may use different spellings; here a hyphenated one is followed by 32 bare digits.
  ASSERT_TRUE(ParseIdList(std::string(kText) + ",ffffffffffffffffffffffffffffffff", &ids).ok());
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], kBytes);
  EXPECT_EQ(ids[1], std::string(16, '\xff'));

  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "Incorrect id "},
      {std::string(kText) + ",", "Incorrect id "},
      {std::string(kText) + ", " + kText, std::string("Incorrect id  ") + kText},
      {"x," + std::string(kText), "Incorrect id x"},
  };
  for (const Case& c : cases) {
    // In the second and third cases the first entry is valid and a later one fails, so ids must
    // not reach the output before the whole list has parsed.
    std::vector<std::string> kept = {"kept"};
    cli::Status st = ParseIdList(c.text, &kept);
    EXPECT_EQ(st.message(), c.error) << c.text;
    EXPECT_EQ(kept, std::vector<std::string>{"kept"}) << "untouched on failure";
  }
}

}  // namespace
}  // namespace corvadm::utils
