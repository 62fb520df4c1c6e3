// corvald-sim as corvadm sees it: every selector is honoured, changes
// persist, watches and events go round trip, a follower that falls behind is
// ended, a socket in use is refused and only the agent's own socket is
// removed when it stops.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "fakes/run.h"
#include "fakes/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// The three GPU identifiers differ in their last byte alone. The tail a003 of kGPU3 is also
// matched as text by the partition test, so changing this value means changing that pattern too.
constexpr char kGPU0[] = "5c9e2f41-8a07-4d3b-9f12-6e401c00a000";
constexpr char kGPU3[] = "5c9e2f41-8a07-4d3b-9f12-6e401c00a003";
// Names no simulated GPU: show and create event requests that carry it must exit with 1 and
// API_STATUS_NOT_FOUND.
constexpr char kNoGPU[] = "5c9e2f41-8a07-4d3b-9f12-6e401c00a0ff";
constexpr char kWatch[] = "11111111-2222-3333-4444-555555555555";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class SimHost : public ::testing::Test {
 protected:
  // Waiting for the serving line keeps the first corvadm call from racing the creation of the
  // socket. EndsOnEveryStopSignal also calls this directly to start a new agent on the same path.
  void SetUp() override {
    std::string error;
    sim_ = fake::Child::Start(CORVALD_SIM, {"--socket", sock_}, {}, &error);
    ASSERT_NE(sim_, nullptr) << error;
    ASSERT_TRUE(sim_->WaitForOutput("serving on", 10s)) << sim_->err();
  }

  // The socket option goes in front of the command words, so tests pass just the command and still
  // reach this fixture's agent.
  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--node-svc-socket", sock_});
    return args;
  }

  fake::RunResult Corvadm(std::vector<std::string> args) const {
    return fake::Run(CORVADM, Args(std::move(args)), {.timeout = 20s});
  }

  // Starts corvadm and returns while it runs, unlike Corvadm(), which waits for its end. The
  // ASSERT macros need a void function, so a failed start is recorded here and null is returned;
  // callers must check for null before using the child.
  std::unique_ptr<fake::Child> Follow(std::vector<std::string> args) const {
    std::string error;
    auto child = fake::Child::Start(CORVADM, Args(std::move(args)), {}, &error);
    EXPECT_NE(child, nullptr) << error;
    return child;
  }

  // The order of these members matters: sock_ is built from dir_, and destruction runs backwards,
  // so sim_ is destroyed before the directory that holds its socket.
  fake::TempDir dir_;
  const std::string sock_ = dir_ / "corvald.sock";
  std::unique_ptr<fake::Child> sim_;
};

