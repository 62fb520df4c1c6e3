// corvadm: the control command line of the GPU agent daemon.
#include "corvadm/cmd/root.h"
#include "sys/env.h"

int main(int argc, char** argv) {
  sys::HostEnv host;
  return corvadm::cmd::Execute(host, argc, argv);
}
