// A fake agent on a Unix socket in a fresh temporary folder, and a channel to
// it, for the client tests.
#pragma once

#include <google/protobuf/util/message_differencer.h>
#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "fakes/agent/fake_agent.h"
#include "fakes/temp_dir.h"

namespace agent_test {

using namespace std::chrono_literals;

using fake::TempDir;

std::shared_ptr<grpc::Channel> Dial(const std::string& target);

// A context whose deadline bounds every call of a test, so a fault shows up
// as a failure instead of a hang.
std::unique_ptr<grpc::ClientContext> Bounded(std::chrono::milliseconds limit = 10s);

inline bool Same(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { agent_.Stop(); }

  TempDir dir_;
  fake::FakeAgent agent_;
  std::shared_ptr<grpc::Channel> channel_;
};

}  // namespace agent_test
