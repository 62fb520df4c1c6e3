// vitalprobe: the GPU health check of a node. The verdict is the exit status.
#include <iostream>
#include <memory>
#include <string>

#include "cli/execute.h"
#include "sys/env.h"
#include "vitalprobe/cmd/root.h"
#include "vitalprobe/discovery/address.h"
#include "vitalprobe/log/log.h"
#include "vitalprobe/schema.h"

int main(int argc, char** argv) {
  if (vitalprobe::Result<void> schemas = vitalprobe::CheckSchemas(); !schemas.ok()) {
    std::cerr << schemas.error() << "\n";
    return 2;
  }
  vitalprobe::discovery::CompileAddressPattern();
  sys::HostEnv host;
  auto settings = std::make_shared<vitalprobe::cmd::RunSettings>(host);
  std::unique_ptr<cli::Command> root = vitalprobe::cmd::NewRootCommand(settings);
  vitalprobe::log::Init(host);
  vitalprobe::cmd::AddConfigFlag(*root, settings);
  // A check ends the run with its own status; help gives 0 and a command
  // line the parser rejects 1. The status is the verdict, also when the
  // printed lines were lost: that is logged.
  return cli::Execute(*root, argc, argv, [](int status, const std::string& failure) {
    vitalprobe::log::Log(vitalprobe::log::Level::kInfo, "unable to write the output",
                         {{"error", failure}});
    return status;
  });
}
