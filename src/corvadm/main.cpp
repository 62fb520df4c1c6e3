// corvadm: the control command line of the GPU agent daemon.
#include "corvadm/cmd/root.h"

int main(int argc, char** argv) { return corvadm::cmd::Execute(argc, argv); }
