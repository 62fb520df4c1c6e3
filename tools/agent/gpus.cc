// The GPU requests: get (with its filter), update, reset, partitions, CPER
// records and bad pages.
#include <string_view>

#include "agent/host.h"

namespace sim {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using types::API_STATUS_INVALID_ARG;
using types::API_STATUS_NOT_FOUND;
using types::API_STATUS_OK;

// Clears every field of `m` whose name passes `pick`.
template <class Pick>
void ClearFields(Message* m, Pick pick) {
  // The walk goes through the message descriptor, so a field added to the message later is covered
  // as soon as its name fits the predicate.
  const auto* d = m->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (pick(std::string_view(f->name()))) m->GetReflection()->ClearField(m, f);
  }
}

// The correctable, uncorrectable and deferred error counts, totals and
// blocks alike.
bool IsECCField(std::string_view name) {
  // The match is case-sensitive: "UncorrectableErrors" has a lower-case c and does not end with
  // "CorrectableErrors", so it needs a test of its own.
  return name.ends_with("CorrectableErrors") || name.ends_with("UncorrectableErrors") ||
         name.ends_with("DeferredErrors");
}

// The link traffic counters; the link block's error counts are ECC counts.
bool IsZLKCounter(std::string_view name) { return name.starts_with("ZLK") && !IsECCField(name); }

bool IsActivityField(std::string_view name) {
  return name == "Usage" || name.ends_with("ActivityAccumulated");
}

}  // namespace

// Works in place, so it must be given a copy: GPUGet passes the GPU already copied into the reply,
// and the host's own state stays whole.
void ApplyGetFilter(const zelgpu::GPUGetFilter& f, zelgpu::GPU* gpu) {
  zelgpu::GPUStatus* st = gpu->mutable_status();
  zelgpu::GPUStats* stats = gpu->mutable_stats();
  if (f.skipclockstatus()) st->clear_clockstatus();
  if (f.skippciestatus()) st->clear_pciestatus();
  if (f.skipzlkstatus()) st->clear_zlkstatus();
  if (f.skipprocessstatus()) st->clear_processstatus();
  if (f.skipvramusagestats()) stats->clear_vramusage();
  if (f.skipeccstats()) ClearFields(stats, IsECCField);
  if (f.skipviolationstats()) stats->clear_violationstats();
  if (f.skippciestats()) stats->clear_pciestats();
  // Link error counts stay here, because IsZLKCounter leaves them out; only skipeccstats removes
  // them.
  if (f.skipzlkstats()) ClearFields(stats, IsZLKCounter);
  if (f.skipactivitystats()) ClearFields(stats, IsActivityField);
  // SkipUALinkStatus: no field of the GPU carries UALink state.
}

