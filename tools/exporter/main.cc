// exporter-sim: a simulated GPU metrics exporter for trying vitalprobe.
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "exporter/host_metrics.h"
#include "sim/program.h"
#include "wire/json_writer.h"

namespace {

constexpr char kProgram[] = "exporter-sim";

constexpr char kHelp[] =
    "exporter-sim simulates the GPU metrics exporter of a host with ZEL GPUs, so\n"
    "that vitalprobe can be tried without GPUs. It serves the host's GPUs at\n"
    "/gpumetrics and its in-band RAS error records at /inbandraserrors (JSON,\n"
    "with ?severity=CPER_SEVERITY_... to pick one severity), and Prometheus text\n"
    "at /metrics. Power, temperature and activity change every second. With\n"
    "--unhealthy, one GPU runs above 750 W and at 104 C, and has uncorrectable ECC\n"
    "errors and a fatal in-band RAS record, so that every check fails.\n"
    "\n"
    "Usage: exporter-sim [--port N] [--host ADDRESS] [--gpus N] [--unhealthy I]\n"
    "                    [--hostname NAME]\n"
    "\n"
    "  --port N        TCP port (default 5000; 0 picks a free port)\n"
    "  --host ADDRESS  127.0.0.1 (default) or ::1\n"
    "  --gpus N        number of simulated GPUs, 1 to 256 (default 8)\n"
    "  --unhealthy I   make GPU I (0 for the first) unhealthy\n"
    "  --hostname NAME the hostname label of /metrics (default: this host's name)\n"
    "  -h, --help      show this help\n";

struct Options {
  int port = 5000;
  std::string host = "127.0.0.1";
  int gpus = 8;
  std::optional<int> unhealthy;
  std::string hostname;
};

std::string HostName() {
  char name[256] = {};
  return gethostname(name, sizeof name - 1) == 0 ? name : "localhost";
}

// 0 to run, otherwise the exit status (help or a usage error).
int Parse(int argc, char** argv, Options* o) {
  std::vector<sim::Flag> flags;
  if (int status = 0; !sim::ReadCommandLine(argc, argv, kProgram, kHelp, &flags, &status)) {
    return status == 0 ? -1 : status;
  }
  o->hostname = HostName();
  for (const sim::Flag& f : flags) {
    std::optional<int> n;
    if (f.name == "--port" && (n = sim::ParseNumber(f.value, 0, 65535))) {
      o->port = *n;
    } else if (f.name == "--host" && (f.value == "127.0.0.1" || f.value == "::1")) {
      o->host = f.value;
    } else if (f.name == "--gpus" && (n = sim::ParseNumber(f.value, 1, 256))) {
      o->gpus = *n;
    } else if (f.name == "--unhealthy" && (n = sim::ParseNumber(f.value, 0, 255))) {
      o->unhealthy = *n;
    } else if (f.name == "--hostname" && !f.value.empty()) {
      o->hostname = f.value;
    } else {
      return sim::UsageError(kProgram, "invalid flag " + f.name + " " + f.value);
    }
  }
  if (o->unhealthy && *o->unhealthy >= o->gpus) {
    return sim::UsageError(kProgram,
                           "--unhealthy names no GPU: there are " + std::to_string(o->gpus));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (int status = Parse(argc, argv, &o); status != 0) return status < 0 ? 0 : status;

  const sigset_t stop = sim::BlockStopSignals();

  const sim::HostMetrics metrics(o.gpus, o.unhealthy, o.hostname);
  const auto start = std::chrono::steady_clock::now();
  auto tick = [&] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                            start)
        .count();
  };
  httplib::Server server;
  // Not the library's default, which shares the port with any earlier
  // listener: a port in use must refuse a second exporter.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.Get("/gpumetrics", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(wire::ToJson(metrics.GPUs(tick())), "application/json");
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
    res.set_content(metrics.PrometheusText(tick()), "text/plain; version=0.0.4");
  });

  const int port = o.port == 0 ? server.bind_to_any_port(o.host)
                               : (server.bind_to_port(o.host, o.port) ? o.port : -1);
  if (port <= 0) {
    std::fprintf(stderr, "%s: cannot listen on %s port %d (in use?)\n", kProgram, o.host.c_str(),
                 o.port);
    return 1;
  }
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string base = o.host.find(':') == std::string::npos ? o.host : "[" + o.host + "]";
  std::printf("%s: serving on http://%s:%d\n", kProgram, base.c_str(), port);
  std::fflush(stdout);

  sim::WaitForStop(stop);
  server.stop();
  serving.join();
  return 0;
}
