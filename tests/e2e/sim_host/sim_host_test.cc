// corvald-sim as corvadm sees it: every selector is honoured, changes
// persist, watches and events go round trip, a socket in use is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "fakes/run.h"
#include "fakes/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr char kGPU0[] = "5c9e2f41-8a07-4d3b-9f12-6e401c00a000";
constexpr char kGPU3[] = "5c9e2f41-8a07-4d3b-9f12-6e401c00a003";
constexpr char kNoGPU[] = "5c9e2f41-8a07-4d3b-9f12-6e401c00a0ff";
constexpr char kWatch[] = "11111111-2222-3333-4444-555555555555";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class SimHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    sim_ = fake::Child::Start(CORVALD_SIM, {"--socket", sock_}, {}, &error);
    ASSERT_NE(sim_, nullptr) << error;
    ASSERT_TRUE(sim_->WaitForOutput("serving on", 10s)) << sim_->err();
  }

  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--node-svc-socket", sock_});
    return args;
  }

  fake::RunResult Corvadm(std::vector<std::string> args) const {
    return fake::Run(CORVADM, Args(std::move(args)), {.timeout = 20s});
  }

  std::unique_ptr<fake::Child> Follow(std::vector<std::string> args) const {
    std::string error;
    auto child = fake::Child::Start(CORVADM, Args(std::move(args)), {}, &error);
    EXPECT_NE(child, nullptr) << error;
    return child;
  }

  fake::TempDir dir_;
  const std::string sock_ = dir_ / "corvald.sock";
  std::unique_ptr<fake::Child> sim_;
};

TEST_F(SimHost, SelectorsAreHonoured) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {{"show", "gpu", "-i", kGPU3}, 0, {std::string(kGPU3) + " (3)"}, {kGPU0}},
      {{"show", "gpu", "-i", kNoGPU, "--summary"}, 1, {"API_STATUS_NOT_FOUND"}, {"No. of gpus"}},
      {{"show", "gpu", "--summary"}, 0, {"No. of gpus : 8"}, {}},
      {{"show", "events", "--event-id", "3"}, 0, {"Number of events: 1"}, {"GPU reset happened"}},
      {{"show", "events", "--severity", "warn"}, 0, {"Number of events: 2"}, {"VM page fault"}},
      {{"show", "gpu", "cper-records", "--severity", "fatal"}, 0, {"FATAL"}, {"NON_FATAL"}},
      {{"show", "gpu", "cper-records", "-i", kGPU0}, 0, {"NON_FATAL_CORRECTED"}, {kGPU3}},
      {{"show", "gpu", "all", "-i", kGPU3},
       0,
       {"Total received bytes", "Total correctable errors"},
       {}},
      {{"show", "gpu", "all", "-i", kGPU3, "--skip-pcie-stats", "--skip-ecc-stats"},
       0,
       {"Admin state"},
       {"Total received bytes", "Total correctable errors"}},
      {{"show", "gpu-watch", "-i", kWatch}, 1, {"API_STATUS_NOT_FOUND"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fake::RunResult r = Corvadm(c.args);
    EXPECT_EQ(r.exit_code, c.status) << r.out << r.err;
    for (const std::string& p : c.present) EXPECT_TRUE(Has(r.out + r.err, p)) << p << "\n" << r.out;
    for (const std::string& a : c.absent) EXPECT_FALSE(Has(r.out + r.err, a)) << a << "\n" << r.out;
  }
}

