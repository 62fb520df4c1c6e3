// The topology replies behind the expected texts in fixtures/.
#pragma once

#include "topo.pb.h"

namespace corvadm_system {

// GPU10, GPU2 and GPU1, each record and each peer list out of order: links
// of every named type, an unnamed one (7) and a missing connection; a short
// device identifier; fields unknown to the schema in one peer.
zelgpu::DeviceTopologyGetResponse ThreeGPUs();

// Names that are not GPU<number> (numbers 10, -1, 0, 2) and a record GPU5
// whose peers are GPU7, a peer without a device (0) and GPU-2, told apart by
// their weights 7, 99 and 2.
zelgpu::DeviceTopologyGetResponse OddNames();

}  // namespace corvadm_system
