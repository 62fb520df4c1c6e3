// The command-line parser over corvadm's tree; see cli_harness.h.
#include <cstddef>
#include <cstdint>

#include "corvadm/cmd/root.h"
#include "fuzz/cli/cli_harness.h"

namespace {

const fuzz::TreeBuilder kTrees[] = {corvadm::cmd::NewRootCommand};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunCommandLine(kTrees, data, size);
}