namespace {

// Builds the reply for a refused request. `Reply` must have both a status and an error code field;
// the code stays ERR_CODE_NONE where the status says enough.
template <class Reply>
Reply Refused(types::ApiStatus status, types::ErrorCode code = types::ERR_CODE_NONE) {
  Reply r;
  r.set_apistatus(status);
  r.set_errorcode(code);
  return r;
}

// The hardware limits of a settable clock range, in MHz.
struct ClockLimit {
  zelgpu::GPUClockType type;
  uint32_t low, high;
};
// A clock type without a row here is refused as unsupported, and the number of rows is also the
// most ranges one configuration may hold.
constexpr ClockLimit kClockLimits[] = {{zelgpu::GPU_CLOCK_TYPE_SYSTEM, 500, 2100},
                                       {zelgpu::GPU_CLOCK_TYPE_MEMORY, 900, 1300},
                                       {zelgpu::GPU_CLOCK_TYPE_VIDEO, 914, 1333},
                                       {zelgpu::GPU_CLOCK_TYPE_DATA, 711, 1143}};
constexpr uint32_t kMaxOverdrive = 20;                      // percent
constexpr uint64_t kMinPowerCap = 200, kMaxPowerCap = 750;  // watts
constexpr uint64_t kMaxFanSpeed = 255;
constexpr int kComputeDies = 8;

// Partition k of the physical GPU `gpu`: the GPU itself for k = 0, else its
// identifier with byte 13 set to k.
std::string PartitionId(const std::string& gpu, int k) {
  // The identifier must have at least 14 bytes; GPUs are looked up by 16-byte ones. For k = 3 the
  // copy differs from the physical GPU's identifier in byte 13 at most, which becomes 3.
  std::string id = gpu;
  if (k > 0) id[13] = static_cast<char>(k);
  return id;
}

// The outcome of a configuration check. A default-built Verdict means accepted, which is why the
// checks end with an empty return.
struct Verdict {
  types::ApiStatus status = API_STATUS_OK;
  types::ErrorCode code = types::ERR_CODE_NONE;
};

Verdict Invalid(types::ErrorCode code = types::ERR_CODE_NONE) {
  return {API_STATUS_INVALID_ARG, code};
}

// The first failing test decides the error code: the count, then for each range in turn a repeated
// type, an unknown type and the limits. A DATA range of 700 to 1000 fails because 700 is below
// 711; 711 to 1143 passes.
Verdict CheckClocks(const zelgpu::GPUSpec& spec) {
  if (spec.clockfrequency_size() > static_cast<int>(std::size(kClockLimits))) {
    return Invalid(types::ERR_CODE_GPU_NUM_CLOCK_FREQ_RANGE_EXCEEDED);
  }
  for (int i = 0; i < spec.clockfrequency_size(); ++i) {
    const zelgpu::GPUClockFrequencyRange& r = spec.clockfrequency(i);
    // Looking back at the earlier ranges is enough to find every repeat, and the count test above
    // keeps this to a handful of comparisons.
    for (int j = 0; j < i; ++j) {
      if (spec.clockfrequency(j).clocktype() == r.clocktype()) {
        return Invalid(types::ERR_CODE_GPU_DUPLICATE_CLOCK_FREQ_RANGE);
      }
    }
    const ClockLimit* limit = nullptr;
    for (const ClockLimit& l : kClockLimits) {
      if (l.type == r.clocktype()) limit = &l;
    }
    if (!limit) {
      return {types::API_STATUS_OPERATION_NOT_SUPPORTED,
              types::ERR_CODE_GPU_CLOCK_TYPE_FREQ_RANGE_UPDATE_NOT_SUPPORTED};
    }
    // The first comparison refuses a reversed range, such as 1500 to 1000, that the two limits
    // alone would let through.
    if (r.lowfrequency() > r.highfrequency() || r.lowfrequency() < limit->low ||
        r.highfrequency() > limit->high) {
      return Invalid(types::ERR_CODE_GPU_CLOCK_FREQ_RANGE_INVALID);
    }
  }
  return {};
}

Verdict CheckPowerCaps(const zelgpu::GPUSpec& spec) {
  if (spec.gpupowercap_size() > 2) return Invalid(types::ERR_CODE_GPU_NUM_POWER_CAP_EXCEEDED);
  for (int i = 0; i < spec.gpupowercap_size(); ++i) {
    const zelgpu::GPUPowerCap& cap = spec.gpupowercap(i);
    if (cap.type() != zelgpu::GPU_POWER_CAP_TYPE_PPT0 &&
        cap.type() != zelgpu::GPU_POWER_CAP_TYPE_PPT1) {
      return Invalid();
    }
    // At most two caps get this far, so comparing the second with the first covers every repeat. A
    // repeated type gets the same code as too many caps.
    if (i == 1 && spec.gpupowercap(0).type() == cap.type()) {
      return Invalid(types::ERR_CODE_GPU_NUM_POWER_CAP_EXCEEDED);
    }
    // The limits themselves are allowed: 200 and 750 pass, 199 and 751 are refused.
    if (cap.powercap() < kMinPowerCap || cap.powercap() > kMaxPowerCap) {
      return Invalid(types::ERR_CODE_GPU_POWER_CAP_OUT_OF_RANGE);
    }
  }
  return {};
}

// A configuration the GPU can take; zero enumerations keep the current value.
Verdict CheckSpec(const zelgpu::GPUSpec& spec) {
  // GPUUpdate runs this on every configuration before it applies one, so it must only read. Zero
  // is let through ahead of the validity test because ApplySpec takes it as no change.
  const int admin = spec.adminstate();
  if (admin != 0 && !zelgpu::GPUAdminState_IsValid(admin)) return Invalid();
  if (spec.overdrivelevel() > kMaxOverdrive) {
    return Invalid(types::ERR_CODE_GPU_OVERDRIVE_OUT_OF_RANGE);
  }
  if (Verdict v = CheckPowerCaps(spec); v.status != API_STATUS_OK) return v;
  if (!zelgpu::GPUPerformanceLevel_IsValid(spec.performancelevel())) return Invalid();
  if (Verdict v = CheckClocks(spec); v.status != API_STATUS_OK) return v;
  if (spec.fanspeed() > kMaxFanSpeed) return Invalid();
  // A message can carry a number the enum does not define, hence the validity tests; an undefined
  // type would otherwise be stored and reported back.
  if (!zelgpu::GPUComputePartitionType_IsValid(spec.computepartitiontype())) return Invalid();
  if (!zelgpu::GPUMemoryPartitionType_IsValid(spec.memorypartitiontype())) return Invalid();
  return {};
}

// The number of partition GPUs of a compute partition type: the simulated
// GPU has 8 compute dies, one per partition in CPX.
int PartitionCount(zelgpu::GPUComputePartitionType type) {
  switch (type) {
    case zelgpu::GPU_COMPUTE_PARTITION_TYPE_DPX:
      return 2;
    case zelgpu::GPU_COMPUTE_PARTITION_TYPE_TPX:
      return 3;
    case zelgpu::GPU_COMPUTE_PARTITION_TYPE_QPX:
      return 4;
    case zelgpu::GPU_COMPUTE_PARTITION_TYPE_CPX:
      return kComputeDies;
    // Other types, zero included, leave the GPU whole, so its partition list holds just the
    // physical GPU.
    default:
      return 1;
  }
}

// Sets the compute partition type and the partition GPUs it implies: the
// physical GPU first, then one identifier per further partition.
void SetComputePartition(zelgpu::GPUComputePartitionType type, zelgpu::GPU* gpu) {
  // Updates, resets and ComputePartitionSet all change the type through this function, which keeps
  // the type in the spec and the list in the status in step.
  gpu->mutable_spec()->set_computepartitiontype(type);
  auto* parts = gpu->mutable_status()->mutable_gpupartition();
  // The old list goes first: a change from CPX to DPX must leave 2 identifiers, not 8 + 2.
  parts->Clear();
  const std::string& id = gpu->spec().id();
  for (int k = 0; k < PartitionCount(type); ++k) *parts->Add() = PartitionId(id, k);
}

// Applies a checked configuration; the identifier is immutable.
void ApplySpec(const zelgpu::GPUSpec& in, zelgpu::GPU* gpu) {
  // Merges `in` into the current settings and cannot refuse, so CheckSpec must have passed. It
  // runs with the host's mutex held.
  zelgpu::GPUSpec* spec = gpu->mutable_spec();
  if (in.adminstate() != 0) {
    spec->set_adminstate(in.adminstate());
    // The operational state follows the administrative one at once: UP gives UP, and any other
    // state gives DOWN.
    gpu->mutable_status()->set_operstatus(in.adminstate() == zelgpu::GPU_ADMIN_STATE_UP
                                              ? zelgpu::GPU_OPER_STATUS_UP
                                              : zelgpu::GPU_OPER_STATUS_DOWN);
  }
  // Written even when zero, as is the fan speed below: a request that leaves them out sets them to
  // 0.
  spec->set_overdrivelevel(in.overdrivelevel());
  // A cap list changes only the cap types it holds.
  for (const zelgpu::GPUPowerCap& cap : in.gpupowercap()) {
    zelgpu::GPUPowerCap* mine = nullptr;
    // Finds the current cap of the same type to overwrite. With only PPT0 set, a request for PPT1
    // finds none and adds a second entry, leaving PPT0 alone.
    for (zelgpu::GPUPowerCap& c : *spec->mutable_gpupowercap()) {
      if (c.type() == cap.type()) mine = &c;
    }
    *(mine ? mine : spec->add_gpupowercap()) = cap;
  }
  if (in.performancelevel() != 0) spec->set_performancelevel(in.performancelevel());
  for (const zelgpu::GPUClockFrequencyRange& r : in.clockfrequency()) {
    // A range replaces the current one of its type; unlike a cap, a range whose type has no entry
    // yet adds none.
    for (zelgpu::GPUClockFrequencyRange& mine : *spec->mutable_clockfrequency()) {
      if (mine.clocktype() == r.clocktype()) mine = r;
    }
  }
  spec->set_fanspeed(in.fanspeed());
  if (in.computepartitiontype() != 0) SetComputePartition(in.computepartitiontype(), gpu);
  if (in.memorypartitiontype() != 0) spec->set_memorypartitiontype(in.memorypartitiontype());
}

// Returns one group of settings to the boot configuration `boot`.
void ApplyReset(const zelgpu::GPUResetRequest& req, const zelgpu::GPU& boot, zelgpu::GPU* gpu) {
  zelgpu::GPUSpec* spec = gpu->mutable_spec();
  switch (req.reset_case()) {
    case zelgpu::GPUResetRequest::kResetClocks:
      *spec->mutable_clockfrequency() = boot.spec().clockfrequency();
      // Resetting the clocks takes the overdrive level back with them.
      spec->set_overdrivelevel(boot.spec().overdrivelevel());
      break;
    case zelgpu::GPUResetRequest::kResetFans:
      spec->set_fanspeed(boot.spec().fanspeed());
      break;
    case zelgpu::GPUResetRequest::kResetPowerProfile:
      spec->set_performancelevel(boot.spec().performancelevel());
      break;
    case zelgpu::GPUResetRequest::kResetPowerOverDrive:
      *spec->mutable_gpupowercap() = boot.spec().gpupowercap();
      break;
    case zelgpu::GPUResetRequest::kResetZLKError:
      *gpu->mutable_status()->mutable_zlkstatus() = boot.status().zlkstatus();
      break;
    case zelgpu::GPUResetRequest::kResetPerfDeterminism:
      // Only the deterministic level is undone; a GPU at another performance level keeps it.
      if (spec->performancelevel() == zelgpu::GPU_PERF_LEVEL_DETERMINISTIC) {
        spec->set_performancelevel(boot.spec().performancelevel());
      }
      break;
    case zelgpu::GPUResetRequest::kResetComputePartition:
      // Goes through the helper so that the partition GPUs are rebuilt along with the type.
      SetComputePartition(boot.spec().computepartitiontype(), gpu);
      break;
    case zelgpu::GPUResetRequest::kResetNPSMode:
      spec->set_memorypartitiontype(boot.spec().memorypartitiontype());
      break;
    case zelgpu::GPUResetRequest::RESET_NOT_SET:
      break;
  }
}

// True when the chosen member of the reset choice is set to true.
bool ResetChosen(const zelgpu::GPUResetRequest& req) {
  // Reads the choice by reflection, so one test serves every member. The choice must be the
  // message's first oneof and its members bools, as GetBool accepts no other type. With nothing
  // chosen the descriptor is null and the result is false.
  const auto* d = req.GetDescriptor();
  const FieldDescriptor* f = req.GetReflection()->GetOneofFieldDescriptor(req, d->oneof_decl(0));
  return f && req.GetReflection()->GetBool(req, f);
}

}  // namespace

