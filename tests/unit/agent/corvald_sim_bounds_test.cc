// corvald-sim bounds what clients can make it hold: followers are limited and
// refused with the reason, connections without a call are closed, and a
// follower whose client stopped reading does not hold up a stop.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "agent_fixture.h"
#include "events.grpc.pb.h"
#include "fakes/run.h"
#include "gpu.grpc.pb.h"
#include "gpu_watch.grpc.pb.h"

namespace agent_test {
namespace {

// The simulated agent's bound on watch and event followers together.
constexpr int kMaxFollowers = 256;

// corvald-sim on a socket in a temporary folder.
class SimAgent : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> args) {
    args.insert(args.begin(), {"--socket", sock_});
    std::string error;
    sim_ = fake::Child::Start(CORVALD_SIM, args, {}, &error);
    ASSERT_NE(sim_, nullptr) << error;
    ASSERT_TRUE(sim_->WaitForOutput("serving on", 20s)) << sim_->err();
    channel_ = Dial("unix:" + sock_);
  }

  // The identifiers of the first `n` GPUs.
  std::vector<std::string> GPUs(int n) const {
    auto ctx = Bounded();
    zelgpu::GPUGetResponse all;
    EXPECT_TRUE(zelgpu::GPUSvc::NewStub(channel_)->GPUGet(ctx.get(), {}, &all).ok());
    std::vector<std::string> ids;
    for (int i = 0; i < n && i < all.response_size(); ++i) ids.push_back(all.response(i).spec().id());
    return ids;
  }

  TempDir dir_;
  const std::string sock_ = dir_.path() + "/corvald.sock";
  std::unique_ptr<fake::Child> sim_;
  std::shared_ptr<grpc::Channel> channel_;
};

struct EventFollower {
  std::unique_ptr<grpc::ClientContext> ctx = Bounded(20s);
  std::unique_ptr<grpc::ClientReader<zelgpu::Event>> reader;
};

EventFollower FollowEvents(zelgpu::EventSvc::Stub* stub) {
  EventFollower f;
  zelgpu::EventSubscribeRequest req;
  req.mutable_filter();
  f.reader = stub->EventSubscribe(f.ctx.get(), req);
  return f;
}

// Generates one event on `gpu`.
void Generate(const std::shared_ptr<grpc::Channel>& channel, const std::string& gpu) {
  zelgpu::EventGenRequest gen;
  gen.add_id(zelgpu::EVENT_ID_GPU_PRE_RESET);
  gen.add_gpu(gpu);
  auto ctx = Bounded();
  zelgpu::EventGenResponse reply;
  ASSERT_TRUE(zelgpu::DebugEventSvc::NewStub(channel)->EventGen(ctx.get(), gen, &reply).ok());
  ASSERT_EQ(reply.apistatus(), types::API_STATUS_OK);
}

TEST_F(SimAgent, FollowersBeyondTheBoundAreRefusedWithTheReason) {
  Start({});
  const std::string gpu = GPUs(1).at(0);
  auto stub = zelgpu::EventSvc::NewStub(channel_);
  std::vector<EventFollower> followers;
  for (int i = 0; i < kMaxFollowers; ++i) followers.push_back(FollowEvents(stub.get()));
  // Every one of them is served: each receives the event.
  Generate(channel_, gpu);
  zelgpu::Event e;
  for (int i = 0; i < kMaxFollowers; ++i) ASSERT_TRUE(followers[i].reader->Read(&e)) << i;

  const auto refused = [&](grpc::Status s) {
    EXPECT_EQ(s.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
    EXPECT_NE(s.error_message().find("at most 256 watch and event followers"), std::string::npos)
        << s.error_message();
  };
  EventFollower more = FollowEvents(stub.get());
  EXPECT_FALSE(more.reader->Read(&e));
  refused(more.reader->Finish());
  auto wctx = Bounded();
  zelgpu::GPUWatchGetResponse watches;
  ASSERT_TRUE(zelgpu::GPUWatchSvc::NewStub(channel_)->GPUWatchGet(wctx.get(), {}, &watches).ok());
  ASSERT_GT(watches.response_size(), 0);
  zelgpu::GPUWatchSubscribeRequest sub;
  sub.add_id(watches.response(0).spec().id());
  auto sctx = Bounded();
  auto watch = zelgpu::GPUWatchSvc::NewStub(channel_)->GPUWatchSubscribe(sctx.get(), sub);
  zelgpu::GPUWatch sample;
  EXPECT_FALSE(watch->Read(&sample));
  refused(watch->Finish());

  // A follower that ends makes room for another.
  followers.back().ctx->TryCancel();
  followers.back().reader->Finish();
  followers.pop_back();
  bool served = false;
  for (auto until = std::chrono::steady_clock::now() + 10s;
       !served && std::chrono::steady_clock::now() < until;) {
    EventFollower next = FollowEvents(stub.get());
    Generate(channel_, gpu);
    served = next.reader->Read(&e);
    if (served) followers.push_back(std::move(next));
  }
  EXPECT_TRUE(served);
  for (EventFollower& f : followers) f.ctx->TryCancel();
  for (EventFollower& f : followers) f.reader->Finish();
}

// A connection to the agent's socket: silent, or with the client preface.
int Connect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True once the peer has closed `fd`: whatever it sent is read up to the end.
bool Closed(int fd) {
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return n == 0 || errno != EAGAIN;
  }
}

