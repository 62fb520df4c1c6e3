#include "agent_fixture.h"

#include <cstdlib>
#include <vector>

namespace agent_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "agent-test-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return;
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::shared_ptr<grpc::Channel> Dial(const std::string& target) {
  return grpc::CreateChannel(target, grpc::InsecureChannelCredentials());
}

std::unique_ptr<grpc::ClientContext> Bounded(std::chrono::milliseconds limit) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  ctx->set_deadline(std::chrono::system_clock::now() + limit);
  return ctx;
}

void AgentTest::SetUp() {
  std::string error;
  ASSERT_TRUE(agent_.StartUnix(dir_.path() + "/agent.sock", &error)) << error;
  channel_ = Dial(agent_.target());
}

}  // namespace agent_test
