// The command-line parser over corvadm's tree; see cli_harness.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corvadm/cmd/root.h"
#include "fuzz/cli/cli_harness.h"
#include "fuzz/fuzz_support.h"
#include "sys/env.h"

namespace {

// The check of `debug trace` asks the agent for the setting not given; here
// it is left out, so that no run reaches for the agent.
std::unique_ptr<cli::Command> CorvadmTree() {
  static const sys::HostEnv host;
  std::unique_ptr<cli::Command> root = corvadm::cmd::NewRootCommand(host);
  cli::Command* debug = root->FindChild("debug");
  cli::Command* trace = debug ? debug->FindChild("trace") : nullptr;
  if (trace == nullptr) fuzz::Fail("corvadm has no debug trace command");
  trace->SetCheck([](cli::Command&, const std::vector<std::string>&) { return cli::Status(); });
  return root;
}

const fuzz::TreeBuilder kTrees[] = {CorvadmTree};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunCommandLine(kTrees, data, size);
}
