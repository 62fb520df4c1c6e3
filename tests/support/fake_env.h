// A host for tests: environment variables, host name, home directory and
// clock of its own, and fixed system paths that answer below a root folder
// ("/var/log/" is <root>/var/log/).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sys/env.h"

namespace support {

class FakeEnv : public sys::Env {
 public:
  explicit FakeEnv(std::string root = {}) : root(std::move(root)) {}

  std::optional<std::string> Getenv(const std::string& name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  std::string Hostname() const override { return hostname; }
  std::string HomeDir() const override { return home; }
  std::chrono::system_clock::time_point Now() const override { return now; }
  std::string Path(std::string_view fixed) const override { return root + std::string(fixed); }

  // 2025-03-04T10:11:12.345Z
  static std::chrono::system_clock::time_point DefaultNow() {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1741083072345));
  }

  std::map<std::string, std::string> vars;
  std::string hostname = "node-1";
  std::string home;
  std::chrono::system_clock::time_point now = DefaultNow();
  std::string root;
};

}  // namespace support
