// The fake exporter (also standing in for Prometheus, whose query path it
// serves as well) with the few calls these tests make.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fakes/exporter/fake_exporter.h"

namespace e2e {

class ScriptedPeer {
 public:
  ScriptedPeer();  // on 127.0.0.1; throws when it cannot start

  // Answers GET `path` (any query) with `status` and `body`.
  void Answer(const std::string& path, int status, std::string body);
  // The same with the body sent chunked, in pieces of `piece` bytes.
  void AnswerInPieces(const std::string& path, std::string body, size_t piece);
  // Path and query of every request, in arrival order.
  std::vector<std::string> Targets() const;
  // The value of query parameter `name` of every request to `path`.
  std::vector<std::string> Params(const std::string& path, const std::string& name) const;

  std::string address() const { return exporter_->Address(); }
  int port() const { return exporter_->port(); }

 private:
  std::unique_ptr<fake::FakeExporter> exporter_;
};

}  // namespace e2e
