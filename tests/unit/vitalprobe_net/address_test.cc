/*
 * Checks which texts pass as an IPv4 address with a port, and how such an address and a path are
 * joined into a URL.
 */
#include "vitalprobe/discovery/address.h"

#include <gtest/gtest.h>

namespace vitalprobe::discovery {
namespace {

TEST(AddressTest, Pattern) {
  // The whole text must match: four groups of one to three digits, then a port of one to five, so
  // 123456 is refused for its sixth digit.
  struct Case {
    const char* address;
    bool valid;
  } cases[] = {
      {"10.1.2.3:5000", true},
      {"999.999.999.999:99999", true},  // no range test
      {"1.2.3.4:1", true},
      {"host:5000", false},
      {"10.1.2.3", false},
      {"10.1.2.3:", false},
      {"10.1.2.3:123456", false},
      {"1.2.3.4444:80", false},
      {"1.2.3:80", false},
      {"1.2.3.4.5:80", false},
      {" 10.1.2.3:5000", false},
      {"10.1.2.3:5000 ", false},
      {"10.1.2.3:5000\n", false},
      {"[::1]:5000", false},
      {"10.1.2.3:5000/x", false},
      {"1\xd9\xa1.2.3.4:80", false},  // a non-ASCII digit
      {"", false},
  };
  for (const Case& c : cases) {
    // The quotes make a leading or trailing space visible in a failure message.
    EXPECT_EQ(IsValidAddress(c.address), c.valid) << '"' << c.address << '"';
  }
}

TEST(AddressTest, EndpointURLIsAlwaysHttp) {
  EXPECT_EQ(AddressEndpointURL("10.1.2.3:5000", "/gpumetrics"), "http://10.1.2.3:5000/gpumetrics");
}

}  // namespace
}  // namespace vitalprobe::discovery
