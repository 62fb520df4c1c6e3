/*
 * Assembles the command tree and the hook that passes the --config path to InitConfig.
 * NewRootCommand does not add --config itself: AddConfigFlag must be called on the root before the
 * hook runs, because the hook reads the flag through StringFlag, which throws when the flag does
 * not exist.
 */
#include "vitalprobe/cmd/root.h"

#include "vitalprobe/cmd/commands.h"
#include "vitalprobe/cmd/flags.h"
#include "vitalprobe/config.h"
#include "vitalprobe/mode.h"

namespace vitalprobe::cmd {
namespace {

constexpr std::string_view kConfigFlag = "config";

cli::Status RunConfigHook(cli::Command& cmd) {
  // The path is empty when --config was not given, as that is the flag's default.
  return InitConfig(cmd, StringFlag(cmd, kConfigFlag));
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand() {
  auto root = std::make_unique<cli::Command>("vitalprobe", "ZEL GPU Health checker CLI");
  cli::Command& query = root->AddCommand("query", "query a metric");
  bool host_service = IsDebianInstall();
  RegisterCounterMetricCommand(query, host_service);
  RegisterGaugeMetricCommand(query, host_service);
  RegisterInbandRasErrorsCommand(query, host_service);
  root->SetConfigHook(RunConfigHook);
  return root;
}

void AddConfigFlag(cli::Command& root) {
  root.PersistentFlags().String(std::string(kConfigFlag), '\0', nullptr, "",
                                std::string("config file (default is $HOME/") +
                                    kDefaultConfigName + ")");
}

}  // namespace vitalprobe::cmd
