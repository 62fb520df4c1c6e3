// Every method of the seven clients reaches the fake agent on its own path,
// over a Unix socket and loopback TCP, with the request bytes intact, and
// gives back the agent's reply (or stream items) intact.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "agent/debug.h"
#include "agent/events.h"
#include "agent/gpu.h"
#include "agent/gpu_watch.h"
#include "agent/topo.h"
#include "agent_fixture.h"
#include "fakes/agent/scenario.h"
#include "support/populate.h"
#include "wire/codec.h"

namespace agent_test {
namespace {

using agent::Result;
using agent::ServerStream;
using support::Populate;

// One client method under test. The path is the key for the agent's script and the source of the
// test's name; `check` hides the client and message types, so that methods with different
// signatures fit in one list.
struct MethodCase {
  std::string path;
  std::function<void(fake::FakeAgent*, const std::shared_ptr<grpc::Channel>&)> check;
};

// Checks the request from both sides: the raw bytes must equal what the codec makes of it here,
// and the message parsed from them must equal the original. A failed ASSERT returns from this
// function only, not from the test.
void ExpectSent(const fake::FakeAgent& fake, const std::string& path,
                const google::protobuf::Message& request) {
  std::string bytes, error;
  ASSERT_TRUE(wire::Encode(request, &bytes, &error)) << error;
  std::vector<fake::Call> calls = fake.Calls(path);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bytes, bytes);
  ASSERT_NE(calls[0].request, nullptr) << "the stock parser rejects what the client sent";
  EXPECT_TRUE(Same(*calls[0].request, request)) << calls[0].request->DebugString();
  // Calls() without a path counts the calls on all paths, so this shows that the client called
  // nothing else.
  EXPECT_EQ(fake.Calls().size(), 1u);
}

// The template arguments are deduced from the member pointer, so an entry in Methods needs only
// path and method. Request and reply are filled from different seeds, 1 and 2, so they do not
// carry the same values even where their fields are alike.
template <class Client, class Req, class Rep>
MethodCase Unary(const char* path,
                 Result<Rep> (Client::*method)(grpc::ClientContext*, const Req&) const) {
  // The lambda keeps `path` as a bare pointer and runs long after this function has returned, so
  // the path must be a string literal or live as long.
  return {path, [path, method](fake::FakeAgent* fake, const std::shared_ptr<grpc::Channel>& ch) {
            Req request;
            Populate(&request, 1);
            Rep reply;
            Populate(&reply, 2);
            fake->Script(path, fake::Reply(reply));
            const Client client(ch);
            auto ctx = Bounded();
            Result<Rep> r = (client.*method)(ctx.get(), request);
            ASSERT_TRUE(r.ok()) << agent::StatusText(r.status());
            EXPECT_TRUE(Same(*r, reply)) << r->DebugString();
            ExpectSent(*fake, path, request);
          }};
}

// The counterpart of Unary for methods that answer with a stream. The two items come from seeds 2
// and 3, so an item that is repeated or out of order fails the comparison.
template <class Client, class Req, class Item>
MethodCase Streamed(const char* path, Result<ServerStream<Item>> (Client::*method)(
                                          grpc::ClientContext*, const Req&) const) {
  return {path, [path, method](fake::FakeAgent* fake, const std::shared_ptr<grpc::Channel>& ch) {
            Req request;
            Populate(&request, 1);
            std::vector<Item> items(2);
            Populate(&items[0], 2);
            Populate(&items[1], 3);
            fake->Script(path, fake::StreamOf(items));
            const Client client(ch);
            // The context must outlive the stream read below, as gRPC uses it until the call is
            // over.
            auto ctx = Bounded();
            Result<ServerStream<Item>> stream = (client.*method)(ctx.get(), request);
            ASSERT_TRUE(stream.ok()) << agent::StatusText(stream.status());
            for (const Item& want : items) {
              agent::Received<Item> got = stream->Recv();
              ASSERT_TRUE(got.ok()) << agent::StatusText(got.status());
              EXPECT_TRUE(Same(*got, want)) << got->DebugString();
            }
            // After the two items a third Recv must report the end with an OK status; an extra
            // item or an error here fails the test.
            agent::Received<Item> end = stream->Recv();
            EXPECT_TRUE(end.end()) << agent::StatusText(end.status());
            EXPECT_TRUE(end.status().ok());
            ExpectSent(*fake, path, request);
          }};
}

// Each entry is run once per transport, so the 21 methods give 63 tests. The last part of each
// path has to be unique, because CaseName builds the test name from it.
std::vector<MethodCase> Methods() {
  using namespace agent;
  return {
      Unary("/zelgpu.GPUSvc/GPUGet", &GPUSvc::GPUGet),
      Unary("/zelgpu.GPUSvc/GPUUpdate", &GPUSvc::GPUUpdate),
      Unary("/zelgpu.GPUSvc/GPUComputePartitionSet", &GPUSvc::GPUComputePartitionSet),
      Unary("/zelgpu.GPUSvc/GPUComputePartitionGet", &GPUSvc::GPUComputePartitionGet),
      Unary("/zelgpu.GPUSvc/GPUMemoryPartitionSet", &GPUSvc::GPUMemoryPartitionSet),
      Unary("/zelgpu.GPUSvc/GPUMemoryPartitionGet", &GPUSvc::GPUMemoryPartitionGet),
      Unary("/zelgpu.GPUSvc/GPUCPERGet", &GPUSvc::GPUCPERGet),
      Unary("/zelgpu.GPUSvc/GPUReset", &GPUSvc::GPUReset),
      Streamed("/zelgpu.DebugGPUSvc/GPUBadPageGet", &DebugGPUSvc::GPUBadPageGet),
      Unary("/zelgpu.GPUWatchSvc/GPUWatchCreate", &GPUWatchSvc::GPUWatchCreate),
      Unary("/zelgpu.GPUWatchSvc/GPUWatchDelete", &GPUWatchSvc::GPUWatchDelete),
      Unary("/zelgpu.GPUWatchSvc/GPUWatchGet", &GPUWatchSvc::GPUWatchGet),
      Streamed("/zelgpu.GPUWatchSvc/GPUWatchSubscribe", &GPUWatchSvc::GPUWatchSubscribe),
      Unary("/zelgpu.EventSvc/EventGet", &EventSvc::EventGet),
      Streamed("/zelgpu.EventSvc/EventSubscribe", &EventSvc::EventSubscribe),
      Unary("/zelgpu.DebugEventSvc/EventGen", &DebugEventSvc::EventGen),
      Unary("/zelgpu.TopoSvc/DeviceTopologyGet", &TopoSvc::DeviceTopologyGet),
      Unary("/zelgpu.DebugSvc/TraceUpdate", &DebugSvc::TraceUpdate),
      Unary("/zelgpu.DebugSvc/TraceFlush", &DebugSvc::TraceFlush),
      Unary("/zelgpu.DebugSvc/TraceGet", &DebugSvc::TraceGet),
      Unary("/zelgpu.DebugSvc/VersionGet", &DebugSvc::VersionGet),
  };
}

enum class Transport { kUnix, kTcp4, kTcp6 };

// Indexed by the value of Transport, so the order must be that of the enumeration.
const char* const kTransportNames[] = {"unix", "tcp4", "tcp6"};

// Readable test names and failure messages.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.path; }
void PrintTo(Transport t, std::ostream* os) { *os << kTransportNames[static_cast<int>(t)]; }

class ClientPathTest : public ::testing::TestWithParam<std::tuple<Transport, MethodCase>> {};

// Each test has its own folder and agent, so the call counts in ExpectSent start from zero.
TEST_P(ClientPathTest, ReachesItsPathWithTheBytesIntact) {
  const auto& [transport, method] = GetParam();
  TempDir dir;
  fake::FakeAgent fake;
  std::string error;
  bool started = false;
  switch (transport) {
    case Transport::kUnix:
      started = fake.StartUnix(dir.path() + "/agent.sock", &error);
      break;
    case Transport::kTcp4:
      // Port 0 lets the system pick a free port, so tests that run in parallel do not clash;
      // target() is therefore read only after the start.
      started = fake.StartTcp("127.0.0.1", 0, &error);
      break;
    case Transport::kTcp6:
      // A machine without IPv6 skips the case, whereas a failed start on the other two transports
      // is a test failure.
      if (!fake.StartTcp("::1", 0, &error)) GTEST_SKIP() << "no IPv6 loopback: " << error;
      started = true;
      break;
  }
  ASSERT_TRUE(started) << error;
  method.check(&fake, Dial(fake.target()));
}

// Names a test by transport and method: "/zelgpu.GPUSvc/GPUGet" over the Unix socket has its last
// slash at index 14, the rest from 15 is "GPUGet", and the name is "unix_GPUGet". GoogleTest does
// not accept the slashes and dots of the full path in a name.
std::string CaseName(const ::testing::TestParamInfo<ClientPathTest::ParamType>& info) {
  const auto& [transport, method] = info.param;
  return std::string(kTransportNames[static_cast<int>(transport)]) + "_" +
         method.path.substr(method.path.rfind('/') + 1);
}

INSTANTIATE_TEST_SUITE_P(AllMethods, ClientPathTest,
                         ::testing::Combine(::testing::Values(Transport::kUnix, Transport::kTcp4,
                                                              Transport::kTcp6),
                                            ::testing::ValuesIn(Methods())),
                         CaseName);

// A reply of many GPUs arrives in many buffer slices; it is decoded whole.
TEST_F(AgentTest, LargeReplyArrivesIntact) {
  zelgpu::GPUGetResponse reply;
  for (zelgpu::GPU& g : fake::MakeGPUs(256)) *reply.add_response() = std::move(g);
  // Guards the premise of the test: the reply must exceed 262144 bytes, an average of 1024 for
  // each GPU. Should the scenario's GPUs shrink, this fails instead of letting the test pass on a
  // small reply.
  ASSERT_GT(reply.ByteSizeLong(), 256u * 1024);
  agent_.Script("/zelgpu.GPUSvc/GPUGet", fake::Reply(reply));
  auto ctx = Bounded();
  auto r = agent::GPUSvc(channel_).GPUGet(ctx.get(), {});
  ASSERT_TRUE(r.ok()) << agent::StatusText(r.status());
  EXPECT_TRUE(Same(*r, reply));
}

}  // namespace
}  // namespace agent_test