// The arguments are tested before the lock is taken, and the whole list is resolved before the
// first change, so one unknown identifier leaves every GPU as it was. SelectGPUs drops repeats, so
// `change` runs once per GPU.
template <class Reply, class Change>
Reply Host::ChangeGPUs(const google::protobuf::RepeatedPtrField<std::string>& ids, bool valid,
                       Change change) {
  if (ids.empty() || !valid) return Refused<Reply>(API_STATUS_INVALID_ARG);
  std::lock_guard lock(mu_);
  std::vector<int> picked;
  if (auto s = SelectGPUs(ids, &picked); s != API_STATUS_OK) return Refused<Reply>(s);
  // mu_ is held and is not recursive, so `change` must not call a member that locks it.
  for (int i : picked) change(i);
  return {};
}

// All GPUs are read under one lock, so the reply shows a single moment. `fill` runs in the order
// of the request, or in host order for an empty list, and must not lock mu_.
template <class Reply, class Fill>
Reply Host::ReadGPUs(const google::protobuf::RepeatedPtrField<std::string>& ids, Fill fill) const {
  std::lock_guard lock(mu_);
  std::vector<int> picked;
  if (auto s = SelectGPUs(ids, &picked); s != API_STATUS_OK) return Refused<Reply>(s);
  Reply reply;
  for (int i : picked) fill(i, &reply);
  return reply;
}

