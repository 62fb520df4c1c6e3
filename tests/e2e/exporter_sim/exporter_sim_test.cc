// exporter-sim as a scraper and a crowd of clients meet it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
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
  // Port 0 lets the system pick a free port, which is then read back from the line the program
  // prints. A constructor cannot use ASSERT, so a failed start is recorded and leaves `port_` at
  // -1; a test that needs the port checks it before going on.
  explicit Exporter(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", "0"});
    std::string error;
    child_ = fake::Child::Start(EXPORTER_SIM, args, {}, &error);
    EXPECT_NE(child_, nullptr) << error;
    if (!child_) return;
    // Waiting for the line break, which the pattern below also demands, keeps a half-received line
    // from yielding a shortened port number.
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
    // A new client for each call means a new connection each time, so a request also has to be
    // accepted by the server while others hold theirs.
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
  // Sends `bytes` whole on every connection.
  void SendToEach(const std::string& bytes) const {
    for (int fd : fds) {
      ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(bytes.size()));
    }
  }
};

// Sends `bytes` on `fd` from a thread of its own, until all are sent or the
// peer stops taking them; joined at the end of the scope.
class Sender {
 public:
  Sender(int fd, std::string bytes)
      : thread_([fd, bytes = std::move(bytes)] {
          for (size_t sent = 0; sent < bytes.size();) {
            const size_t n = std::min<size_t>(bytes.size() - sent, 64 * 1024);
            const ssize_t k = ::send(fd, bytes.data() + sent, n, MSG_NOSIGNAL);
            if (k <= 0) return;
            sent += static_cast<size_t>(k);
          }
        }) {}
  ~Sender() { thread_.join(); }

 private:
  std::thread thread_;
};

// What `fd` receives until the peer closes it (closed) or `deadline` passes.
struct Received {
  std::string bytes;
  bool closed = false;
};
Received ReceiveUntilClosed(int fd, Clock::time_point deadline) {
  Received r;
  char buf[64 * 1024];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return r;
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      r.closed = true;  // an end or a reset
      return r;
    }
    r.bytes.append(buf, static_cast<size_t>(n));
  }
}

// Sends `bytes` on a new connection to `port` while receiving what comes
// back, until the peer closes it or 10 s have passed.
Received Exchange(int port, const std::string& bytes) {
  Connections connection;
  connection.Open(port, 1);
  if (connection.fds.empty()) return {};
  Sender sender(connection.fds[0], bytes);
  return ReceiveUntilClosed(connection.fds[0], Clock::now() + 10s);
}

// The HTTP answers in `raw`, each framed by its Content-Length; whatever
// does not frame as an answer is left out.
struct Answer {
  int status = 0;
  std::string head, body;
  bool Has(const std::string& header) const {
    return head.find("\r\n" + header + "\r\n") != std::string::npos;
  }
};
std::vector<Answer> Answers(const std::string& raw) {
  std::vector<Answer> answers;
  static const std::regex kStatus("^HTTP/1\\.1 (\\d{3}) ");
  static const std::regex kLength("\r\nContent-Length: (\\d+)\r\n", std::regex::icase);
  for (size_t at = 0; at < raw.size();) {
    const size_t head_end = raw.find("\r\n\r\n", at);
    if (head_end == std::string::npos) break;
    Answer a;
    a.head = raw.substr(at, head_end + 2 - at);
    std::smatch m;
    if (!std::regex_search(a.head, m, kStatus)) break;
    a.status = std::stoi(m[1]);
    const size_t length = std::regex_search(a.head, m, kLength) ? std::stoul(m[1]) : 0;
    if (raw.size() < head_end + 4 + length) break;
    a.body = raw.substr(head_end + 4, length);
    at = head_end + 4 + length;
    answers.push_back(std::move(a));
  }
  return answers;
}

