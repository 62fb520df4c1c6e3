// What the end-to-end tests of the two subscribe commands (events and GPU
// watches) share: identifier bytes, fixture files, and a subscription run
// as a child that is stopped by a signal once its output shows up.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "corvadm_e2e.h"
#include "fakes/run.h"

namespace corvadm_stream {

// The 16 bytes of canonical UUID text.
std::string IdBytes(std::string_view text);

std::string Join(const std::vector<std::string>& words);

// A file of the calling test's fixtures/ folder (FIXTURES is set per test
// binary).
#ifdef FIXTURES
inline std::string Fixture(const std::string& name) {
  return corvadm_e2e::ReadFile(std::string(FIXTURES) + "/" + name);
}
#endif

struct Stopped {
  bool saw_output = false;  // `seen` was on standard output before the signal
  fake::RunResult result;
  std::chrono::milliseconds took{0};  // from the signal to the end
};

// Starts corvadm args... --node-svc-socket socket, waits (bounded) until its
// standard output holds `seen`, sends sig and waits (bounded) for the end.
Stopped RunUntilSignal(std::vector<std::string> args, const std::string& socket,
                       const std::string& seen, int sig);

}  // namespace corvadm_stream
