/*
 * Writes a scrape configuration for one target, starts the installed prometheus on a loopback port
 * and polls it over HTTP until it reports ready. The process is held as a Child, started through a
 * shell that appends its output to a log file in the given folder; Log() reads that file back, and
 * a failed wait for readiness quotes it. WaitForSamples then asks the running server's query API
 * how many samples it has stored. The folder and port that Start sets are what these later calls
 * rely on.
 */
#include "fakes/prometheus/prometheus_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace fake {

namespace {

using Clock = std::chrono::steady_clock;

// A port that was free a moment ago; the caller retries when it is taken.
int FreePort() {
  // Binding with port 0, left so by the zeroed address, makes the kernel pick an unused port, and
  // getsockname reads back which one. Closing the socket frees the port for the server; -1 means
  // that no port was found.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

void WriteConfig(const std::string& path, const std::string& target) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the server is started to read it.
  std::ofstream(path) << "global:\n"
                         "  scrape_interval: 1s\n"
                         "  scrape_timeout: 1s\n"
                         "  evaluation_interval: 1s\n"
                         "scrape_configs:\n"
                         "  - job_name: exporter\n"
                         "    static_configs:\n"
                         "      - targets: ['"
                      << target << "']\n";
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

}  // namespace

std::string PrometheusServer::Program() {
  std::string program = ZEL_PROMETHEUS_PROGRAM;
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) return "";
  return program;
}

std::unique_ptr<PrometheusServer> PrometheusServer::Start(const std::string& dir,
                                                          const std::string& target,
                                                          std::string* error) {
  std::string program = Program();
  if (program.empty()) {
    *error = "prometheus is not installed";
    return nullptr;
  }
  std::string config = dir + "/prometheus.yml";
  WriteConfig(config, target);
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<PrometheusServer> server(new PrometheusServer());
    server->dir_ = dir;
    server->port_ = FreePort();
    if (server->port_ <= 0) break;
    std::string log = dir + "/prometheus.log";
    // Its log goes to a file, so that no pipe fills while the test runs.
    std::vector<std::string> args = {
        "-c", "exec \"$0\" \"$@\" >>'" + log + "' 2>&1", program,
        "--config.file=" + config,
        "--storage.tsdb.path=" + dir + "/data",
        "--web.listen-address=127.0.0.1:" + std::to_string(server->port_),
        "--log.level=info"};
    // In `sh -c`, the word after the script becomes $0 and the rest "$@", so the script runs the
    // program with its flags. Through exec the server takes over the shell's pid, so signals to
    // the child reach prometheus itself.
    server->child_ = Child::Start("/bin/sh", args, {.env = {"HOME=" + dir}}, error);
    if (!server->child_) return nullptr;

    httplib::Client client("127.0.0.1", server->port_);
    client.set_connection_timeout(1);
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && Alive(server->child_->pid())) {
      // A refused connection gives an empty result, which counts as not ready yet, like any status
      // but 200.
      if (auto res = client.Get("/-/ready"); res && res->status == 200) return server;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    *error = "prometheus did not become ready: " + server->Log();
    if (Alive(server->child_->pid())) return nullptr;  // not a port clash
  }
  return nullptr;
}

PrometheusServer::~PrometheusServer() {
  // There is no child when Start gave up before or while launching it.
  if (!child_) return;
  child_->Signal(SIGTERM);
  child_->Wait(std::chrono::seconds(20));  // kills it when the bound passes
}

std::string PrometheusServer::Log() const {
  std::ifstream in(dir_ + "/prometheus.log");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool PrometheusServer::WaitForSamples(const std::string& series, int samples,
                                      std::chrono::milliseconds timeout, std::string* error) const {
  httplib::Client client("127.0.0.1", port_);
  httplib::Params params = {{"query", "count_over_time(" + series + "[1h])"}};
  auto deadline = Clock::now() + timeout;
  std::string last = "no answer";
  while (Clock::now() < deadline) {
    if (auto res = client.Get("/api/v1/query", params, httplib::Headers{}); res && res->status == 200) {
      last = res->body;
      auto answer = nlohmann::json::parse(res->body, nullptr, false);
      const auto& result = answer["data"]["result"];
      // An empty result is not enough: before the first scrape no series matches, and the loop
      // below would find nothing to object to.
      bool enough = result.is_array() && !result.empty();
      for (const auto& item : result) {
        // Each value is a pair of timestamp and count, the count as text. With samples = 3, series
        // at "3" and "2" are not enough yet, and the query is repeated after a pause.
        enough = enough && std::stoi(item["value"][1].get<std::string>()) >= samples;
      }
      if (enough) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  *error = "prometheus holds too few samples of " + series + ": " + last;
  return false;
}

}  // namespace fake