zelgpu::GPUGetResponse Host::GPUGet(const zelgpu::GPUGetRequest& req) const {
  return ReadGPUs<zelgpu::GPUGetResponse>(req.id(), [&](int i, zelgpu::GPUGetResponse* reply) {
    zelgpu::GPU* gpu = reply->add_response();
    *gpu = gpus_[i];
    ApplyGetFilter(req.filter(), gpu);
  });
}

zelgpu::GPUUpdateResponse Host::GPUUpdate(const zelgpu::GPUUpdateRequest& req) {
  using Reply = zelgpu::GPUUpdateResponse;
  if (req.spec().empty()) return Refused<Reply>(API_STATUS_INVALID_ARG);
  std::lock_guard lock(mu_);
  std::vector<int> targets;
  for (const zelgpu::GPUSpec& spec : req.spec()) {
    if (spec.id().size() != 16) return Refused<Reply>(API_STATUS_INVALID_ARG);
    const int i = FindGPU(spec.id());
    if (i < 0) return Refused<Reply>(API_STATUS_NOT_FOUND);
    // The first configuration that fails decides the reply, with the error code its check gave.
    if (Verdict v = CheckSpec(spec); v.status != API_STATUS_OK) {
      return Refused<Reply>(v.status, v.code);
    }
    // targets[k] belongs to req.spec(k), so repeats are kept: a GPU named twice gets its second
    // configuration merged over the first.
    targets.push_back(i);
  }
  // All or nothing: every configuration was checked before any is applied.
  for (size_t k = 0; k < targets.size(); ++k) ApplySpec(req.spec(k), &gpus_[targets[k]]);
  return {};
}

