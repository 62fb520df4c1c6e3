// corvald-sim: a simulated GPU agent for trying corvadm without GPUs.
#include <grpcpp/grpcpp.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "agent/host.h"
#include "agent/services.h"
#include "agent/listener.h"
#include "cli/command.h"
#include "cli/execute.h"
#include "sim/program.h"

namespace {

constexpr char kProgram[] = "corvald-sim";
// Threads for the calls that are not followers.
constexpr int kCallThreads = 64;
// A connection without a call for this long is closed.
constexpr int kIdleMs = 5000;

constexpr char kAbout[] =
    "corvald-sim simulates the GPU agent corvald of a host with ZEL GPUs, so that\n"
    "corvadm can be tried without GPUs. It serves every agent service: GPUs with\n"
    "their settings, partitions, CPER records and bad pages, GPU watches that\n"
    "stream changing values every second, events, the device topology, trace\n"
    "settings and the version. Updates, resets, watches and generated events\n"
    "persist while it runs; all state lives only in memory and is lost when it\n"
    "stops (SIGINT, SIGTERM, SIGHUP or SIGQUIT). Give one of --socket and --port.";

struct Options {
  std::string socket;
  // 0 is both the default and a valid request for a free port, so whether --port was given is
  // asked of the command, not read from this value.
  int32_t port = 0;
  int32_t gpus = 8;
};

cli::Status Check(const cli::Command& cmd, const std::vector<std::string>& args,
                  const Options& o) {
  if (cli::Status s = sim::CheckNoArguments(args); !s.ok()) return s;
  const bool socket_given = cmd.Given("socket");
  // The two are equal when both flags or neither were given.
  if (socket_given == cmd.Given("port")) return cli::Status::Error("give one of --socket and --port");
  if (socket_given && o.socket.empty()) return cli::Status::Error("the socket path is empty");
  // The range also keeps the listener's cast to uint16_t exact: 65536 would turn into port 0.
  if (cli::Status s = sim::CheckRange("port", o.port, 0, 65535); !s.ok()) return s;
  return sim::CheckRange("gpus", o.gpus, 1, 256);
}

// The started server. A thread for each follower and some for the other
// calls; a call beyond them is refused with RESOURCE_EXHAUSTED instead of
// starting a thread.
std::unique_ptr<grpc::Server> StartServer(
    const std::vector<std::unique_ptr<grpc::Service>>& services) {
  grpc::ServerBuilder builder;
  grpc::ResourceQuota threads(kProgram);
  threads.SetMaxThreads(static_cast<int>(sim::Host::kMaxFollowers) + kCallThreads);
  builder.SetResourceQuota(threads);
  builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_IDLE_MS, kIdleMs);
  for (auto& s : services) builder.RegisterService(s.get());
  return builder.BuildAndStart();
}

cli::Status Serve(const cli::Command& cmd, const Options& o) {
  // Every call and follower has a thread. Few allocator arenas keep the
  // memory that their short-lived reply buffers leave behind within bounds.
  mallopt(M_ARENA_MAX, 4);
  const sigset_t stop = sim::BlockStopSignals();

  std::string note, error;
  std::unique_ptr<sim::Listener> listener = cmd.Given("port")
                                                ? sim::Listener::OnPort(o.port, &error)
                                                : sim::Listener::OnSocket(o.socket, &note, &error);
  if (!listener) return cli::Status::Error(error);
  if (!note.empty()) std::cerr << kProgram << ": " << note << std::endl;

  // The library stays initialised until the process ends: its final shutdown
  // can wait seconds for a poller's timer after the server has stopped.
  grpc_init();
  sim::Host host(o.gpus);
  std::atomic<bool> stopping{false};
  auto services = sim::MakeServices(&host, &stopping);
  std::unique_ptr<grpc::Server> server = StartServer(services);
  if (!server) return cli::Status::Error("cannot serve on " + listener->address());
  listener->Start(server.get());
  std::cout << kProgram << ": serving on " << listener->address() << std::endl;

  sim::WaitForStop(stop);
  stopping = true;
  listener->Stop();
  // Calls have a second to end. Then every connection is shut down, so that
  // a client that stopped reading cannot hold up the stop.
  const auto deadline = std::chrono::system_clock::now() + std::chrono::seconds(1);
  std::promise<void> ended;
  std::thread closer([&listener, deadline, done = ended.get_future()] {
    if (done.wait_until(deadline) == std::future_status::timeout) listener->CloseConnections();
  });
  server->Shutdown(deadline);
  ended.set_value();
  closer.join();
  server->Wait();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  cli::Command root(kProgram, "a simulated GPU agent", kAbout);
  root.SilenceUsage();
  cli::FlagSet& flags = root.Flags();
  flags.String("socket", '\0', &o.socket, "",
               "serve on the Unix socket PATH; refused when another process listens on it or the file is not a socket");
  flags.Int32("port", '\0', &o.port, 0, "serve on TCP 127.0.0.1:N (0 picks a free port)");
  flags.Int32("gpus", '\0', &o.gpus, 8, "number of simulated GPUs, 1 to 256");
  // Both callbacks refer to o instead of copying it, so they see what the flags store there later.
  root.SetCheck([&o](cli::Command& cmd, const std::vector<std::string>& args) {
    return Check(cmd, args, o);
  });
  root.SetHandler([&o](cli::Command& cmd, const std::vector<std::string>&) { return Serve(cmd, o); });
  return cli::Execute(root, argc, argv);
}
