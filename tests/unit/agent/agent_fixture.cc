/*
 * Starts the fake agent on a socket in the test's own folder and dials it without encryption; a
 * failed start ends SetUp before a channel is made.
 */
#include "agent_fixture.h"

#include <cstdlib>
#include <vector>

namespace agent_test {

std::shared_ptr<grpc::Channel> Dial(const std::string& target) {
  return grpc::CreateChannel(target, grpc::InsecureChannelCredentials());
}

std::unique_ptr<grpc::ClientContext> Bounded(std::chrono::milliseconds limit) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  // The deadline is a point in time, so the limit runs from here and not from the start of the
  // call.
  ctx->set_deadline(std::chrono::system_clock::now() + limit);
  return ctx;
}

void AgentTest::SetUp() {
  std::string error;
  ASSERT_TRUE(agent_.StartUnix(dir_.path() + "/agent.sock", &error)) << error;
  channel_ = Dial(agent_.target());
}

}  // namespace agent_test