zelgpu::GPUResetResponse Host::GPUReset(const zelgpu::GPUResetRequest& req) {
  // A member set to false asks for nothing.
  const bool chosen = ResetChosen(req);
  return ChangeGPUs<zelgpu::GPUResetResponse>(
      req.id(), req.reset_case() != zelgpu::GPUResetRequest::RESET_NOT_SET, [&](int i) {
        // Index i means the same GPU in both lists, because the constructor copies gpus_ from the
        // boot list in order.
        if (chosen) ApplyReset(req, boot_.gpus.response(i), &gpus_[i]);
      });
}

zelgpu::GPUComputePartitionSetResponse Host::ComputePartitionSet(
    const zelgpu::GPUComputePartitionSetRequest& req) {
  const auto type = req.partitiontype();
  // Type 0 means no change in an update, but here it asks for nothing that could be set and is
  // refused.
  return ChangeGPUs<zelgpu::GPUComputePartitionSetResponse>(
      req.id(), type != 0 && zelgpu::GPUComputePartitionType_IsValid(type),
      [&](int i) { SetComputePartition(type, &gpus_[i]); });
}

zelgpu::GPUComputePartitionGetResponse Host::ComputePartitionGet(
    const zelgpu::GPUComputePartitionGetRequest& req) const {
  using Reply = zelgpu::GPUComputePartitionGetResponse;
  return ReadGPUs<Reply>(req.id(), [&](int i, Reply* reply) {
    zelgpu::GPUComputePartition* p = reply->add_response();
    p->set_id(gpus_[i].spec().id());
    p->set_partitiontype(gpus_[i].spec().computepartitiontype());
    *p->mutable_gpupartition() = gpus_[i].status().gpupartition();
  });
}

