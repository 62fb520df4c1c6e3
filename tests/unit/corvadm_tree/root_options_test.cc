// The time-outs that the start-up hook settles for every connection of a run,
// read from the host's environment.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "corvadm/cmd/root.h"
#include "support/fake_env.h"

namespace {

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
    // A new environment for each case keeps one case's variables out of the next.
    support::FakeEnv host;
    // An unset variable stays out of the map instead of being set to an empty text. Unset gives 30
    // seconds for connecting and 0 for requests, whereas an explicit "0" is kept as 0 and does not
    // fall back to 30.
    if (c.conn) host.vars["GRPC_CONN_TIMEOUT"] = *c.conn;
    if (c.call) host.vars["GRPC_TIMEOUT"] = *c.call;
    corvadm::cmd::RootOptions opts(host);
    ASSERT_TRUE(corvadm::cmd::initConfig(opts).ok());
    EXPECT_TRUE(opts.agent.connect.status.ok()) << opts.agent.connect.status.message();
    EXPECT_EQ(opts.agent.connect.seconds, c.connect_seconds);
    EXPECT_TRUE(opts.agent.request.status.ok()) << opts.agent.request.status.message();
    EXPECT_EQ(opts.agent.request.seconds, c.request_seconds);
  }
}

}  // namespace