// A line "<key>: <n> kB" of /proc/<pid>/status, in KiB, or -1.
long StatusKiB(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// How far the resident memory of process `pid` grows while `work` runs, in
// KiB, or -1.
template <class Work>
long MemoryGrowthKiB(pid_t pid, Work work) {
  // "5" sets the peak to the present size.
  std::ofstream(("/proc/" + std::to_string(pid) + "/clear_refs").c_str()) << "5";
  const long before = StatusKiB(pid, "VmRSS");
  work();
  const long peak = StatusKiB(pid, "VmHWM");
  return before < 0 || peak < 0 ? -1 : peak - before;
}

// The line breaks are dropped, and one at the end of the text adds no empty line: "a\nb\n" gives
// two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The Prometheus text checker finds no error in `page` (findings of its
// linter on metric names are not errors).
void ExpectValidPrometheusText(const std::string& page) {
  fake::RunResult r = fake::Run(PROMTOOL, {"check", "metrics"}, {.input = page, .timeout = 30s});
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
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
      {"not ASCII", "n\xc5\x93ud-\xe2\x82\xac-\xf0\x9f\x96\xa5", "n\xc5\x93ud-\xe2\x82\xac-\xf0\x9f\x96\xa5"},
      {"control characters", "n\x01\t\x7f", "n\x01\t\x7f"},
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
    ExpectValidPrometheusText(res->body);
  }
}

// An exporter-sim that refuses to start: one line on standard error.
void ExpectRefusedToStart(const std::vector<std::string>& args, const std::string& error) {
  fake::RunResult r = fake::Run(EXPORTER_SIM, args, {.timeout = 5s});
  EXPECT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, error);
}

TEST(ExporterSim, RefusesAHostnameThatIsNotUtf8) {
  for (const char* name : {"\xff\xfe", "\xc3", "node-\xc3", "\xc0\xaf", "\xed\xa0\x80",
                           "\xf4\x90\x80\x80", "n\x80"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(name)));
    ExpectRefusedToStart({"--port", "0", "--hostname", name},
                         "Error: invalid --hostname (not UTF-8)\n");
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

// As its help says, a healthy host holds a non-fatal in-band RAS record of
// GPU 0 and one of GPU 3, where there is one: the check of every severity
// with threshold 0 counts them.
TEST(ExporterSim, HealthyHostsNonFatalRecordsCrossThresholdZero) {
  fake::TempDir logs;
  for (const int gpus : {2, 8}) {
    Exporter exporter({"--gpus", std::to_string(gpus)});
    ASSERT_GT(exporter.port(), 0);
    fake::RunResult r = fake::Run(
        VITALPROBE,
        {"query", "inband-ras-errors", "--address", "127.0.0.1:" + std::to_string(exporter.port())},
        {.env = {"LOGDIR=" + logs.path()}});
    EXPECT_EQ(r.exit_code, 1) << gpus << " GPUs: " << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "error count " + std::to_string(gpus > 3 ? 2 : 1) +
                                 " crossed threshold 0")
        << gpus << " GPUs";
  }
}

// GETs `path` and expects an answer within a second.
void ExpectPromptAnswer(const Exporter& exporter, const std::string& path) {
  // The time includes connecting. Get waits up to 10 s, well past the limit of one second, so a
  // slow answer is reported with its duration and not just as a timeout.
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
  // A connection attempt dropped by a full queue is tried again only after about a second, so a
  // single drop would already break the limit checked below.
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
    // Round 0 sends the request line and later rounds one header each. The blank line that would
    // end the headers is never sent, so these requests stay unfinished.
    for (int round = 0; round < 50 && !done; ++round) {
      for (int fd : slow.fds) {
        const std::string line = round == 0 ? "GET /metrics HTTP/1.1\r\n"
                                            : "X-Slow-" + std::to_string(round) + ": 1\r\n";
        (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
      }
      // Counted after the whole pass over the descriptors, so a count of 2 means that both the
      // request line and one header have been sent on them.
      ++rounds;
      // The 200 ms pause is cut into 20 short sleeps so that the thread notices `done` within
      // about 10 ms and the join is quick.
      for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(10ms);
    }
  });
  // Every slow connection has sent its request line and a header.
  for (int i = 0; i < 500 && rounds < 2; ++i) std::this_thread::sleep_for(10ms);
  // Kept for a check after the join. A fatal assertion here would leave the test with the thread
  // still joinable, and its destructor would then terminate the program.
  const bool started = rounds >= 2;
  ExpectPromptAnswer(exporter, "/metrics");
  ExpectPromptAnswer(exporter, "/inbandraserrors");
  done = true;
  trickle.join();
  EXPECT_TRUE(started);
}