TEST_F(SimAgent, ConnectionsWithoutACallAreClosed) {
  Start({});
  constexpr char kPreface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  std::vector<int> conns;
  for (int i = 0; i < 20; ++i) {
    const int fd = Connect(sock_);
    ASSERT_GE(fd, 0);
    const ssize_t preface = sizeof kPreface - 1;
    if (i % 2) {
      ASSERT_EQ(::send(fd, kPreface, preface, MSG_NOSIGNAL), preface);
    }
    conns.push_back(fd);
  }
  size_t open = conns.size();
  for (auto until = std::chrono::steady_clock::now() + 20s;
       open > 0 && std::chrono::steady_clock::now() < until;) {
    open = 0;
    for (int fd : conns) open += !Closed(fd);
    if (open > 0) ::poll(nullptr, 0, 200);
  }
  EXPECT_EQ(open, 0u) << "connections without a call are still open";
  for (int fd : conns) ::close(fd);
  auto ctx = Bounded();
  zelgpu::GPUGetResponse gpus;
  EXPECT_TRUE(zelgpu::GPUSvc::NewStub(channel_)->GPUGet(ctx.get(), {}, &gpus).ok());
}

// A follower of a large watch whose client stops reading: the agent's
// writes to it block. A stop still ends the agent within about a second.
TEST_F(SimAgent, StopsInASecondWhileAFollowerStoppedReading) {
  Start({"--gpus", "256"});
  zelgpu::GPUWatchRequest create;
  zelgpu::GPUWatchSpec* spec = create.add_spec();
  spec->set_id(std::string(16, 's'));
  for (const std::string& id : GPUs(256)) spec->add_gpu(id);
  for (int a = 1; a < 1000; ++a) {
    if (zelgpu::GPUWatchAttrId_IsValid(a)) spec->add_attribute(static_cast<zelgpu::GPUWatchAttrId>(a));
  }
  auto cctx = Bounded();
  zelgpu::GPUWatchResponse created;
  auto watches = zelgpu::GPUWatchSvc::NewStub(channel_);
  ASSERT_TRUE(watches->GPUWatchCreate(cctx.get(), create, &created).ok());
  ASSERT_EQ(created.apistatus(), types::API_STATUS_OK);

  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(-1);
  auto follower = grpc::CreateCustomChannel("unix:" + sock_, grpc::InsecureChannelCredentials(), args);
  zelgpu::GPUWatchSubscribeRequest sub;
  sub.add_id(spec->id());
  auto sctx = Bounded(60s);
  auto reader = zelgpu::GPUWatchSvc::NewStub(follower)->GPUWatchSubscribe(sctx.get(), sub);
  zelgpu::GPUWatch sample;
  ASSERT_TRUE(reader->Read(&sample));
  // It reads no more; the next samples fill its window within seconds.
  const auto filled = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < filled) ::poll(nullptr, 0, 100);

  const auto start = std::chrono::steady_clock::now();
  sim_->Signal(SIGTERM);
  fake::RunResult end = sim_->Wait(20s);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(end.exit_code, 0) << end.err;
  EXPECT_LT(took, 1500ms) << "the stop took "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                          << " ms";
  sctx->TryCancel();
}

}  // namespace
}  // namespace agent_test
