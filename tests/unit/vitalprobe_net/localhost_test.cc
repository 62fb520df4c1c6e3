#include "vitalprobe/discovery/localhost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_host.h"
#include "vitalprobe/discovery/paths.h"

namespace vitalprobe::discovery {
namespace {

using ::testing::HasSubstr;

class LocalhostTest : public vpnet_test::HostTest {};

TEST_F(LocalhostTest, ServerPortOfTheConfigurationFile) {
  struct Case {
    const char* config;
    const char* url;    // "" when the result is an error
    const char* error;  // the error's start
  } cases[] = {
      {R"({"ServerPort":5000,"GPUConfig":{}})", "http://localhost:5000", ""},
      {R"({"ServerPort":"5000 "})", "http://localhost:5000", ""},
      {R"({"ServerPort":5000.5})", "http://localhost:5000.5", ""},
      {R"({"ServerPort":5000.0})", "http://localhost:5000", ""},
      {R"({"ServerPort":true})", "http://localhost:true", ""},
      {R"({"serverPort":5000})", "", "server port not found in config file"},
      {R"({"GPUConfig":{}})", "", "server port not found in config file"},
      {"null", "", "server port not found in config file"},
      {R"({"ServerPort":null})", "http://localhost:<nil>", ""},
      // Texts that would move the port into another part of the URL.
      {R"({"ServerPort":"5000@evil.example"})", "", "server port not found in config file"},
      {R"({"ServerPort":"5000/x"})", "", "server port not found in config file"},
      {R"({"ServerPort":"5000?x"})", "", "server port not found in config file"},
      {R"({"ServerPort":"5000#x"})", "", "server port not found in config file"},
      {R"({"ServerPort":"50 00"})", "", "server port not found in config file"},
      {R"({"ServerPort":"5000\u0000"})", "", "server port not found in config file"},
      {R"({"ServerPort":"  "})", "", "server port not found in config file"},
      {R"([5000])", "", "the configuration is not a JSON object"},
      {R"("5000")", "", "the configuration is not a JSON object"},
      {"{", "", "[json.exception.parse_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    host().Write(kExporterConfigFile, c.config);
    Result<std::string> url = GetEndpointURLLocalhost(host());
    if (*c.url) {
      ASSERT_TRUE(url.ok()) << url.error();
      EXPECT_EQ(*url, c.url);
    } else {
      ASSERT_FALSE(url.ok());
      EXPECT_THAT(url.error(), testing::StartsWith(c.error));
    }
  }
}

TEST_F(LocalhostTest, EndpointPathsAndFailures) {
  host().Write(kExporterConfigFile, R"({"ServerPort":5000})");
  EXPECT_EQ(*GetMetricsEndpointURLLocalhost(host()), "http://localhost:5000/gpumetrics");
  EXPECT_EQ(*GetInbandRASErrorsEndpointURLLocalhost(host()), "http://localhost:5000/inbandraserrors");

  std::filesystem::remove(host().Path(kExporterConfigFile));
  EXPECT_FALSE(GetMetricsEndpointURLLocalhost(host()).ok());
  EXPECT_THAT(host().LogText(), HasSubstr("unable to read config file. error:"));
  EXPECT_THAT(host().LogText(), HasSubstr("unable to get endpoint url. error:"));

  host().Write(kExporterConfigFile, R"({"serverport":5000})");
  EXPECT_FALSE(GetInbandRASErrorsEndpointURLLocalhost(host()).ok());
  EXPECT_THAT(host().LogText(), HasSubstr("msg=\"server port not found in config file\""));
}

TEST(JsonValueTextTest, DefaultTextForm) {
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {
      {"5000", "5000"},          {"5000.5", "5000.5"},   {"123456", "123456"},
      {"1000000", "1e+06"},      {"1234567", "1.234567e+06"},
      {"0.0001", "0.0001"},      {"0.00001", "1e-05"},   {"-3", "-3"},
      {"18446744073709551615", "1.8446744073709552e+19"},
      {"\"text\"", "text"},      {"false", "false"},     {"null", "<nil>"},
      {"[1,\"a\"]", "[1 a]"},    {R"({"b":1,"a":2})", "map[a:2 b:1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonValueText(c.json), c.text) << c.json;
}

}  // namespace
}  // namespace vitalprobe::discovery