// A request whose head or body is too large to hold is refused as soon as it
// passes the bound, and the connection closed; requests under the bounds are
// answered as usual.
TEST(ExporterSim, RefusesRequestsTooLargeToHold) {
  struct Case {
    const char* name;
    std::string start, piece;
    int pieces;
    std::string end;
    int status;
  };
  const std::string get = "GET /metrics HTTP/1.1\r\nConnection: close\r\n";
  const std::string chunked =
      "POST /gpumetrics HTTP/1.1\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'z') + "\r\n";
  const Case cases[] = {
      {"many header lines", get, "a: b\r\n", 200'000, "\r\n", 431},
      {"long header lines", get, "X-Long: " + std::string(8000, 'v') + "\r\n", 200, "\r\n", 431},
      {"large chunked body", chunked, chunk, 64, "0\r\n\r\n", 413},
      {"large declared body",
       "POST /gpumetrics HTTP/1.1\r\nConnection: close\r\nContent-Length: 300000000\r\n\r\n",
       std::string(0x10000, 'z'), 64, "", 413},
      {"coded body",
       "POST /gpumetrics HTTP/1.1\r\nConnection: close\r\nContent-Encoding: gzip\r\n"
       "Content-Length: 4\r\n\r\n",
       "\x1f\x8b\x08\x00", 1, "", 415},
      {"headers under the bound", get, "X-Long: " + std::string(1000, 'v') + "\r\n", 40, "\r\n",
       200},
      {"chunked body under the bound", chunked, chunk, 3, "0\r\n\r\n", 404},
  };
  Exporter exporter({});
  ASSERT_GT(exporter.port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string request = c.start;
    for (int i = 0; i < c.pieces; ++i) request += c.piece;
    request += c.end;
    const Received got = Exchange(exporter.port(), request);
    EXPECT_TRUE(got.closed);
    const std::vector<Answer> answers = Answers(got.bytes);
    ASSERT_EQ(answers.size(), 1u) << got.bytes.substr(0, 300);
    EXPECT_EQ(answers[0].status, c.status) << answers[0].head;
    EXPECT_TRUE(answers[0].Has("Connection: close")) << answers[0].head;
  }
  ExpectPromptAnswer(exporter, "/metrics");
}

// Requests sent in one write are each answered, in order; a connection that
// reaches its request count says Connection: close on its last answer.
TEST(ExporterSim, AnswersPipelinedRequestsInOrder) {
  Exporter exporter({});
  ASSERT_GT(exporter.port(), 0);
  {
    const Received got =
        Exchange(exporter.port(),
                 "GET /gpumetrics HTTP/1.1\r\nHost: a\r\n\r\n"
                 "POST /gpumetrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"
                 "GET /inbandraserrors?severity=CPER_SEVERITY_HIGH HTTP/1.1\r\n\r\n"
                 "GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(got.closed);
    const std::vector<Answer> answers = Answers(got.bytes);
    ASSERT_EQ(answers.size(), 4u) << got.bytes.substr(0, 300);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_TRUE(answers[0].Has("Content-Type: application/json"));
    EXPECT_EQ(answers[1].status, 404);
    EXPECT_EQ(answers[2].status, 400);
    EXPECT_EQ(answers[2].body, "unknown severity \"CPER_SEVERITY_HIGH\"\n");
    EXPECT_EQ(answers[3].status, 200);
    EXPECT_EQ(answers[3].body.rfind("# HELP gpu_package_power ", 0), 0u);
  }
  std::string many;
  for (int i = 0; i < 100; ++i) many += "GET /metrics HTTP/1.1\r\n\r\n";
  const Received got = Exchange(exporter.port(), many);
  const std::vector<Answer> answers = Answers(got.bytes);
  ASSERT_FALSE(answers.empty());
  for (const Answer& a : answers) EXPECT_EQ(a.status, 200);
  if (answers.size() < 100) {
    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(answers.back().Has("Connection: close")) << answers.back().head;
  }
}

// More trickling clients than the exporter has workers: each is answered 408
// once its request has taken a few seconds, and requests behind them are
// answered then.
TEST(ExporterSim, TricklingRequestsAreCutOff) {
  Exporter exporter({});
  ASSERT_GT(exporter.port(), 0);
  Connections slow;
  slow.Open(exporter.port(), 520);
  ASSERT_NO_FATAL_FAILURE(slow.SendToEach("GET /metrics HTTP/1.1\r\nX-"));
  const auto started = Clock::now();
  std::atomic<bool> done{false};
  // A byte on each connection every 200 ms, for at most 20 s.
  std::thread trickle([&] {
    for (int round = 0; round < 100 && !done; ++round) {
      for (int fd : slow.fds) (void)::send(fd, "x", 1, MSG_NOSIGNAL);
      for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(10ms);
    }
  });
  httplib::Result res = exporter.Get("/metrics", 15s);
  const auto answered = Clock::now() - started;
  std::vector<int> not_cut;
  for (size_t i = 0; i < slow.fds.size(); ++i) {
    const Received got = ReceiveUntilClosed(slow.fds[i], started + 18s);
    const std::vector<Answer> answers = Answers(got.bytes);
    if (!got.closed || answers.size() != 1 || answers[0].status != 408) not_cut.push_back(i);
  }
  done = true;
  trickle.join();
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_LT(answered, 10s);
  EXPECT_TRUE(not_cut.empty()) << not_cut.size() << " connections not cut off, the first "
                               << not_cut.front();
}

// With many GPUs a crowd of requests costs about one answer each: the host's
// records are not rebuilt per request, and an answer that changes once a
// second is built once for the crowd. Each of 100 concurrent requests may
// hold its answer, half as much again, and 512 KiB (its worker's stack and
// buffers).
TEST(ExporterSim, AnswersAtManyGpusStaySmall) {
  constexpr int kCrowd = 100;
  Exporter exporter({"--gpus", "256"});
  ASSERT_GT(exporter.port(), 0);
  // The smallest answer first: memory freed by one crowd is reused by the next.
  for (const char* path : {"/metrics", "/inbandraserrors", "/gpumetrics"}) {
    SCOPED_TRACE(path);
    size_t answer_size = 0;
    const long growth = MemoryGrowthKiB(exporter.child()->pid(), [&] {
      Connections crowd;
      crowd.Open(exporter.port(), kCrowd);
      const std::string request =
          std::string("GET ") + path + " HTTP/1.1\r\nConnection: close\r\n\r\n";
      ASSERT_NO_FATAL_FAILURE(crowd.SendToEach(request));
      const auto deadline = Clock::now() + 30s;
      for (int fd : crowd.fds) {
        const Received got = ReceiveUntilClosed(fd, deadline);
        const std::vector<Answer> answers = Answers(got.bytes);
        ASSERT_EQ(answers.size(), 1u) << got.bytes.substr(0, 300);
        EXPECT_EQ(answers[0].status, 200);
        answer_size = std::max(answer_size, got.bytes.size());
      }
    });
    ASSERT_GE(growth, 0);
    EXPECT_LT(static_cast<size_t>(growth), kCrowd * (answer_size * 3 / 2 / 1024 + 512))
        << "KiB for answers of " << answer_size << " bytes";
  }
}

// A stop signal ends it at once, also while clients hold unfinished requests.
TEST(ExporterSim, StopsWhileClientsHoldUnfinishedRequests) {
  for (int sig : {SIGTERM, SIGINT}) {
    Exporter exporter({});
    ASSERT_GT(exporter.port(), 0);
    Connections slow;
    slow.Open(exporter.port(), 5);
    ASSERT_NO_FATAL_FAILURE(slow.SendToEach("GET /metrics HTTP/1.1\r\nX-Slow: 1\r\n"));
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
