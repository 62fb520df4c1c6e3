// The show group and its device subgroup.
#include "corvadm/cmd/root.h"

namespace corvadm::cmd {

ShowGroups AddShowGroups(cli::Command& root) {
  cli::Command& show = root.AddCommand("show", "show commands");
  cli::Command& device = show.AddCommand("device", "show device information");
  return {show, device};
}

}  // namespace corvadm::cmd
