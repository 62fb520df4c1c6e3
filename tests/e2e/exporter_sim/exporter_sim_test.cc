// exporter-sim as a scraper and a crowd of clients meet it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <regex>
#include <sstream>
#include <thread>

#include "fakes/run.h"
#include "fakes/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A running exporter-sim on a free loopback port.
class Exporter {
 public:
  explicit Exporter(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", "0"});
    std::string error;
    child_ = fake::Child::Start(EXPORTER_SIM, args, {}, &error);
    EXPECT_NE(child_, nullptr) << error;
    if (!child_) return;
    EXPECT_TRUE(child_->WaitForOutput("\n", 10s)) << child_->err();
    std::smatch m;
    const std::string& out = child_->out();
    if (std::regex_search(out, m, std::regex("serving on http://127\\.0\\.0\\.1:(\\d+)\n"))) {
      port_ = std::stoi(m[1]);
    }
    EXPECT_GT(port_, 0) << out << child_->err();
  }

  int port() const { return port_; }
  fake::Child* child() const { return child_.get(); }

  // GET `path`, bounded by `timeout` for the connection and for the answer.
  httplib::Result Get(const std::string& path, std::chrono::seconds timeout = 10s) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(timeout);
    client.set_read_timeout(timeout);
    return client.Get(path.c_str());
  }

 private:
  std::unique_ptr<fake::Child> child_;
  int port_ = -1;
};

// A loopback TCP connection to `port`, or -1.
int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Open connections, closed at the end of the scope.
struct Connections {
  std::vector<int> fds;
  ~Connections() {
    for (int fd : fds) ::close(fd);
  }
  void Open(int port, int n) {
    for (int i = 0; i < n; ++i) {
      const int fd = Connect(port);
      ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
      fds.push_back(fd);
    }
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ExporterSim, MetricsAreWellFormedForAnyHostname) {
  struct Case {
    std::string name, hostname, label;
  };
  const Case cases[] = {
      {"short", "node-7", "node-7"},
      {"300 characters", std::string(300, 'h'), std::string(300, 'h')},
      {"5000 characters", std::string(5000, 'n'), std::string(5000, 'n')},
      {"escaped, long", std::string(250, 'q') + "\"a\\b\nc", std::string(250, 'q') + "\\\"a\\\\b\\nc"},
  };
  const char* families[] = {"gpu_package_power", "gpu_junction_temperature", "gpu_gfx_activity",
                            "gpu_ecc_uncorrect_total"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exporter exporter({"--gpus", "8", "--hostname", c.hostname});
    httplib::Result res = exporter.Get("/metrics");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    ASSERT_EQ(res->status, 200);
    std::vector<std::string> want;  // every line but the values
    for (const char* family : families) {
      want.push_back(std::string("# HELP ") + family);
      want.push_back(std::string("# TYPE ") + family + " gauge");
      for (int gpu = 0; gpu < 8; ++gpu) {
        want.push_back(std::string(family) + "{gpu_id=\"" + std::to_string(gpu) +
                       "\",hostname=\"" + c.label + "\"} ");
      }
    }
    const std::vector<std::string> got = Lines(res->body);
    ASSERT_EQ(got.size(), want.size()) << res->body.substr(0, 2000);
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].substr(0, want[i].size()), want[i]) << "line " << i;
      if (want[i][0] == '#') continue;
      const std::string value = got[i].substr(want[i].size());
      EXPECT_TRUE(std::regex_match(value, std::regex("[0-9]+(\\.[0-9]+)?"))) << "line " << i;
    }
  }
}

