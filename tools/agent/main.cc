// corvald-sim: a simulated GPU agent for trying corvadm without GPUs.
#include <grpcpp/grpcpp.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "agent/host.h"
#include "agent/services.h"
#include "agent/socket_path.h"
#include "sim/program.h"

namespace {

constexpr char kProgram[] = "corvald-sim";

constexpr char kHelp[] =
    "corvald-sim simulates the GPU agent corvald of a host with ZEL GPUs, so that\n"
    "corvadm can be tried without GPUs. It serves every agent service: GPUs with\n"
    "their settings, partitions, CPER records and bad pages, GPU watches that\n"
    "stream changing values every second, events, the device topology, trace\n"
    "settings and the version. Updates, resets, watches and generated events\n"
    "persist while it runs; all state lives only in memory and is lost when it\n"
    "stops (SIGINT or SIGTERM).\n"
    "\n"
    "Usage: corvald-sim (--socket PATH | --port N) [--gpus N]\n"
    "\n"
    "  --socket PATH  serve on the Unix socket PATH; refused when the file exists\n"
    "  --port N       serve on TCP 127.0.0.1:N (0 picks a free port)\n"
    "  --gpus N       number of simulated GPUs, 1 to 256 (default 8)\n"
    "  -h, --help     show this help\n";

struct Options {
  std::string socket;
  std::optional<int> port;
  int gpus = 8;
};

// 0 to run, otherwise the exit status (help or a usage error).
int Parse(int argc, char** argv, Options* o) {
  std::vector<sim::Flag> flags;
  if (int status = 0; !sim::ReadCommandLine(argc, argv, kProgram, kHelp, &flags, &status)) {
    return status == 0 ? -1 : status;
  }
  bool socket_given = false;
  for (const sim::Flag& f : flags) {
    if (f.name == "--socket" && !f.value.empty()) {
      o->socket = f.value;
      socket_given = true;
    } else if (f.name == "--port") {
      o->port = sim::ParseNumber(f.value, 0, 65535);
      if (!o->port) return sim::UsageError(kProgram, "invalid port " + f.value);
    } else if (f.name == "--gpus") {
      std::optional<int> n = sim::ParseNumber(f.value, 1, 256);
      if (!n) return sim::UsageError(kProgram, "invalid number of GPUs " + f.value + " (1 to 256)");
      o->gpus = *n;
    } else {
      return sim::UsageError(kProgram, "invalid flag " + f.name + " " + f.value);
    }
  }
  if (socket_given == o->port.has_value()) {
    return sim::UsageError(kProgram, "give one of --socket and --port");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (int status = Parse(argc, argv, &o); status != 0) return status < 0 ? 0 : status;

  const sigset_t stop = sim::BlockStopSignals();

  std::string error;
  if (!o.port && !sim::SocketPathFree(o.socket, &error)) {
    std::fprintf(stderr, "corvald-sim: %s\n", error.c_str());
    return 1;
  }

  sim::Host host(o.gpus);
  std::atomic<bool> stopping{false};
  auto services = sim::MakeServices(&host, &stopping);
  grpc::ServerBuilder builder;
  // A second server on a port in use must fail, not share it.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  int port = 0;
  const std::string address = o.port ? "127.0.0.1:" + std::to_string(*o.port) : "unix:" + o.socket;
  builder.AddListeningPort(address, grpc::InsecureServerCredentials(), o.port ? &port : nullptr);
  for (auto& s : services) builder.RegisterService(s.get());
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || (o.port && port == 0)) {
    std::fprintf(stderr, "corvald-sim: cannot serve on %s\n", address.c_str());
    return 1;
  }
  const std::optional<sim::OwnedSocket> owned =
      o.port ? std::nullopt : std::optional<sim::OwnedSocket>(o.socket);
  std::printf("corvald-sim: serving on %s\n",
              o.port ? ("127.0.0.1:" + std::to_string(port)).c_str() : address.c_str());
  std::fflush(stdout);

  sim::WaitForStop(stop);
  stopping = true;
  server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  server->Wait();
  if (owned) owned->Remove();
  return 0;
}
