// fake-exporter: the simulated metrics exporter as a program, for end-to-end
// runs of vitalprobe. Prints "listening <base URL>" and serves until SIGTERM
// or SIGINT.
//
//   fake-exporter [--host 127.0.0.1|::1] [--tls-cert F --tls-key F [--client-ca F]]
//                 [--token-file F] [--reply PATH=FILE]... [--status PATH=CODE]...
//                 [--delay-ms PATH=N]...
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "fakes/exporter/fake_exporter.h"

namespace {

// Reads the whole file unchanged, or returns false if it cannot be opened. An empty file is a
// success and gives an empty string.
bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// Splits at the first '=', so a value may contain more of them: "/metrics=a=b.txt" gives
// "/metrics" and "a=b.txt". An empty key is refused, an empty value is not.
bool SplitAssign(const std::string& arg, std::string* key, std::string* value) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *key = arg.substr(0, eq);
  *value = arg.substr(eq + 1);
  return true;
}

// Returns the exit status so that main can report and leave in one statement.
int Usage(const std::string& why) {
  std::cerr << "fake-exporter: " << why << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread starts, so that only sigwait receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Threads inherit the signal mask of the thread that creates them, so the server threads started
  // below have both signals blocked as well.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  fake::ExporterOptions options;
  fake::TlsFiles tls;
  std::map<std::string, fake::Reply> replies;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Each flag takes exactly one value, so the loop consumes arguments in pairs and a flag at the
    // end is an error.
    if (i + 1 >= argc) return Usage("missing value of " + flag);
    std::string value = argv[++i];
    std::string key, item;
    if (flag == "--host") {
      options.host = value;
    } else if (flag == "--tls-cert") {
      tls.cert = value;
    } else if (flag == "--tls-key") {
      tls.key = value;
    } else if (flag == "--client-ca") {
      tls.client_ca = value;
    } else if (flag == "--token-file") {
      if (!ReadFile(value, &options.token)) return Usage("cannot read " + value);
    } else if (flag == "--reply" && SplitAssign(value, &key, &item)) {
      // Indexing creates a default reply on first use, so the three per-path flags combine in any
      // order. A path given only --status answers with that code and an empty body.
      if (!ReadFile(item, &replies[key].body)) return Usage("cannot read " + item);
    } else if (flag == "--status" && SplitAssign(value, &key, &item)) {
      replies[key].status = std::stoi(item);
    } else if (flag == "--delay-ms" && SplitAssign(value, &key, &item)) {
      replies[key].delay = std::chrono::milliseconds(std::stol(item));
    } else {
      return Usage("unknown flag " + flag + " " + value);
    }
  }
  // Half a pair also turns TLS on, so that Start fails with an error instead of the program
  // quietly serving plain HTTP.
  if (!tls.cert.empty() || !tls.key.empty()) options.tls = tls;

  std::string error;
  std::unique_ptr<fake::FakeExporter> exporter = fake::FakeExporter::Start(options, &error);
  if (!exporter) return Usage(error);
  for (auto& [path, reply] : replies) {
    if (path == "/metrics") reply.content_type = "text/plain; version=0.0.4";
    exporter->Script(path, reply);
  }
  // Printed only once the port is bound and the replies are in place, so a client that waits for
  // this line finds its paths scripted.
  std::printf("listening %s\n", exporter->BaseURL().c_str());
  // Standard output to a pipe is buffered in full, so without the flush a parent process would not
  // see the line while the server runs.
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  // Returning destroys the exporter, which stops the server and joins its thread.
  return 0;
}
