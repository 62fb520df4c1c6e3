#include "vitalprobe/discovery/rfc3339.h"

#include <gtest/gtest.h>

namespace vitalprobe::discovery {
namespace {

using std::chrono::system_clock;

system_clock::time_point At(long long seconds, long long nanos = 0) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
}

TEST(Rfc3339Test, FormatAndParse) {
  struct Case {
    system_clock::time_point when;
    const char* text;
  } cases[] = {
      {At(1741083072), "2025-03-04T10:11:12Z"},
      {At(1741083072, 345000000), "2025-03-04T10:11:12.345Z"},
      {At(1741083072, 123456789), "2025-03-04T10:11:12.123456789Z"},
      {At(1741083072, 100), "2025-03-04T10:11:12.0000001Z"},
      {At(0), "1970-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatRFC3339Nano(c.when), c.text);
    EXPECT_EQ(ParseRFC3339(c.text), c.when) << c.text;
  }
}

TEST(Rfc3339Test, ParseForms) {
  EXPECT_EQ(ParseRFC3339("2025-03-04T12:11:12+02:00"), At(1741083072));
  EXPECT_EQ(ParseRFC3339("2025-03-04T05:11:12.5-05:00"), At(1741083072, 500000000));
  EXPECT_EQ(ParseRFC3339("2024-02-29T00:00:00Z").has_value(), true);
  for (const char* bad : {"", "2025-03-04", "2025-03-04 10:11:12Z", "2025-03-04T10:11:12",
                          "2025-02-29T00:00:00Z", "2025-13-01T00:00:00Z", "2025-03-04T24:00:00Z",
                          "2025-03-04T10:11:60Z", "2025-03-04T10:11:12.Z", "2025-03-04T10:11:12Zjunk",
                          "2025-03-04T10:11:12+0200", "yesterday"}) {
    EXPECT_FALSE(ParseRFC3339(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vitalprobe::discovery
