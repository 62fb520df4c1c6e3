/*
 * Turns UUID text into raw bytes, joins words into one line, and runs corvadm as a child process
 * until a signal ends it. A run starts the child, waits for the expected output, sends the signal
 * and waits for the end, with ten seconds allowed for each wait. A failed start is a test failure,
 * but output that never came is only recorded, so callers must check saw_output.
 */
#include "stream_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvadm_stream {

std::string IdBytes(std::string_view text) {
  std::string bytes;
  int high = -1;
  for (char c : text) {
    if (c == '-') continue;
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
    // high is -1 while no digit is waiting. For "6a" it first holds 6, then 6 << 4 | 10 gives the
    // byte 0x6a.
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  EXPECT_EQ(bytes.size(), 16u) << text;
  return bytes;
}

std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

Stopped RunUntilSignal(std::vector<std::string> args, const std::string& socket,
                       const std::string& seen, int sig) {
  args.push_back("--node-svc-socket");
  args.push_back(socket);
  std::string error;
  std::unique_ptr<fake::Child> child =
      fake::Child::Start(corvadm_e2e::CorvadmBin(), args, {}, &error);
  Stopped stopped;
  if (child == nullptr) {
    ADD_FAILURE() << error;
    return stopped;
  }
  stopped.saw_output = child->WaitForOutput(seen, std::chrono::seconds(10));
  auto signalled = std::chrono::steady_clock::now();
  // Sent even when the output never came, so the child is still told to stop.
  child->Signal(sig);
  stopped.result = child->Wait(std::chrono::seconds(10));
  stopped.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - signalled);
  return stopped;
}

}  // namespace corvadm_stream
