/*
 * Wraps a fake exporter that is started in the constructor and owned for the object's lifetime.
 * Answers are scripted by path, and the queries afterwards read back the requests it recorded, so
 * a test scripts first, runs the program and then inspects.
 */
#include "scripted_peer.h"

#include <stdexcept>

namespace e2e {

ScriptedPeer::ScriptedPeer() {
  std::string error;
  exporter_ = fake::FakeExporter::Start({}, &error);
  if (!exporter_) throw std::runtime_error("the fake exporter did not start: " + error);
}

void ScriptedPeer::Answer(const std::string& path, int status, std::string body) {
  exporter_->Script(path, {.status = status, .body = std::move(body)});
}

void ScriptedPeer::AnswerInPieces(const std::string& path, std::string body, size_t piece) {
  exporter_->Script(path, {.body = std::move(body), .chunk_bytes = piece});
}

std::vector<std::string> ScriptedPeer::Targets() const {
  std::vector<std::string> out;
  for (const fake::SeenRequest& seen : exporter_->Requests()) out.push_back(seen.target);
  return out;
}

std::vector<std::string> ScriptedPeer::Params(const std::string& path,
                                              const std::string& name) const {
  std::vector<std::string> out;
  for (const fake::SeenRequest& seen : exporter_->Requests()) {
    if (seen.path != path) continue;
    // A parameter may occur more than once in a request; equal_range yields every value, and a
    // request without it adds nothing.
    auto range = seen.params.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  }
  return out;
}

}  // namespace e2e