zelgpu::GPUMemoryPartitionSetResponse Host::MemoryPartitionSet(
    const zelgpu::GPUMemoryPartitionSetRequest& req) {
  const auto type = req.partitiontype();
  return ChangeGPUs<zelgpu::GPUMemoryPartitionSetResponse>(
      req.id(), type != 0 && zelgpu::GPUMemoryPartitionType_IsValid(type),
      [&](int i) { gpus_[i].mutable_spec()->set_memorypartitiontype(type); });
}

zelgpu::GPUMemoryPartitionGetResponse Host::MemoryPartitionGet(
    const zelgpu::GPUMemoryPartitionGetRequest& req) const {
  using Reply = zelgpu::GPUMemoryPartitionGetResponse;
  return ReadGPUs<Reply>(req.id(), [&](int i, Reply* reply) {
    zelgpu::GPUMemoryPartition* p = reply->add_response();
    p->set_id(gpus_[i].spec().id());
    p->set_partitiontype(gpus_[i].spec().memorypartitiontype());
  });
}

zelgpu::GPUCPERGetResponse Host::CPERGet(const zelgpu::GPUCPERGetRequest& req) const {
  using Reply = zelgpu::GPUCPERGetResponse;
  if (!zelgpu::CPERSeverity_IsValid(req.severity())) return Refused<Reply>(API_STATUS_INVALID_ARG);
  return ReadGPUs<Reply>(req.id(), [&](int i, Reply* reply) {
    // The records come from the boot state by GPU index, so its CPER list must have an entry for
    // each GPU in the same order.
    const zelgpu::GPUCPEREntry& all = boot_.cper.cper(i);
    // The entry is added before the records are filtered, so a GPU with no matching record still
    // appears, with an empty list.
    zelgpu::GPUCPEREntry* out = reply->add_cper();
    out->set_gpu(all.gpu());
    for (const zelgpu::CPEREntry& e : all.cperentry()) {
      // Severity 0 selects every record; another value must match exactly, not as a minimum.
      if (req.severity() == 0 || e.severity() == req.severity()) *out->add_cperentry() = e;
    }
  });
}

std::vector<zelgpu::GPUBadPageGetResponse> Host::BadPageGet(
    const zelgpu::GPUBadPageGetRequest& req) const {
  std::lock_guard lock(mu_);
  std::vector<int> picked;
  if (auto s = SelectGPUs(req.id(), &picked); s != API_STATUS_OK) {
    // The reply is a list of messages, so a refusal is a list with one message that carries the
    // status.
    return {Refused<zelgpu::GPUBadPageGetResponse>(s)};
  }
  std::vector<zelgpu::GPUBadPageGetResponse> out;
  for (const zelgpu::GPUBadPageGetResponse& batch : boot_.bad_pages) {
    zelgpu::GPUBadPageGetResponse kept;
    for (const zelgpu::GPUBadPageRecord& r : batch.record()) {
      // The batches keep their boot order, whatever the order of the request. `picked` holds each
      // index once, so naming a GPU twice does not repeat its records.
      for (int i : picked) {
        if (gpus_[i].spec().id() == r.gpu()) *kept.add_record() = r;
      }
    }
    // A batch left without records is dropped, so a GPU without bad pages can give an empty list.
    if (kept.record_size() > 0) out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace sim
