// The heap that reading a Prometheus or Kubernetes API answer takes, on the
// hostile shapes of answer: within four times the body (the body included),
// whatever the shape. Every allocation of this binary is counted.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "heap_peak.h"
#include "vitalprobe/kube/objects.h"
#include "vitalprobe/prometheus/query.h"

namespace {

constexpr size_t kBody = 8 << 20;

// `prefix`, `unit` repeated to about kBody bytes (whole units), `suffix`.
std::string Shape(const std::string& prefix, const std::string& unit, const std::string& suffix) {
  std::string body = prefix;
  body.reserve(prefix.size() + kBody + suffix.size());
  while (body.size() + unit.size() <= kBody) body += unit;
  return body + suffix;
}

std::string Nest(const std::string& prefix, const std::string& suffix) {
  return prefix + std::string(kBody / 2, '[') + std::string(kBody / 2, ']') + suffix;
}

// The most heap that `read` takes beyond what was live before `body` was
// made, the body included.
size_t Peak(const std::function<std::string()>& make,
            const std::function<void(std::string)>& read) {
  const size_t before = heap::Live();
  std::string body = make();
  const size_t body_bytes = heap::Live() - before;
  return body_bytes + heap::PeakDuring([&] { read(std::move(body)); });
}

struct Case {
  const char* name;
  std::function<std::string()> body;
};

TEST(AnswerMemoryTest, PrometheusAnswersWithinFourTimesTheBody) {
  const std::string envelope = R"({"status":"success","data":{"resultType":)";
  const Case cases[] = {
      {"[ never closed", [&] { return Shape(envelope + R"("matrix","result":)", "[", ""); }},
      {"[[[]]] repeated", [&] { return Shape(envelope + R"("matrix","result":[)", "[[[]]],", "[]]}}"); }},
      {"nesting", [&] { return Nest(envelope + R"("scalar","result":)", "}}"); }},
      {"\"z\":[0,0,...] under an unknown key",
       [&] { return Shape(R"({"status":"success","z":[)", "0,", R"(0],"data":{"resultType":"vector","result":[]}})"); }},
      {"a matrix of many values",
       [&] {
         return Shape(envelope + R"("matrix","result":[{"metric":{"__name__":"m"},"values":[)",
                      R"([1700000000.5,"1"],)", R"([1,"1"]]}]}})");
       }},
      {"a vector of many samples",
       [&] { return Shape(envelope + R"("vector","result":[)", R"({"metric":{},"value":[1,"1"]},)", R"({"value":[1,"1"]}]}})"); }},
      {"a long timestamp", [&] { return Shape(envelope + R"("vector","result":[{"value":[1.)", "0", R"(,"1"]}]}})"); }},
  };
  for (const Case& c : cases) {
    size_t used = Peak(c.body, [](std::string body) {
      auto result = vitalprobe::prometheus::DecodeQueryAnswer(200, std::move(body));
      std::string line = result.ok() ? result->String() : result.error();
    });
    EXPECT_LE(used, 4 * kBody) << c.name;
  }
}

TEST(AnswerMemoryTest, KubernetesListsWithinFourTimesTheBody) {
  const Case cases[] = {
      {"[ never closed", [] { return Shape(R"({"kind":"PodList","items":[],"x":)", "[", ""); }},
      {"nesting", [] { return Nest(R"({"kind":"PodList","items":[],"x":)", "}"); }},
      {"\"z\":[0,0,...] under an unknown key", [] { return Shape(R"({"items":[],"z":[)", "0,", "0]}"); }},
      {"blanks", [] { return Shape(R"({"items":[)", " ", "]}"); }},
      {"empty items", [] { return Shape(R"({"items":[)", "{},", "{}]}"); }},
      {"labels", [] { return Shape(R"({"items":[{"metadata":{"labels":{)", R"("a":"",)", R"("b":""}}}]})"); }},
      {"ports", [] { return Shape(R"({"items":[{"spec":{"ports":[)", R"({"name":"http"},)", "{}]}}]}"); }},
  };
  for (const Case& c : cases) {
    size_t used = Peak(c.body, [](std::string body) {
      (void)vitalprobe::kube::ParseExporterPod(body).ok();
      (void)vitalprobe::kube::ParseExporterService(body).ok();
    });
    EXPECT_LE(used, 4 * kBody) << c.name;
  }
}

}  // namespace