TEST_F(SimHost, SelectorsAreHonoured) {
  // The texts in present and absent are looked up in standard output and standard error joined, so
  // a row need not say which of the two a message goes to.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> present, absent;
  };
  // The absent texts prove the filtering. FATAL is also part of NON_FATAL, so finding it says
  // little until NON_FATAL is known to be missing; likewise "GPU reset happened" is the text of
  // event 4 and must not show up when event 3 is selected.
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
  // The two caps are given in the order PPT0, PPT1: 300,250 is read back below as PPT0 300 and
  // PPT1 250.
  fake::RunResult r = Corvadm(
      {"debug", "update", "gpu", "-i", kGPU3, "--admin-state", "down", "--power-cap", "300,250"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Updating GPU succeeded\n");
  r = Corvadm({"show", "gpu", "-i", kGPU3});
  EXPECT_TRUE(Has(r.out, "Admin state                              : down")) << r.out;
  EXPECT_TRUE(Has(r.out, "GPU power cap PPT0 (in watts)            : 300")) << r.out;
  // Another GPU still shows up, so the update reached the selected one and did not spread.
  r = Corvadm({"show", "gpu", "-i", kGPU0});
  EXPECT_TRUE(Has(r.out, "Admin state                              : up")) << r.out;

  // Out of range: refused with its code, nothing changes.
  r = Corvadm({"debug", "update", "gpu", "-i", kGPU3, "--power-cap", "900"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.err, "API_STATUS_INVALID_ARG, error code ERR_CODE_GPU_POWER_CAP_OUT_OF_RANGE"))
      << r.err;
  r = Corvadm({"debug", "update", "gpu", "-i", kGPU3, "--power-cap", "300", "--admin-state", "up"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // One cap given: the other type keeps its value.
  r = Corvadm({"show", "gpu", "-i", kGPU3});
  EXPECT_TRUE(Has(r.out, "GPU power cap PPT0 (in watts)            : 300")) << r.out;
  EXPECT_TRUE(Has(r.out, "GPU power cap PPT1 (in watts)            : 250")) << r.out;

  // Resetting the overdrive brings PPT0 back from the 300 set above to 750. The admin state was
  // already up before this call and must still be up after it.
  r = Corvadm({"debug", "update", "gpu", "reset", "-i", kGPU3, "--power-overdrive"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Resetting GPU succeeded\n");
  r = Corvadm({"show", "gpu", "-i", kGPU3});
  EXPECT_TRUE(Has(r.out, "GPU power cap PPT0 (in watts)            : 750")) << r.out;
  EXPECT_TRUE(Has(r.out, "Admin state                              : up")) << r.out;

  r = Corvadm({"debug", "trace", "--level", "debug"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A second corvadm process reads the level back, so the value has to be kept by the agent and
  // not by the client that set it.
  r = Corvadm({"show", "trace-level"});
  EXPECT_TRUE(Has(r.out, "debug")) << r.out;
}

TEST_F(SimHost, WatchRoundTrip) {
  fake::RunResult r = Corvadm(
      {"debug", "create", "gpu-watch", "-i", kWatch, "-g", kGPU3, "-a", "gpu-temp,power-usage"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The attribute list differs from the first request, yet the identifier alone makes it a
  // duplicate. The refused request must leave the first watch as it was: the follower below still
  // waits for power-usage, which this list lacks.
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
  // Each sample is cut from its attribute name to the end of its line. If the newline has not
  // arrived, find gives npos and substr clips the oversized length to the end of the text.
  const size_t first = out.find("power-usage"), second = out.find("power-usage", first + 1);
  EXPECT_NE(out.substr(first, out.find('\n', first) - first),
            out.substr(second, out.find('\n', second) - second))
      << "values change from one sample to the next";

  // Deleting the watch ends its stream normally.
  r = Corvadm({"debug", "delete", "gpu-watch", "-i", kWatch});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // No signal is sent to the follower, so an exit status of 0 here can come only from the agent
  // closing the stream.
  fake::RunResult end = follower->Wait(10s);
  EXPECT_EQ(end.exit_code, 0) << end.err;
  r = Corvadm({"show", "gpu-watch"});
  EXPECT_FALSE(Has(r.out, kWatch)) << r.out;
}

TEST_F(SimHost, PartitionsFollowThePartitionType) {
  // The order makes each step change the number of partitions, from 8 to 2 to 4 to 1, so a type
  // that was not applied cannot pass on the count left by the step before.
  const std::pair<const char*, size_t> cases[] = {{"CPX", 8}, {"DPX", 2}, {"QPX", 4}, {"SPX", 1}};
  for (const auto& [type, partitions] : cases) {
    SCOPED_TRACE(type);
    fake::RunResult r = Corvadm({"debug", "update", "gpu", "-i", kGPU3, "--compute-partition", type});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = Corvadm({"show", "gpu", "compute-partition", "-i", kGPU3});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The physical GPU's identifier is followed by the type here, not by a line end, so this
    // column does not add to the count below, which matches identifiers at the end of a row.
    EXPECT_TRUE(Has(r.out, std::string(kGPU3) + "    " + type)) << r.out;
    // Every partition GPU's identifier ends in the physical GPU's last byte.
    EXPECT_EQ(Count(r.out, "a003    \n"), partitions) << r.out;
  }
}

// A follower belongs to the watch it subscribed to: deleting it ends the
// stream, even when a watch of the same identifier is created at once.
TEST_F(SimHost, DeletingAWatchEndsItsFollowers) {
  // Both watches are created from this one list, so they agree in identifier, GPU and attribute,
  // and nothing but the deletion in between tells them apart.
  const std::vector<std::string> create = {"debug", "create", "gpu-watch", "-i", kWatch,
                                           "-g",    kGPU3,    "-a",        "gpu-temp"};
  ASSERT_EQ(Corvadm(create).exit_code, 0);
  auto follower = Follow({"debug", "gpu-watch", "subscribe", "-i", kWatch});
  ASSERT_NE(follower, nullptr);
  // A first sample proves that the subscription is open. Without this wait the subscriber count
  // could still be 0, and the deletion could come before there is a stream to end.
  ASSERT_TRUE(follower->WaitForOutput("gpu-temp", 10s)) << follower->out() << follower->err();
  fake::RunResult r = Corvadm({"show", "gpu-watch", "-i", kWatch, "--status"});
  EXPECT_TRUE(Has(r.out, "Number of subscribers : 1")) << r.out;

  ASSERT_EQ(Corvadm({"debug", "delete", "gpu-watch", "-i", kWatch}).exit_code, 0);
  ASSERT_EQ(Corvadm(create).exit_code, 0);
  fake::RunResult end = follower->Wait(10s);
  // A follower carried over to the new watch would keep receiving samples and run into the time
  // limit instead of exiting.
  EXPECT_FALSE(end.timed_out) << "the old follower streams the new watch";
  EXPECT_EQ(end.exit_code, 0) << end.err;
  r = Corvadm({"show", "gpu-watch", "-i", kWatch, "--status"});
  EXPECT_TRUE(Has(r.out, "Number of subscribers : 0")) << r.out;
}

// An event follower that stops reading is ended with an error once too many
// events wait for it; the agent goes on serving the others.
TEST_F(SimHost, AnEventFollowerThatFallsBehindIsEnded) {
  auto slow = Follow({"debug", "events", "subscribe", "--event-id", "3", "--gpu", kGPU0});
  ASSERT_NE(slow, nullptr);
  // The string starts with one 3 and the loop appends 9,999 more, which gives 10,000 identifiers
  // in a single argument of 19,999 characters.
  std::string ids = "3";  // one request makes 10,000 events
  for (int i = 1; i < 10000; ++i) ids += ",3";
  // The follower takes the first event once its stream is open.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!Has(slow->out(), "about to happen") && std::chrono::steady_clock::now() < deadline) {
    // An event made before the stream is open may not reach the follower, so a new one is created
    // on each pass until one arrives.
    ASSERT_EQ(Corvadm({"debug", "create", "event", "--event-id", "3", "--gpu", kGPU0}).exit_code, 0);
    slow->WaitForOutput("about to happen", 300ms);
  }
  ASSERT_TRUE(Has(slow->out(), "about to happen")) << slow->out();
  // A stopped process keeps its connection open but reads nothing, so to the agent it is a
  // connected client whose events pile up.
  slow->Signal(SIGSTOP);
  // A queue holds what one request makes; three are more than it and the
  // socket's buffers hold.
  for (int round = 0; round < 3; ++round) {
    fake::RunResult r = Corvadm({"debug", "create", "event", "--event-id", ids, "--gpu", kGPU0});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // The follower has to run again to read what is left, see the error and exit; while stopped it
  // could do none of this and Wait would time out.
  slow->Signal(SIGCONT);
  fake::RunResult end = slow->Wait(20s);
  EXPECT_EQ(end.exit_code, 1) << end.err;
  EXPECT_TRUE(Has(end.err, "fell behind")) << end.err;
  // Three rounds of 10,000 make 30,000 events, not counting those from the polling loop, so a
  // smaller number shows that part of them was not delivered.
  EXPECT_LT(Count(slow->out() + end.out, "GPU reset about to happen"), 30000u);
  EXPECT_EQ(Corvadm({"show", "version"}).exit_code, 0);
}

TEST_F(SimHost, EventsReachMatchingSubscribers) {
  // The two subscriptions name the same GPU and differ in the event identifier alone, so a wrong
  // text in either output points to that filter.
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
  // The polling loop may have created one event or several, so the exact number is not known and
  // the check just rules out zero.
  EXPECT_FALSE(Has(r.out, "Number of events: 0")) << r.out;
  r = Corvadm({"debug", "create", "event", "--event-id", "3", "--gpu", kNoGPU});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.err, "API_STATUS_NOT_FOUND")) << r.err;
}

TEST_F(SimHost, RefusesASocketPathInUseAndKeepsIt) {
  // Run waits for the second agent to exit by itself; the time limit keeps the test from hanging
  // should it start serving instead.
  fake::RunResult second = fake::Run(CORVALD_SIM, {"--socket", sock_}, {.timeout = 10s});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_TRUE(Has(second.err, "is in use")) << second.err;
  EXPECT_TRUE(std::filesystem::exists(sock_));
  EXPECT_EQ(Corvadm({"show", "version"}).exit_code, 0);

  // A file that is not a socket is neither taken over nor removed.
  const std::string plain = dir_ / "plain";
  // The temporary stream is destroyed at the end of this statement, so the text is written and the
  // file closed before the agent looks at the path.
  std::ofstream(plain) << "mine\n";
  fake::RunResult r = fake::Run(CORVALD_SIM, {"--socket", plain}, {.timeout = 10s});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.err, "is not a socket")) << r.err;
  EXPECT_TRUE(std::filesystem::exists(plain));

  sim_->Signal(SIGTERM);
  EXPECT_EQ(sim_->Wait(10s).exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(sock_));
}

// Every stop signal ends the agent normally and removes its socket.
TEST_F(SimHost, EndsOnEveryStopSignal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    // The first pass uses the agent started by the fixture. Each later pass finds sim_ empty,
    // because the loop ends with a reset, and starts a new one on the path the last agent freed.
    if (!sim_) SetUp();
    ASSERT_EQ(Corvadm({"show", "version"}).exit_code, 0);
    sim_->Signal(sig);
    fake::RunResult end = sim_->Wait(10s);
    // By default each of these four signals kills a process. A signal of 0 together with exit
    // status 0 shows that the agent caught it and exited by itself.
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exit_code, 0) << end.err;
    EXPECT_FALSE(std::filesystem::exists(sock_));
    sim_.reset();
  }
}

// An instance that stops removes its own socket only, never the socket of
// an instance started on the same path after its own was removed.
TEST_F(SimHost, StoppingLeavesAnotherInstancesSocket) {
  // Removing the file does not stop the first agent, whose listening socket stays open; it just
  // frees the path, so that the second agent can bind a new socket there.
  ASSERT_TRUE(std::filesystem::remove(sock_));
  std::string error;
  auto second = fake::Child::Start(CORVALD_SIM, {"--socket", sock_}, {}, &error);
  ASSERT_NE(second, nullptr) << error;
  ASSERT_TRUE(second->WaitForOutput("serving on", 10s)) << second->err();

  sim_->Signal(SIGTERM);
  EXPECT_EQ(sim_->Wait(10s).exit_code, 0);
  EXPECT_TRUE(std::filesystem::exists(sock_)) << "the first instance removed the second's socket";
  EXPECT_EQ(Corvadm({"show", "version"}).exit_code, 0);
  second->Signal(SIGTERM);
  EXPECT_EQ(second->Wait(10s).exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(sock_));
}

// A socket file that nothing listens on, left by an instance that was
// killed, is taken over with a line that says so.
TEST_F(SimHost, TakesOverASocketNothingListensOn) {
  const std::string stale = dir_ / "stale.sock";
  // Binding creates the socket file, and closing the descriptor does not remove it. What stays
  // behind is a socket file without a listener, as after a kill.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The copy leaves out the terminating zero, which the zeroed structure supplies. The path must
  // be shorter than sun_path, which holds 108 bytes on Linux.
  std::memcpy(addr.sun_path, stale.c_str(), stale.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(std::filesystem::is_socket(stale));

  std::string error;
  auto sim = fake::Child::Start(CORVALD_SIM, {"--socket", stale}, {}, &error);
  ASSERT_NE(sim, nullptr) << error;
  ASSERT_TRUE(sim->WaitForOutput("serving on unix:" + stale, 10s)) << sim->err();
  // Corvadm() would address the fixture's own agent at sock_, so the socket option is spelled out
  // to reach the one on the stale path.
  fake::RunResult r =
      fake::Run(CORVADM, {"--node-svc-socket", stale, "show", "version"}, {.timeout = 20s});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  sim->Signal(SIGTERM);
  fake::RunResult end = sim->Wait(10s);
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.err, "corvald-sim: taking over " + stale + ": a socket that nothing listens on\n");
  EXPECT_FALSE(std::filesystem::exists(stale));
}

// A failure to serve is one line with its reason.
TEST_F(SimHost, AFailureToServeIsOneLineWithItsReason) {
  // A loopback port that a listener holds.
  const int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the kernel picks a free one at bind. getsockname then reads it back in
  // network byte order, and ntohs converts it for the command line.
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof in;
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  ASSERT_EQ(::getsockname(busy, reinterpret_cast<sockaddr*>(&in), &len), 0);
  const std::string port = std::to_string(ntohs(in.sin_port));

  const std::string missing = dir_ / "no-such-dir/s.sock";
  // With 120 characters the file name alone exceeds the 108 bytes of sun_path on Linux, wherever
  // the temporary directory lies.
  const std::string long_path = dir_ / std::string(120, 'x');
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--socket", missing}, "unix:" + missing + ": no such file or directory"},
      {{"--socket", long_path}, "unix:" + long_path + ": path too long"},
      {{"--port", port}, "127.0.0.1:" + port + ": address in use"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    fake::RunResult r = fake::Run(CORVALD_SIM, args, {.timeout = 10s});
    EXPECT_EQ(r.exit_code, 1);
    // Standard error is compared as a whole, so a second line or a different prefix fails the case
    // as surely as a wrong reason.
    EXPECT_EQ(r.err, "Error: cannot serve on " + reason + "\n");
    EXPECT_EQ(r.out, "");
  }
  ::close(busy);
}

}  // namespace
