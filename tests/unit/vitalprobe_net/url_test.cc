#include "vitalprobe/http/url.h"

#include <gtest/gtest.h>

namespace vitalprobe::http {
namespace {

TEST(UrlTest, QueryAndPathEscape) {
  struct Case {
    std::string in, query, path;
  } cases[] = {
      {"abcXYZ019-_.~", "abcXYZ019-_.~", "abcXYZ019-_.~"},
      {"a b", "a+b", "a%20b"},
      {"x=1&y=2", "x%3D1%26y%3D2", "x%3D1%26y%3D2"},
      {"app.kubernetes.io/name=metrics-exporter", "app.kubernetes.io%2Fname%3Dmetrics-exporter",
       "app.kubernetes.io%2Fname%3Dmetrics-exporter"},
      {"avg_over_time(m{hostname=\"n\"}[5m])",
       "avg_over_time%28m%7Bhostname%3D%22n%22%7D%5B5m%5D%29",
       "avg_over_time%28m%7Bhostname%3D%22n%22%7D%5B5m%5D%29"},
      {"+%#?\n", "%2B%25%23%3F%0A", "%2B%25%23%3F%0A"},
      {"\xc3\xa9", "%C3%A9", "%C3%A9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QueryEscape(c.in), c.query) << c.in;
    EXPECT_EQ(PathEscape(c.in), c.path) << c.in;
  }
}

TEST(UrlTest, JoinHostPortBracketsIPv6) {
  EXPECT_EQ(JoinHostPort("10.0.0.5", "5000"), "10.0.0.5:5000");
  EXPECT_EQ(JoinHostPort("fd00::1", "443"), "[fd00::1]:443");
  EXPECT_EQ(JoinHostPort("kubernetes.default", "443"), "kubernetes.default:443");
}

TEST(UrlTest, RedactURLHidesPasswordsOnly) {
  EXPECT_EQ(RedactURL("https://user:s3cret@prom:9090/api"), "https://user:xxxxx@prom:9090/api");
  EXPECT_EQ(RedactURL("https://user@prom:9090"), "https://user@prom:9090");
  EXPECT_EQ(RedactURL("http://prom:9090/a@b"), "http://prom:9090/a@b");
  EXPECT_EQ(RedactURL("not a url"), "not a url");
}

TEST(UrlTest, ParseBaseURL) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
  } cases[] = {
      {"http://10.0.0.5:5000", true, "http", "10.0.0.5", 5000},
      {"https://exporter.local:443", true, "https", "exporter.local", 443},
      {"http://[::1]:8080", true, "http", "::1", 8080},
      {"http://[fd00::1]:65535", true, "http", "fd00::1", 65535},
      {"http://10.0.0.5:0", false, "", "", 0},
      {"http://10.0.0.5:65536", false, "", "", 0},
      {"http://10.0.0.5", false, "", "", 0},
      {"http://10.0.0.5:5000/", false, "", "", 0},
      {"http://10.0.0.5:5000/gpumetrics", false, "", "", 0},
      {"http://10.0.0.5:5000?x", false, "", "", 0},
      {"http://10.0.0.5:5000#x", false, "", "", 0},
      {"http://user@10.0.0.5:5000", false, "", "", 0},
      {"http://evil.com\\@10.0.0.5:5000", false, "", "", 0},
      {"http://::1:5000", false, "", "", 0},
      {"ftp://10.0.0.5:21", false, "", "", 0},
      {"HTTP://10.0.0.5:5000", false, "", "", 0},
      {"http://:5000", false, "", "", 0},
      {"http://10.0.0.5:+500", false, "", "", 0},
      {"", false, "", "", 0},
  };
  for (const Case& c : cases) {
    std::optional<BaseURL> base = ParseBaseURL(c.url);
    ASSERT_EQ(base.has_value(), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(base->scheme, c.scheme) << c.url;
    EXPECT_EQ(base->host, c.host) << c.url;
    EXPECT_EQ(base->port, c.port) << c.url;
  }
}

}  // namespace
}  // namespace vitalprobe::http
