// The seven agent services of the simulated host, on the stock generated
// service code. Subscriptions stay open until the client cancels, the
// watches they follow are deleted, or `stopping` is set.
#pragma once

#include <grpcpp/impl/service_type.h>

#include <atomic>
#include <memory>
#include <vector>

#include "agent/host.h"

namespace sim {

std::vector<std::unique_ptr<grpc::Service>> MakeServices(Host* host,
                                                         const std::atomic<bool>* stopping);

}  // namespace sim
