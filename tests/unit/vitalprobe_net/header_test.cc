#include <gtest/gtest.h>

#include "vitalprobe/http/client.h"

namespace vitalprobe::http {
namespace {

TEST(HeaderTest, ValueCheck) {
  struct Case {
    std::string value;
    bool valid;
  } cases[] = {
      {"Bearer abc.def-ghi", true},
      {"Bearer a\tb", true},
      {"", true},
      {"Bearer \xe2\x82\xac", true},
      {"Bearer abc\n", false},
      {"Bearer abc\r\n", false},
      {"Bearer a\rb", false},
      {std::string("Bearer a\0b", 10), false},
      {"Bearer a\x1b", false},
      {"Bearer a\x7f", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidHeaderValue(c.value), c.valid) << testing::PrintToString(c.value);
  }
}

// Refused before any connection: the port is never dialled, and the error
// names the header but not its value.
TEST(HeaderTest, RefusedValueFailsTheRequestWithoutTheSecret) {
  Request request{"http://127.0.0.1:9/gpumetrics", {{"Authorization", "Bearer s3cret\n"}}};
  auto answer = Get(request, Transport{});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().stage, Stage::kSend);
  EXPECT_EQ(answer.error().text, "invalid header field value for \"Authorization\"");
}

TEST(HeaderTest, OnlyHttpAndHttps) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1:70/", "127.0.0.1:5000"}) {
    Request request;
    request.url = url;
    auto answer = Get(request, Transport{});
    ASSERT_FALSE(answer.ok()) << url;
    EXPECT_EQ(answer.error().stage, Stage::kRequest) << url;
  }
}

}  // namespace
}  // namespace vitalprobe::http