TEST_F(SimHost, ChangesPersistAndResetsRestore) {
  fake::RunResult r = Corvadm(
      {"debug", "update", "gpu", "-i", kGPU3, "--admin-state", "down", "--power-cap", "300,250"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Updating GPU succeeded\n");
  r = Corvadm({"show", "gpu", "-i", kGPU3});
  EXPECT_TRUE(Has(r.out, "Admin state                              : down")) << r.out;
  EXPECT_TRUE(Has(r.out, "GPU power cap PPT0 (in watts)            : 300")) << r.out;
  r = Corvadm({"show", "gpu", "-i", kGPU0});
  EXPECT_TRUE(Has(r.out, "Admin state                              : up")) << r.out;

  // Out of range: refused with its code, nothing changes.
  r = Corvadm({"debug", "update", "gpu", "-i", kGPU3, "--power-cap", "900"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.err, "API_STATUS_INVALID_ARG, error code ERR_CODE_GPU_POWER_CAP_OUT_OF_RANGE"))
      << r.err;
  r = Corvadm({"debug", "update", "gpu", "-i", kGPU3, "--power-cap", "300", "--admin-state", "up"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  r = Corvadm({"debug", "update", "gpu", "reset", "-i", kGPU3, "--power-overdrive"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Resetting GPU succeeded\n");
  r = Corvadm({"show", "gpu", "-i", kGPU3});
  EXPECT_TRUE(Has(r.out, "GPU power cap PPT0 (in watts)            : 750")) << r.out;
  EXPECT_TRUE(Has(r.out, "Admin state                              : up")) << r.out;

  r = Corvadm({"debug", "trace", "--level", "debug"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = Corvadm({"show", "trace-level"});
  EXPECT_TRUE(Has(r.out, "debug")) << r.out;
}

TEST_F(SimHost, WatchRoundTrip) {
  fake::RunResult r = Corvadm(
      {"debug", "create", "gpu-watch", "-i", kWatch, "-g", kGPU3, "-a", "gpu-temp,power-usage"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = Corvadm({"debug", "create", "gpu-watch", "-i", kWatch, "-g", kGPU3, "-a", "gpu-temp"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.err, "API_STATUS_EXISTS_ALREADY")) << r.err;
  r = Corvadm({"show", "gpu-watch", "-i", kWatch});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, kGPU3)) << r.out;

  auto follower = Follow({"debug", "gpu-watch", "subscribe", "-i", kWatch});
  ASSERT_NE(follower, nullptr);
  // Two samples, a second apart.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (Count(follower->out(), "power-usage") < 2 && std::chrono::steady_clock::now() < deadline) {
    follower->WaitForOutput("\x01", 200ms);  // reads what arrives meanwhile
  }
  ASSERT_GE(Count(follower->out(), "power-usage"), 2u) << follower->out();
  const std::string& out = follower->out();
  const size_t first = out.find("power-usage"), second = out.find("power-usage", first + 1);
  EXPECT_NE(out.substr(first, out.find('\n', first) - first),
            out.substr(second, out.find('\n', second) - second))
      << "values change from one sample to the next";

  // Deleting the watch ends its stream normally.
  r = Corvadm({"debug", "delete", "gpu-watch", "-i", kWatch});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  fake::RunResult end = follower->Wait(10s);
  EXPECT_EQ(end.exit_code, 0) << end.err;
  r = Corvadm({"show", "gpu-watch"});
  EXPECT_FALSE(Has(r.out, kWatch)) << r.out;
}

TEST_F(SimHost, EventsReachMatchingSubscribers) {
  auto resets = Follow({"debug", "events", "subscribe", "--event-id", "3", "--gpu", kGPU0});
  auto others = Follow({"debug", "events", "subscribe", "--event-id", "4", "--gpu", kGPU0});
  ASSERT_TRUE(resets && others);
  // Both streams are open once the agent counts them: poll with a generated
  // event until the first subscriber sees one.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!Has(resets->out(), "GPU reset about to happen") &&
         std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(Corvadm({"debug", "create", "event", "--event-id", "3", "--gpu", kGPU0}).exit_code,
              0);
    resets->WaitForOutput("GPU reset about to happen", 300ms);
  }
  ASSERT_TRUE(Has(resets->out(), "GPU reset about to happen")) << resets->out();
  ASSERT_EQ(Corvadm({"debug", "create", "event", "--event-id", "4", "--gpu", kGPU0}).exit_code, 0);
  ASSERT_TRUE(others->WaitForOutput("GPU reset happened", 10s)) << others->out();
  EXPECT_FALSE(Has(others->out(), "about to happen")) << others->out();
  EXPECT_FALSE(Has(resets->out(), "GPU reset happened")) << resets->out();

  fake::RunResult r = Corvadm({"show", "events", "--event-id", "3", "--gpu", kGPU0});
  EXPECT_FALSE(Has(r.out, "Number of events: 0")) << r.out;
  r = Corvadm({"debug", "create", "event", "--event-id", "3", "--gpu", kNoGPU});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.err, "API_STATUS_NOT_FOUND")) << r.err;
}

TEST_F(SimHost, RefusesASocketPathInUseAndKeepsIt) {
  fake::RunResult second = fake::Run(CORVALD_SIM, {"--socket", sock_}, {.timeout = 10s});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_TRUE(Has(second.err, "is in use")) << second.err;
  EXPECT_TRUE(std::filesystem::exists(sock_));
  EXPECT_EQ(Corvadm({"show", "version"}).exit_code, 0);

  // Neither a file that is not a socket nor a socket without listener is
  // taken over or removed.
  const std::string plain = dir_ / "plain";
  std::ofstream(plain) << "mine\n";
  fake::RunResult r = fake::Run(CORVALD_SIM, {"--socket", plain}, {.timeout = 10s});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.err, "is not a socket")) << r.err;
  EXPECT_TRUE(std::filesystem::exists(plain));

  sim_->Signal(SIGTERM);
  EXPECT_EQ(sim_->Wait(10s).exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(sock_));
}

}  // namespace
