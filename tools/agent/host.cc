/*
 * Sets up the simulated host from a boot scenario and resolves the GPU identifiers of requests.
 * The scenario stays constant, while the GPUs, events and trace settings copied from it change
 * under mu_. Request handlers take that mutex first and then call SelectGPUs or FindGPU, which do
 * not lock.
 */
#include "agent/host.h"

namespace sim {

Host::Host(int gpus) : boot_(HostScenario(gpus)) {
  gpus_.assign(boot_.gpus.response().begin(), boot_.gpus.response().end());
  for (const zelgpu::GPUWatch& w : boot_.watches.response()) {
    AddWatch(w.spec());
  }
  events_.assign(boot_.events.event().begin(), boot_.events.event().end());
  trace_ = boot_.trace;
}

int64_t Host::Tick() const {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_).count();
}

int Host::FindGPU(const std::string& id) const {
  for (size_t i = 0; i < gpus_.size(); ++i) {
    if (gpus_[i].spec().id() == id) return static_cast<int>(i);
  }
  return -1;
}

types::ApiStatus Host::SelectGPUs(const google::protobuf::RepeatedPtrField<std::string>& ids,
                                  std::vector<int>* out) const {
  out->clear();
  if (ids.empty()) {
    for (size_t i = 0; i < gpus_.size(); ++i) out->push_back(static_cast<int>(i));
    return types::API_STATUS_OK;
  }
  // Lengths are tested in a pass of their own, so a malformed identifier is reported ahead of an
  // unknown one, wherever each stands in the list.
  for (const std::string& id : ids) {
    if (id.size() != 16) return types::API_STATUS_INVALID_ARG;
  }
  for (const std::string& id : ids) {
    const int i = FindGPU(id);
    if (i < 0) return types::API_STATUS_NOT_FOUND;
    bool seen = false;
    // For the list A, B, A the result is the indexes of A and B, in first-named order.
    for (int j : *out) seen = seen || j == i;
    if (!seen) out->push_back(i);
  }
  return types::API_STATUS_OK;
}

// A reference without a lock is enough, since boot_ never changes; it is valid as long as the
// host.
const zelgpu::DeviceTopologyGetResponse& Host::TopologyGet() const { return boot_.topology; }

zelgpu::TraceResponse Host::TraceUpdate(const zelgpu::TraceRequest& req) {
  zelgpu::TraceResponse reply;
  const int level = req.spec().tracelevel();
  if (!req.has_spec() || !zelgpu::TraceLevel_IsValid(level)) {
    reply.set_apistatus(types::API_STATUS_INVALID_ARG);
    return reply;
  }
  std::lock_guard lock(mu_);
  trace_.set_tracelevel(req.spec().tracelevel());
  trace_.set_apitraceen(req.spec().apitraceen());
  return reply;
}

zelgpu::TraceGetResponse Host::TraceGet() const {
  std::lock_guard lock(mu_);
  return trace_;
}

zelgpu::VersionGetResponse Host::VersionGet() const { return boot_.version; }

}  // namespace sim
