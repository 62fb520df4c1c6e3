// The time-outs that the start-up hook settles for every connection of a run,
// read from the environment of this process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "corvadm/cmd/root.h"

namespace {

// Sets or unsets one variable, and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RootOptions, ConnectTimeOutIsThirtySecondsUnlessSet) {
  struct {
    std::optional<std::string> conn, call;
    int64_t connect_seconds, request_seconds;
  } cases[] = {
      {std::nullopt, std::nullopt, 30, 0},
      {"7", "3", 7, 3},
      {"0", std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conn.value_or("unset"));
    ScopedEnv conn("GRPC_CONN_TIMEOUT", c.conn);
    ScopedEnv call("GRPC_TIMEOUT", c.call);
    corvadm::cmd::RootOptions opts;
    ASSERT_TRUE(corvadm::cmd::initConfig(opts).ok());
    EXPECT_TRUE(opts.agent.connect.status.ok()) << opts.agent.connect.status.message();
    EXPECT_EQ(opts.agent.connect.seconds, c.connect_seconds);
    EXPECT_TRUE(opts.agent.request.status.ok()) << opts.agent.request.status.message();
    EXPECT_EQ(opts.agent.request.seconds, c.request_seconds);
  }
}

}  // namespace
