#include "sim/program.h"

#include <cstdio>

namespace sim {

bool ReadCommandLine(int argc, char** argv, const char* program, const char* help,
                     std::vector<Flag>* flags, int* exit_status) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "-h" || name == "--help") {
      std::fputs(help, stdout);
      *exit_status = 0;
      return false;
    }
    Flag f;
    if (size_t eq = name.find('='); eq != std::string::npos && name.starts_with("--")) {
      f.name = name.substr(0, eq);
      f.value = name.substr(eq + 1);
    } else if (i + 1 < argc) {
      f.name = name;
      f.value = argv[++i];
    } else {
      *exit_status = UsageError(program, "missing value of " + name);
      return false;
    }
    flags->push_back(std::move(f));
  }
  return true;
}

std::optional<int> ParseNumber(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int n = std::stoi(text);
  if (n < low || n > high) return std::nullopt;
  return n;
}

int UsageError(const char* program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\nRun '%s --help' for usage.\n", program, why.c_str(), program);
  return 2;
}

sigset_t BlockStopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  return stop;
}

void WaitForStop(const sigset_t& stop) {
  int sig = 0;
  sigwait(&stop, &sig);
}

}  // namespace sim
