#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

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

std::string Answer(const std::string& type, const std::string& result) {
  return R"({"status":"success","data":{"resultType":")" + type + R"(","result":)" + result + "}}";
}

// The text form of a non-vector result is "<type>: " and the result's JSON
// text as a document tree writes it back: keys in byte order, the last of a
// repeated key, the tree's number and string forms.
TEST(PrometheusAnswerTest, OtherTypesAreLoggedAsTheTreeWritesThem) {
  const std::string cases[] = {
      R"([1741083072.345,"5"])",
      R"([{"values":[[1,"1"],[2.50,"2"]],"metric":{"z":"1","a":"2","__name__":"m","A":"3"}}])",
      R"({"b":1,"a":{"y":[1,{"d":0,"c":0}],"x":null},"a":{"k":true,"j":false},"c":{}})",
      R"({"a\"":1,"a\\":2,"a\u0001":3,"a":4,"a\u00e9":5,"a\n":6,"a\b":7,"":8,"a":9})",
      R"([1e14,1e15,1E-5,1e-4,0.1,-0.0,0.0,-0,12345678901234567890123,18446744073709551615,)"
      R"(-9223372036854775808,2.5e+300,1.0,100,-1.5e-7,5e-324])",
      R"(["\u0000\u001f\b\f\n\r\t\"\\\/","\u00e9\ud83d\ude00","é",""])",
      R"("text")",
      R"([[],{},null,true,false,[[{"b":[],"a":{}}]]])",
  };
  for (const std::string& result : cases) {
    for (const char* type : {"matrix", "scalar", "string"}) {
      auto decoded = DecodeQueryAnswer(200, Answer(type, result));
      std::string name = result.substr(0, 80);
      ASSERT_TRUE(decoded.ok()) << name << ": " << decoded.error().substr(0, 200);
      EXPECT_EQ(decoded->String(), std::string(type) + ": " + nlohmann::json::parse(result).dump()) << name;
      EXPECT_THAT(ParsePromethuesResponse(*decoded), ElementsAre());
    }
  }
  // The envelope's two objects and these reach the reader's limit exactly
  // (too deep for the library's own writer to be the oracle here).
  const std::string deep = std::string(9998, '[') + std::string(9998, ']');
  auto decoded = DecodeQueryAnswer(200, Answer("matrix", deep));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->String(), "matrix: " + deep);
}

// A result whose text spans many of the text's pieces, with objects put in
// key order across them, read whole or as it arrives in small pieces.
TEST(PrometheusAnswerTest, LargeResultsAsTheTreeWritesThem) {
  std::string descending = "{";
  for (int i = 300000; i > 0; --i) {
    descending += "\"k" + std::to_string(i) + "\":[1e14,{\"b\":0,\"a\":" + std::to_string(i) + "}],";
  }
  descending += "\"k7\":\"last\"}";
  std::string numbers = "[";
  for (int i = 0; i < 200000; ++i) numbers += "1e14,-2.5E3,";
  numbers += "0]";
  for (const std::string& result : {descending, numbers}) {
    const std::string want = "matrix: " + nlohmann::json::parse(result).dump();
    const std::string body = Answer("matrix", result);
    std::string_view rest = body;
    auto streamed = DecodeQueryAnswer(200, [&rest](std::string_view* piece) {
      if (rest.empty()) return false;
      *piece = rest.substr(0, 4093);
      rest.remove_prefix(piece->size());
      return true;
    });
    auto whole = DecodeQueryAnswer(200, body);
    for (const auto* decoded : {&streamed, &whole}) {
      ASSERT_TRUE(decoded->ok()) << decoded->error().substr(0, 200);
      EXPECT_GT((*decoded)->text.pieces().size(), 2u);
      EXPECT_TRUE((*decoded)->String() == want) << result.substr(0, 40);
    }
  }
}

// Objects nested deep whose keys arrive out of order at every level, around
// a long string: put in order in time linear in the answer, as the tree was.
TEST(PrometheusAnswerTest, DeepUnorderedObjectsInLinearTime) {
  const struct {
    size_t levels, bytes;
    bool oracle;  // compared with the library's writer (within its depth)
  } cases[] = {{300, 3 << 20, true}, {5000, 30 << 20, false}};
  for (const auto& c : cases) {
    std::string result, want;
    for (size_t i = 0; i < c.levels; ++i) result += "{\"b\":", want += "{\"a\":0,\"b\":";
    const std::string text = "\"" + std::string(c.bytes, 'x') + "\"";
    result += text, want += text;
    for (size_t i = 0; i < c.levels; ++i) result += ",\"a\":0}", want += "}";
    if (c.oracle) {
      EXPECT_TRUE(nlohmann::json::parse(result).dump() == want);
    }
    const auto begin = std::chrono::steady_clock::now();
    auto decoded = DecodeQueryAnswer(200, Answer("matrix", result));
    const auto took = std::chrono::steady_clock::now() - begin;
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_TRUE(decoded->String() == "matrix: " + want) << c.levels;
    EXPECT_LT(took, std::chrono::seconds(10)) << c.levels;  // 126 s when each level copied its text
  }
}

