// The real prometheus server for end-to-end tests: started on a free
// 127.0.0.1 port with a generated configuration that scrapes one target's
// /metrics every second, its storage in a test folder; stopped (SIGTERM, then
// SIGKILL after a bound) when the object goes.
//
//   if (fake::PrometheusServer::Program().empty()) GTEST_SKIP() << "...";
//   auto prom = fake::PrometheusServer::Start(dir, exporter->Address(), &error);
//   ASSERT_TRUE(prom->WaitForSamples("gpu_power", 3, 60s, &error)) << error;
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "fakes/run.h"

namespace fake {

class PrometheusServer {
 public:
  // The installed prometheus program, or "" when there is none.
  static std::string Program();

  // `dir` must exist and be empty; `target` is host:port. Null with *error
  // set when the server does not become ready.
  static std::unique_ptr<PrometheusServer> Start(const std::string& dir, const std::string& target,
                                                 std::string* error);
  ~PrometheusServer();

  std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Polls the instant query `count_over_time(<series>[1h])` until every
  // series it matches holds at least `samples` samples; false with *error set
  // when `timeout` passes first.
  bool WaitForSamples(const std::string& series, int samples, std::chrono::milliseconds timeout,
                      std::string* error) const;

  // The server's own log so far.
  std::string Log() const;

 private:
  PrometheusServer() = default;

  std::unique_ptr<Child> child_;
  std::string dir_;
  int port_ = 0;
};

}  // namespace fake
