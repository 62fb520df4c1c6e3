// The command-line parser over vitalprobe's tree (first byte even) and the
// parser's own test tree (odd); see cli_harness.h.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/cli/cli_harness.h"
#include "sys/env.h"
#include "vitalprobe/cmd/root.h"

namespace {

std::unique_ptr<cli::Command> VitalprobeTree() {
  static const sys::HostEnv host;
  auto settings = std::make_shared<vitalprobe::cmd::RunSettings>(host);
  std::unique_ptr<cli::Command> root = vitalprobe::cmd::NewRootCommand(settings);
  vitalprobe::cmd::AddConfigFlag(*root, settings);
  return root;
}

// corvadm's tree links the agent's schema, which cannot meet vitalprobe's in
// one program: it has a target of its own (cli_corvadm).
const fuzz::TreeBuilder kTrees[] = {VitalprobeTree, fuzz::GenericTree};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunCommandLine(kTrees, data, size);
}
