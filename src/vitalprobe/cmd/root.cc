/*
 * Builds the command tree. The host mode is tested once and handed to the three check
 * registrations under "query", while a hook loads the configuration into the settings that those
 * checks share.
 */
#include "vitalprobe/cmd/root.h"

#include "vitalprobe/cmd/commands.h"
#include "vitalprobe/config.h"
#include "vitalprobe/mode.h"

namespace vitalprobe::cmd {

std::unique_ptr<cli::Command> NewRootCommand(const SettingsRef& settings) {
  auto root = std::make_unique<cli::Command>("vitalprobe", "ZEL GPU Health checker CLI");
  cli::Command& query = root->AddCommand("query", "query a metric");
  bool host_service = IsDebianInstall(settings->host);
  RegisterCounterMetricCommand(query, host_service, settings);
  RegisterGaugeMetricCommand(query, host_service, settings);
  RegisterInbandRasErrorsCommand(query, host_service, settings);
  // The lambda holds its own reference to the settings and reads config_flag only when it runs,
  // since the flag has no parsed value yet while the tree is built.
  root->SetConfigHook([settings](cli::Command& cmd) {
    return InitConfig(cmd, settings->host, settings->config_flag, &settings->config);
  });
  return root;
}

void AddConfigFlag(cli::Command& root, const SettingsRef& settings) {
  // The flag receives a raw pointer into the settings, so they must still exist when the command
  // line is parsed.
  root.PersistentFlags().String("config", '\0', &settings->config_flag, "",
                                std::string("config file (default is $HOME/") +
                                    kDefaultConfigName + ")");
}

}  // namespace vitalprobe::cmd
