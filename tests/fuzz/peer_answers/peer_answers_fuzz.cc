// The Prometheus and Kubernetes API answers, read without a document tree.
// The input is the result that a matrix answer carries: when the JSON library
// reads the answer (no NUL, nesting within what its recursive writer takes)
// as a matrix,
// the answer must read and its text form must be "matrix: " and the
// library's own text of the result; when the library refuses it, so must the
// answer. The same text as a vector
// must read or fail without harm, each value a line of the text form, and as
// a pod or service list it must read or fail likewise. Read as it arrives in
// small pieces, an answer reads exactly as it does whole.
#include <algorithm>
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

std::string Answer(const char* type, std::string_view result) {
  return std::string(R"({"status":"success","data":{"resultType":")") + type + R"(","result":)" +
         std::string(result) + "}}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string answer = Answer("matrix", text);
  auto matrix = prometheus::DecodeQueryAnswer(200, answer);
  std::string_view rest = answer;
  const size_t piece_size = size % 7 + 1;
  auto in_pieces = prometheus::DecodeQueryAnswer(200, [&rest, piece_size](std::string_view* piece) {
    if (rest.empty()) return false;
    *piece = rest.substr(0, piece_size);
    rest.remove_prefix(piece->size());
    return true;
  });
  if (in_pieces.ok() != matrix.ok() ||
      (matrix.ok() ? in_pieces->String() != matrix->String() : in_pieces.error() != matrix.error())) {
    fuzz::Fail("the answer reads otherwise in pieces", text);
  }
  if (text.find('\0') == std::string_view::npos) {
    int deepest = 0;
    int error = 0;  // the library's error id
    nlohmann::json tree;
    try {
      tree = nlohmann::json::parse(answer, [&deepest](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        deepest = std::max(deepest, depth);
        return true;
      });
    } catch (const nlohmann::json::exception& e) {
      error = e.id;
    }
    // A syntax error is one to the reader too, at any depth. (Values the
    // input puts under keys of its own are only checked by the reader, so a
    // number out of range or bad UTF-8 there need not fail it.)
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return c > 0; });
    if (error == 101 && ascii && matrix.ok()) fuzz::Fail("an answer the library refuses reads", text);
    // The input may also close the result and add members of its own.
    const nlohmann::json* result = nullptr;
    if (error == 0 && tree.value("status", nlohmann::json()) == "success" && tree.contains("data") &&
        tree["data"].is_object() && tree["data"].value("resultType", nlohmann::json()) == "matrix" &&
        tree["data"].contains("result")) {
      result = &tree["data"]["result"];
    }
    // Within what the library's recursive writer takes.
    if (result != nullptr && deepest <= 1000) {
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
