// The Prometheus and Kubernetes API answers, read without a document tree.
// The input is the result that a matrix answer carries: when the JSON library
// reads the answer (no NUL, nesting within what its recursive writer takes)
// as a matrix,
// the answer must read and its text form must be "matrix: " and the
// library's own text of the result; when the library refuses it, so must the
// answer. The same text as a vector
// must read or fail without harm, each value a line of the text form, and as
// a pod or service list it must read or fail likewise.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "vitalprobe/kube/objects.h"
#include "vitalprobe/prometheus/query.h"

namespace {

namespace prometheus = vitalprobe::prometheus;

// The deepest nesting of a text's arrays and objects, strings aside.
size_t Depth(std::string_view text) {
  size_t depth = 0, deepest = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::string Answer(const char* type, std::string_view result) {
  return std::string(R"({"status":"success","data":{"resultType":")") + type + R"(","result":)" +
         std::string(result) + "}}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string answer = Answer("matrix", text);
  auto matrix = prometheus::DecodeQueryAnswer(200, answer);
  if (text.find('\0') == std::string_view::npos && Depth(answer) <= 1000) {
    nlohmann::json tree = nlohmann::json::parse(answer, nullptr, false);
    if (tree.is_discarded() && matrix.ok()) fuzz::Fail("an answer the library refuses reads", text);
    // The input may also close the result and add members of its own.
    const nlohmann::json* result = nullptr;
    if (!tree.is_discarded() && tree.value("status", nlohmann::json()) == "success" &&
        tree.contains("data") && tree["data"].is_object() &&
        tree["data"].value("resultType", nlohmann::json()) == "matrix" && tree["data"].contains("result")) {
      result = &tree["data"]["result"];
    }
    if (result != nullptr) {
      if (!matrix.ok()) fuzz::Fail("an answer the library reads is refused", matrix.error());
      if (matrix->String() != "matrix: " + result->dump()) {
        fuzz::Fail("the text form differs from the library's", matrix->String() + "\n" + result->dump());
      }
    }
  }

  auto vector = prometheus::DecodeQueryAnswer(200, Answer("vector", text));
  if (vector.ok()) {
    size_t values = prometheus::ParsePromethuesResponse(*vector).size();
    if (values == 0 && !vector->String().empty()) fuzz::Fail("text form without values");
  }

  (void)vitalprobe::kube::ParseExporterPod(text).ok();
  (void)vitalprobe::kube::ParseExporterService(text).ok();
  return 0;
}