// Whatever the depth, the answer is read or refused, never a crash: nesting
// deeper than the reader's limit is not JSON to it.
TEST(PrometheusAnswerTest, DeepNestingIsRefused) {
  for (size_t depth : {10001u, 100000u, 1000000u}) {
    for (const char* type : {"matrix", "scalar", "string", "vector"}) {
      std::string result = std::string(depth, '[') + std::string(depth, ']');
      auto decoded = DecodeQueryAnswer(200, Answer(type, result));
      ASSERT_FALSE(decoded.ok()) << type << " " << depth;
      EXPECT_EQ(decoded.error(), "bad_response: the answer is not a JSON object");
    }
  }
  std::string unclosed = Answer("matrix", "") + std::string(1000000, '[');
  EXPECT_FALSE(DecodeQueryAnswer(200, unclosed).ok());
}

// A NUL outside a string is an invalid character, not the end of the text.
TEST(PrometheusAnswerTest, NulByteMakesTheAnswerInvalid) {
  using namespace std::string_literals;
  std::string valid = Answer("vector", R"([{"metric":{},"value":[1,"1"]}])");
  ASSERT_TRUE(DecodeQueryAnswer(200, valid).ok());
  for (const std::string& body : {valid + "\0garbage"s, valid + "\0"s, "\0"s + valid,
                                  Answer("vector", "[\0]"s)}) {
    auto decoded = DecodeQueryAnswer(200, body);
    ASSERT_FALSE(decoded.ok()) << body;
    EXPECT_EQ(decoded.error(), "bad_response: the answer is not a JSON object");
  }
}

TEST(PrometheusAnswerTest, SampleValuesAsPrometheusWritesThem) {
  struct Case {
    const char* text;
    double value;  // NAN for NaN
  } good[] = {{"500", 500},      {"-1.5", -1.5},         {"0", 0},           {"-0", 0},
              {"1e3", 1000},     {"1E-3", 0.001},        {"2.5e+10", 2.5e10}, {"007", 7},
              {"NaN", NAN},      {"+Inf", INFINITY},     {"-Inf", -INFINITY},
              {"1.7976931348623157e308", 1.7976931348623157e308}};
  for (const Case& c : good) {
    double v = 0;
    ASSERT_TRUE(ParseSampleValue(c.text, &v)) << c.text;
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(v)) << c.text;
    } else {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  for (const char* text : {"", " 500", "500 ", "0x200", "nan(123)", "nan", "NAN", "inf", "Inf", "+inf",
                           "infinity", "1e309", "-1e309", "+5", ".5", "5.", "1e", "1e+", "--1", "1_0",
                           "5,0", "１"}) {
    double v = 0;
    EXPECT_FALSE(ParseSampleValue(text, &v)) << text;
    auto decoded = DecodeQueryAnswer(200, Answer("vector", R"([{"value":[1,")" + std::string(text) + R"("]}])"));
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error(), "bad_response: a sample's value is malformed") << text;
  }
}

// Labels as a document tree holds them: in byte order, the last of a
// repeated name, only text values; keys and members in any order.
TEST(PrometheusAnswerTest, VectorReadInAnyOrder) {
  auto decoded = DecodeQueryAnswer(200, R"({"data":{"result":[
      {"value":[1,"2"],"metric":{"z":"1","a":"2","a":"3","__name__":"m","n":5,"b":"x","b":{}}},
      {"value":[1,"abc"],"value":[2.5,"4"],"metric":{"a":"1"},"metric":{"q":"\"\n"}},
      {"histogram":null}],
    "resultType":"matrix","resultType":"vector"},"status":"error","status":"success"})");
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_THAT(ParsePromethuesResponse(*decoded), ElementsAre(2, 4, 0));
  EXPECT_EQ(decoded->String(),
            "m{a=\"3\", z=\"1\"} => 2 @[1.000]\n"
            "{q=\"\\\"\\n\"} => 4 @[2.500]\n"
            "{} => 0 @[0.000]");
}

}  // namespace
}  // namespace vitalprobe::prometheus
