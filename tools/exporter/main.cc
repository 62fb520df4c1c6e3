// exporter-sim: a simulated GPU metrics exporter for trying vitalprobe.
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "exporter/bounded_server.h"
#include "exporter/host_metrics.h"
#include "exporter/tick_answer.h"
#include "exporter/worker_pool.h"
#include "cli/command.h"
#include "cli/execute.h"
#include "sim/program.h"
#include "sys/env.h"
#include "sys/utf8.h"
#include "wire/json_writer.h"

namespace {

constexpr char kProgram[] = "exporter-sim";

constexpr char kAbout[] =
    "exporter-sim simulates the GPU metrics exporter of a host with ZEL GPUs, so\n"
    "that vitalprobe can be tried without GPUs. It serves the host's GPUs at\n"
    "/gpumetrics and its in-band RAS error records at /inbandraserrors (JSON,\n"
    "with ?severity=CPER_SEVERITY_... to pick one severity), and Prometheus text\n"
    "at /metrics. Power, temperature and activity change every second. With\n"
    "--unhealthy, one GPU runs above 750 W and at 104 C, and has uncorrectable ECC\n"
    "errors and a fatal in-band RAS record, so that every check fails. A healthy\n"
    "host has non-fatal in-band RAS records too, a corrected one of GPU 0 and an\n"
    "uncorrected one of GPU 3 (with 4 GPUs or more): a check of every severity\n"
    "with threshold 0 counts them, one of fatal records (-s CPER_SEVERITY_FATAL)\n"
    "passes.";

// A core as large as the library's own fixed pool; room for a few hundred
// connections that sit idle or trickle their requests, each for at most the
// idle time and the arrival time below; an extra worker ends after 10 s
// without work.
sim::WorkerPool::Limits WorkerLimits() {
  const unsigned cores = std::thread::hardware_concurrency();
  return {.core = std::max<size_t>(8, cores > 0 ? cores - 1 : 0),
          .max = 512,
          .linger = std::chrono::seconds(10)};
}

// No route reads a body: these bound what a client can make a worker hold.
constexpr sim::BoundedServer::Limits kRequestLimits = {
    .request = {.head = 64 * 1024, .body = 256 * 1024}, .arrival = std::chrono::seconds(5)};

struct Options {
  int32_t port = 5000;
  std::string host = "127.0.0.1";
  int32_t gpus = 8;
  int32_t unhealthy = -1;  // none
  std::string hostname;
};

cli::Status Check(const cli::Command& cmd, const std::vector<std::string>& args,
                  const Options& o) {
  if (cli::Status s = sim::CheckNoArguments(args); !s.ok()) return s;
  if (cli::Status s = sim::CheckRange("port", o.port, 0, 65535); !s.ok()) return s;
  if (o.host != "127.0.0.1" && o.host != "::1") {
    return cli::Status::Error("invalid --host " + o.host + " (127.0.0.1 or ::1)");
  }
  if (cli::Status s = sim::CheckRange("gpus", o.gpus, 1, 256); !s.ok()) return s;
  // A label value that is not UTF-8 makes the whole /metrics page invalid.
  if (!sys::IsValidUtf8(o.hostname)) return cli::Status::Error("invalid --hostname (not UTF-8)");
  if (cmd.Given("unhealthy")) return sim::CheckRange("unhealthy", o.unhealthy, 0, o.gpus - 1);
  return {};
}

cli::Status Serve(const cli::Command& cmd, const Options& o) {
  const sigset_t stop = sim::BlockStopSignals();

  const std::optional<int> unhealthy =
      cmd.Given("unhealthy") ? std::optional<int>(o.unhealthy) : std::nullopt;
  const std::string hostname =
      cmd.Given("hostname") && !o.hostname.empty() ? o.hostname : sys::HostEnv().Hostname();
  const sim::HostMetrics metrics(o.gpus, unhealthy, hostname.empty() ? "localhost" : hostname);
  const auto start = std::chrono::steady_clock::now();
  auto tick = [&] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                            start)
        .count();
  };
  sim::BoundedServer server(kRequestLimits);
  server.new_task_queue = [] { return new sim::WorkerPool(WorkerLimits()); };
  // Not the library's default, which shares the port with any earlier
  // listener: a port in use must refuse a second exporter.
  socket_t listening = INVALID_SOCKET;
  server.set_socket_options([&listening](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening = sock;
  });
  sim::TickAnswer gpus_json([&](int64_t t) { return wire::ToJson(metrics.GPUs(t)); });
  sim::TickAnswer prometheus_text([&](int64_t t) { return metrics.PrometheusText(t); });
  server.Get("/gpumetrics", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(*gpus_json.At(tick()), "application/json");
  });
  server.Get("/inbandraserrors", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string severity = req.get_param_value("severity");
    zelgpu::GPUCPERGetResponse records;
    if (!metrics.RasRecords(req.has_param("severity") ? &severity : nullptr, &records)) {
      res.status = 400;
      res.set_content("unknown severity \"" + severity + "\"\n", "text/plain");
      return;
    }
    res.set_content(wire::ToJson(records), "application/json");
  });
  server.Get("/metrics", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(*prometheus_text.At(tick()), "text/plain; version=0.0.4");
  });

  const int port = o.port == 0 ? server.bind_to_any_port(o.host)
                               : (server.bind_to_port(o.host, o.port) ? o.port : -1);
  if (port <= 0) {
    return cli::Status::Error("cannot listen on " + o.host + " port " + std::to_string(o.port) +
                              " (in use?)");
  }
  // The library listens with a backlog of 5: a burst of connections
  // overflows it, and each later connection then waits for the kernel's
  // one-second SYN retry. Listening again changes the backlog.
  ::listen(listening, SOMAXCONN);
  std::promise<void> served;
  std::future<void> ended = served.get_future();
  std::thread serving([&] {
    server.listen_after_bind();
    served.set_value();
  });
  const std::string base = o.host.find(':') == std::string::npos ? o.host : "[" + o.host + "]";
  std::cout << kProgram << ": serving on http://" << base << ":" << port << std::endl;

  sim::WaitForStop(stop);
  server.stop();
  // A waiting connection ends within a tenth of a second, but a worker that
  // writes to a client that stopped reading holds on for the write timeout:
  // the stop waits for them a moment, then ends the process without them.
  if (ended.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
    std::cout.flush();
    std::_Exit(0);
  }
  serving.join();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  cli::Command root(kProgram, "a simulated GPU metrics exporter", kAbout);
  root.SilenceUsage();
  cli::FlagSet& flags = root.Flags();
  flags.Int32("port", '\0', &o.port, 5000, "TCP port (0 picks a free port)");
  flags.String("host", '\0', &o.host, "127.0.0.1", "127.0.0.1 or ::1");
  flags.Int32("gpus", '\0', &o.gpus, 8, "number of simulated GPUs, 1 to 256");
  flags.Int32("unhealthy", '\0', &o.unhealthy, -1, "make GPU I (0 for the first) unhealthy");
  flags.String("hostname", '\0', &o.hostname, "",
               "the hostname label of /metrics (default: this host's name)");
  root.SetCheck([&o](cli::Command& cmd, const std::vector<std::string>& args) {
    return Check(cmd, args, o);
  });
  root.SetHandler([&o](cli::Command& cmd, const std::vector<std::string>&) { return Serve(cmd, o); });
  return cli::Execute(root, argc, argv);
}