// vitalprobe's checks of the README pass on a healthy host of any size and
// fail on the unhealthy GPU, wherever it sits.
TEST(ExporterSim, HealthyAtAnySize) {
  const std::vector<std::string> checks[] = {
      {"counter-metric", "-m", "GPU_PACKAGE_POWER", "-t", "700"},
      {"gauge-metric", "-m", "GPU_JUNCTION_TEMPERATURE", "-t", "95"},
      {"inband-ras-errors", "-s", "CPER_SEVERITY_FATAL", "-t", "0"},
  };
  fake::TempDir logs;
  for (const int gpus : {8, 256}) {
    for (const bool healthy : {true, false}) {
      std::vector<std::string> args = {"--gpus", std::to_string(gpus)};
      if (!healthy) args.insert(args.end(), {"--unhealthy", std::to_string(gpus - 1)});
      Exporter exporter(args);
      ASSERT_GT(exporter.port(), 0);
      for (std::vector<std::string> check : checks) {
        check.insert(check.begin(), "query");
        check.insert(check.end(), {"--address", "127.0.0.1:" + std::to_string(exporter.port())});
        fake::RunResult r = fake::Run(VITALPROBE, check, {.env = {"LOGDIR=" + logs.path()}});
        EXPECT_EQ(r.exit_code, healthy ? 0 : 1)
            << gpus << " GPUs, healthy " << healthy << ": " << check[1] << "\n"
            << r.out << r.err;
      }
    }
  }
}

// GETs `path` and expects an answer within a second.
void ExpectPromptAnswer(const Exporter& exporter, const std::string& path) {
  const auto start = Clock::now();
  httplib::Result res = exporter.Get(path);
  const auto took = Clock::now() - start;
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms";
}

// Requests are answered at once while other clients hold connections open
// without finishing a request.
TEST(ExporterSim, IdleConnectionsDoNotHoldUpRequests) {
  Exporter exporter({});
  ASSERT_GT(exporter.port(), 0);
  Connections idle;
  const auto start = Clock::now();
  idle.Open(exporter.port(), 200);
  // Taken without the kernel's SYN retries of a full accept queue.
  EXPECT_LT(Clock::now() - start, 1s);
  ExpectPromptAnswer(exporter, "/gpumetrics");
  ExpectPromptAnswer(exporter, "/metrics");
}

TEST(ExporterSim, TricklingConnectionsDoNotHoldUpRequests) {
  Exporter exporter({});
  ASSERT_GT(exporter.port(), 0);
  Connections slow;
  slow.Open(exporter.port(), 30);
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  // Each connection starts a request and adds a header line every 200 ms,
  // for at most 10 s.
  std::thread trickle([&] {
    for (int round = 0; round < 50 && !done; ++round) {
      for (int fd : slow.fds) {
        const std::string line = round == 0 ? "GET /metrics HTTP/1.1\r\n"
                                            : "X-Slow-" + std::to_string(round) + ": 1\r\n";
        (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
      }
      ++rounds;
      for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(10ms);
    }
  });
  // Every slow connection has sent its request line and a header.
  for (int i = 0; i < 500 && rounds < 2; ++i) std::this_thread::sleep_for(10ms);
  const bool started = rounds >= 2;
  ExpectPromptAnswer(exporter, "/metrics");
  ExpectPromptAnswer(exporter, "/inbandraserrors");
  done = true;
  trickle.join();
  EXPECT_TRUE(started);
}

// A stop signal ends it at once, also while clients hold unfinished requests.
TEST(ExporterSim, StopsWhileClientsHoldUnfinishedRequests) {
  for (int sig : {SIGTERM, SIGINT}) {
    Exporter exporter({});
    ASSERT_GT(exporter.port(), 0);
    Connections slow;
    slow.Open(exporter.port(), 5);
    for (int fd : slow.fds) {
      const std::string start = "GET /metrics HTTP/1.1\r\nX-Slow: 1\r\n";
      ASSERT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(start.size()));
    }
    ExpectPromptAnswer(exporter, "/gpumetrics");
    const auto start = Clock::now();
    exporter.child()->Signal(sig);
    fake::RunResult r = exporter.child()->Wait(10s);
    EXPECT_FALSE(r.timed_out) << "signal " << sig;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(Clock::now() - start, 3s);
  }
}

}  // namespace
