// corvadm's command tree run inside this process: every tree holds its own
// options, so trees built one after the other each see only their own
// command line and reach only their own agent.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/execute.h"
#include "corvadm/cmd/root.h"
#include "debug.pb.h"
#include "events.pb.h"
#include "gpu_watch.pb.h"
#include "fakes/agent/fake_agent.h"
#include "sys/env.h"
#include "fakes/temp_dir.h"

namespace {

// gRPC method paths, used both to script a fake agent's reply and to look up the calls it
// received.
constexpr char kEventGet[] = "/zelgpu.EventSvc/EventGet";
constexpr char kTraceGet[] = "/zelgpu.DebugSvc/TraceGet";

struct TreeRun {
  int status;
  std::string out;
  std::string err;
};

// A new tree over args, its output caught.
TreeRun RunTree(const std::vector<std::string>& args) {
  // The host environment is shared by the runs, while the command tree is built anew on each call.
  // Options kept anywhere but in the tree would therefore show up in the next run.
  static const sys::HostEnv host;
  std::unique_ptr<cli::Command> root = corvadm::cmd::NewRootCommand(host);
  std::ostringstream out, err;
  int status = cli::Execute(*root, args, out, err);
  return {status, out.str(), err.str()};
}

// Both agents are up before the first run, so a command that went to the wrong one would be
// counted there instead of failing to connect.
TEST(InProcessTree, TwoCommandsOneAfterTheOtherEachReachTheirOwnAgent) {
  fake::TempDir dir("corvadm-in-process");
  fake::FakeAgent on_socket, on_tcp;
  std::string error;
  ASSERT_TRUE(on_socket.StartUnix(dir / "agent.sock", &error)) << error;
  ASSERT_TRUE(on_tcp.StartTcp("127.0.0.1", 0, &error)) << error;

  zelgpu::EventResponse events;
  zelgpu::Event* event = events.add_event();
  // No GPU and no timestamp are set on this event, which is why the expected text has "-" for
  // both.
  event->set_id(zelgpu::EVENT_ID_GPU_POST_RESET);
  event->set_severity(zelgpu::EVENT_SEVERITY_WARN);
  event->set_description("GPU reset happened");
  on_socket.Script(kEventGet, fake::Reply(events));
  zelgpu::TraceGetResponse trace;
  trace.set_tracelevel(zelgpu::TRACE_LEVEL_DEBUG);
  trace.set_tracefile("/var/log/corvald.log");
  on_tcp.Script(kTraceGet, fake::Reply(trace));

  // The comma in "4,1" separates two event ids, which arrive as two entries of the request's
  // filter.
  TreeRun first = RunTree({"show", "events", "--event-id", "4,1", "--node-svc-socket",
                           dir / "agent.sock"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out,
            "Event Id             : EVENT_ID_GPU_POST_RESET\n"
            "GPU Id               : -\n"
            "Severity             : EVENT_SEVERITY_WARN\n"
            "Timestamp            : -\n"
            "Description          : GPU reset happened\n" +
                std::string(62, '-') + "\nNumber of events: 1\n");

  // The empty socket path makes the command use the port, so this run goes to the TCP agent.
  TreeRun second = RunTree({"show", "trace-level", "--node-svc-socket", "", "--node-svc-port",
                            std::to_string(on_tcp.port())});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out,
            "Trace level     : debug\n"
            "Trace file      : /var/log/corvald.log\n");

  // Each run reached its own agent once, with its own flags.
  auto sent = on_socket.Requests<zelgpu::EventRequest>(kEventGet);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].filter().events().id_size(), 2);
  EXPECT_EQ(sent[0].filter().events().id(0), zelgpu::EVENT_ID_GPU_POST_RESET);
  // Calls without a method counts the calls of every method. A total of 1 shows that the agent got
  // the expected request and nothing besides.
  EXPECT_EQ(on_socket.Calls().size(), 1u);
  EXPECT_EQ(on_tcp.Calls(kTraceGet).size(), 1u);
  EXPECT_EQ(on_tcp.Calls().size(), 1u);

}

// What a check builds for its handler stays with its tree: the second create
// sends only its own attributes.
TEST(InProcessTree, ACheckLeavesNothingForTheNextTree) {
  constexpr char kCreate[] = "/zelgpu.GPUWatchSvc/GPUWatchCreate";
  fake::TempDir dir("corvadm-in-process");
  fake::FakeAgent agent;
  std::string error;
  ASSERT_TRUE(agent.StartUnix(dir / "agent.sock", &error)) << error;
  agent.Script(kCreate, fake::Reply(zelgpu::GPUWatchResponse()));

  const std::string watch = "6a1c0000-0000-4000-8000-0000000000aa";
  // Both runs use the same arguments, so their requests must match in size. Attributes or GPUs
  // left over from the first would make the second larger.
  for (int run = 0; run < 2; ++run) {
    TreeRun r = RunTree({"debug", "create", "gpu-watch", "--id", watch, "--gpu",
                         "6a1c0000-0000-4000-8000-000000000001", "--attr", "gpu-clock,ecc-total",
                         "--node-svc-socket", dir / "agent.sock"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "GPU watch " + watch + " created successfully\n");
  }
  auto sent = agent.Requests<zelgpu::GPUWatchRequest>(kCreate);
  ASSERT_EQ(sent.size(), 2u);
  for (const zelgpu::GPUWatchRequest& req : sent) {
    ASSERT_EQ(req.spec_size(), 1);
    EXPECT_EQ(req.spec(0).gpu_size(), 1);
    // Two attribute names give three attributes, so one name stands for more than one. Had the
    // first run's list been carried over, the second request would hold six.
    EXPECT_EQ(req.spec(0).attribute_size(), 3);
  }
}

}  // namespace
