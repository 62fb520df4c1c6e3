// The debug group and its subgroups.
#include "corvadm/cmd/root.h"

namespace corvadm::cmd {

// The list fills DebugGroups by position, so two swapped entries would still compile and later
// hang a family's commands under the wrong group.
DebugGroups AddDebugGroups(cli::Command& root) {
  cli::Command& debug = root.AddCommand("debug", "debug commands");
  return {
      debug,
      debug.AddCommand("create", "debug create commands"),
      debug.AddCommand("update", "debug update commands"),
      debug.AddCommand("delete", "debug delete commands"),
      debug.AddCommand("events", "System events debug commands"),
      debug.AddCommand("gpu-watch", "GPU watch object"),
  };
}

}  // namespace corvadm::cmd
