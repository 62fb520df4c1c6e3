// corvadm: the control command line of the GPU agent daemon.
#include "corvadm/cmd/root.h"

int main(int argc, char** argv) {
  corvadm::cmd::Execute(argc, argv);
  return 0;
}
