/*
 * Checks command-line values and turns stop signals into a plain blocking wait.
 */
#include "sim/program.h"

namespace sim {

cli::Status CheckRange(const std::string& flag, int value, int low, int high) {
  if (value >= low && value <= high) return {};
  return cli::Status::Error("invalid --" + flag + " " + std::to_string(value) + " (" +
                            std::to_string(low) + " to " + std::to_string(high) + ")");
}

cli::Status CheckNoArguments(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  return cli::Status::Error("unexpected argument " + args.front());
}

sigset_t BlockStopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  sigaddset(&stop, SIGQUIT);
  // New threads inherit the mask of the thread that starts them, so a thread started earlier could
  // still be ended by a signal.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  return stop;
}

void WaitForStop(const sigset_t& stop) {
  int sig = 0;
  // sigwait needs the signals blocked; one that arrived earlier is pending and ends the wait at
  // once.
  sigwait(&stop, &sig);
}

}  // namespace sim
