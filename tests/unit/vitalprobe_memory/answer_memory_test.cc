// The heap that reading a Prometheus or Kubernetes API answer takes, on the
// hostile shapes of answer: within four times the body, whatever the shape.
// Every allocation of this binary is counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "heap_peak.h"
#include "vitalprobe/kube/objects.h"
#include "vitalprobe/log/line.h"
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

// `count` copies of `unit`.
struct Repeat {
  std::string unit;
  size_t count = 1;
};

// An answer made as it is read, as from the network: never whole, so only
// what reading it holds is counted.
class Answer {
 public:
  explicit Answer(std::vector<Repeat> runs) : runs_(std::move(runs)) {}

  size_t size() const {
    size_t bytes = 0;
    for (const Repeat& run : runs_) bytes += run.unit.size() * run.count;
    return bytes;
  }
  bool Next(std::string_view* piece) {
    constexpr size_t kChunk = 64 << 10;
    while (at_ < runs_.size() && left_ == 0) {
      const Repeat& run = runs_[at_++];
      if (run.unit.empty()) continue;
      left_ = run.count;
      chunk_.clear();
      while (chunk_.size() + run.unit.size() <= kChunk || chunk_.empty()) chunk_ += run.unit;
    }
    if (left_ == 0) return false;
    size_t units = chunk_.size() / runs_[at_ - 1].unit.size();
    size_t take = std::min(units, left_);
    left_ -= take;
    *piece = std::string_view(chunk_).substr(0, take * runs_[at_ - 1].unit.size());
    return true;
  }

 private:
  std::vector<Repeat> runs_;
  size_t at_ = 0, left_ = 0;
  std::string chunk_;
};

// `prefix`, `unit` repeated to about kBody bytes, `suffix`.
std::vector<Repeat> Repeats(const std::string& prefix, const std::string& unit, const std::string& suffix) {
  return {{prefix}, {unit, (kBody - prefix.size()) / unit.size()}, {suffix}};
}

// Reads the answer and writes the gauge check's log line of it, from parts.
void ReadAndLog(Answer& answer, std::FILE* log) {
  auto result = vitalprobe::prometheus::DecodeQueryAnswer(
      200, [&answer](std::string_view* piece) { return answer.Next(piece); });
  std::vector<std::string_view> message = {"gauge metrics prometheus endpoint response="};
  if (result.ok()) {
    result->text.AppendViews(&message);
  } else {
    message.emplace_back(result.error());
  }
  using namespace vitalprobe::log;
  WriteLine(log, {}, Level::kInfo, Message(message), {}, Caller{"gauge_metric.cc", 1});
}

TEST(AnswerMemoryTest, PrometheusAnswersWithinFourTimesTheBody) {
  const std::string envelope = R"({"status":"success","data":{"resultType":)";
  const struct {
    const char* name;
    std::vector<Repeat> runs;
  } cases[] = {
      {"[ never closed", Repeats(envelope + R"("matrix","result":)", "[", "")},
      {"[[[]]] repeated", Repeats(envelope + R"("matrix","result":[)", "[[[]]],", "[]]}}")},
      {"nesting", {{envelope + R"("scalar","result":)"}, {"[", kBody / 2}, {"]", kBody / 2}, {"}}"}}},
      {"\"z\":[0,0,...] under an unknown key",
       Repeats(R"({"status":"success","z":[)", "0,", R"(0],"data":{"resultType":"vector","result":[]}})")},
      {"a matrix of many values",
       Repeats(envelope + R"("matrix","result":[{"metric":{"__name__":"m"},"values":[)", R"([1700000000.5,"1"],)",
            R"([1,"1"]]}]}})")},
      {"a vector of many samples",
       Repeats(envelope + R"("vector","result":[)", R"({"metric":{},"value":[1,"1"]},)", R"({"value":[1,"1"]}]}})")},
      {"a long timestamp", Repeats(envelope + R"("vector","result":[{"value":[1.)", "0", R"(,"1"]}]}})")},
      // Each 1e14 is 100000000000000.0 in the text form: 3.6 times the answer.
      {"a matrix of 1e14 numbers", Repeats(envelope + R"("matrix","result":[)", "1e14,", "1e14]}}")},
      {"a scalar of 1e14 numbers", Repeats(envelope + R"("scalar","result":[)", "1e14,", "1e14]}}")},
      {"a string of [1e14] lists", Repeats(envelope + R"("string","result":[)", "[1e14],", "[1e14]]}}")},
      {"an unordered object of 1e14 numbers",
       Repeats(envelope + R"("matrix","result":{"b":[)", "1e14,", R"(1e14],"a":0}}})")},
  };
  for (const auto& c : cases) {
    Answer answer(c.runs);
    const size_t body = answer.size();
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    size_t used = heap::PeakDuring([&] { ReadAndLog(answer, log); });
    std::fclose(log);
    EXPECT_LE(used, 4 * body) << c.name;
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
