#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "vitalprobe/prometheus/query.h"

namespace vitalprobe::prometheus {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(PrometheusAnswerTest, VectorSamples) {
  auto result = DecodeQueryAnswer(200, R"({"status":"success","data":{"resultType":"vector","result":[
      {"metric":{"__name__":"gpu_power","hostname":"node-1","gpu":"0"},"value":[1741083072.345,"300"]},
      {"metric":{"hostname":"node-1","gpu":"1"},"value":[1741083072,"450.5"]},
      {"metric":{},"value":[1741083072,"NaN"]},
      {"metric":{},"value":[1741083072,"+Inf"]}]},"warnings":["ignored"]})");
  ASSERT_TRUE(result.ok()) << result.error();
  std::vector<double> values = ParsePromethuesResponse(*result);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], 300);
  EXPECT_EQ(values[1], 450.5);
  EXPECT_TRUE(std::isnan(values[2]));
  EXPECT_TRUE(std::isinf(values[3]));
  EXPECT_EQ(result->String(),
            "gpu_power{gpu=\"0\", hostname=\"node-1\"} => 300 @[1741083072.345]\n"
            "{gpu=\"1\", hostname=\"node-1\"} => 450.5 @[1741083072.000]\n"
            "{} => NaN @[1741083072.000]\n"
            "{} => +Inf @[1741083072.000]");
}

TEST(PrometheusAnswerTest, OtherTypesGiveNoValues) {
  for (const char* data : {R"({"resultType":"matrix","result":[{"metric":{},"values":[[1,"1"],[2,"2"]]}]})",
                           R"({"resultType":"scalar","result":[1741083072,"5"]})",
                           R"({"resultType":"string","result":[1741083072,"x"]})",
                           R"({"resultType":"vector","result":[]})"}) {
    auto result = DecodeQueryAnswer(200, std::string(R"({"status":"success","data":)") + data + "}");
    ASSERT_TRUE(result.ok()) << data << ": " << result.error();
    EXPECT_THAT(ParsePromethuesResponse(*result), ElementsAre()) << data;
  }
}

TEST(PrometheusAnswerTest, Failures) {
  struct Case {
    long status;
    const char* body;
    const char* error;
  } cases[] = {
      {400, R"({"status":"error","errorType":"bad_data","error":"parse error at char 5"})",
       "bad_data: parse error at char 5"},
      {422, R"({"status":"error","errorType":"execution","error":"too many samples"})", "execution: too many samples"},
      {503, "Service Unavailable", "server error: HTTP status 503"},
      {302, "", "server error: HTTP status 302"},
      {200, "<html>", "bad_response"},
      {200, R"({"status":"success"})", "bad_response"},
      {200, R"({"status":"success","data":{"resultType":"vector","result":[{"value":[1,5]}]}})", "bad_response"},
      {200, R"({"status":"success","data":{"resultType":"vector","result":[{"value":[1,"abc"]}]}})", "bad_response"},
      {200, R"({"status":"success","data":{"resultType":"histogram","result":[]}})", "bad_response"},
      {200, R"({"status":5,"data":{}})", "bad_response"},
  };
  for (const Case& c : cases) {
    auto result = DecodeQueryAnswer(c.status, c.body);
    ASSERT_FALSE(result.ok()) << c.body;
    EXPECT_THAT(result.error(), HasSubstr(c.error)) << c.body;
  }
}

}  // namespace
}  // namespace vitalprobe::prometheus
