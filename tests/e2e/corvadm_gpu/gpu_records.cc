/*
 * Builds the fixed protobuf replies that the tests load into the simulated agent. Each call makes
 * a fresh reply by value, so a test may alter its copy without touching another's. The builders
 * share only the id constants, which IdBytes turns from text into the bytes an id field carries.
 * The expected texts follow the order in which records are added, and some tests address a record
 * by its position. A change of value or order here therefore has to go together with the matching
 * expectation.
 */
#include "gpu_records.h"

#include <cmath>
#include <limits>

#include "support/corvadm_e2e.h"

namespace corvadm_gpu {

using corvadm_e2e::IdBytes;

zelgpu::GPUGetResponse TwoGPUs() {
  zelgpu::GPUGetResponse reply;
  zelgpu::GPU* a = reply.add_response();
  zelgpu::GPUSpec* spec = a->mutable_spec();
  spec->set_id(IdBytes(kIdA));
  spec->set_adminstate(zelgpu::GPU_ADMIN_STATE_UP);
  auto* cap = spec->add_gpupowercap();
  cap->set_type(zelgpu::GPU_POWER_CAP_TYPE_PPT0);
  cap->set_powercap(300);
  spec->set_performancelevel(zelgpu::GPU_PERF_LEVEL_AUTO);
  auto* clock = spec->add_clockfrequency();
  clock->set_clocktype(zelgpu::GPU_CLOCK_TYPE_SYSTEM);
  clock->set_lowfrequency(500);
  clock->set_highfrequency(2100);
  // Calling the mutable accessor is enough to make the empty submessage present, so it is sent
  // even though none of its fields is set.
  spec->mutable_rasspec();
  spec->set_computepartitiontype(zelgpu::GPU_COMPUTE_PARTITION_TYPE_SPX);
  spec->set_memorypartitiontype(zelgpu::GPU_MEMORY_PARTITION_TYPE_NPS1);
  zelgpu::GPUStatus* status = a->mutable_status();
  // The characters <, & and > are ones that some JSON encoders escape, so the serial number shows
  // how they are printed.
  status->set_serialnum("SN<&>1");
  status->set_operstatus(zelgpu::GPU_OPER_STATUS_UP);
  status->set_physicalgpu(IdBytes(kIdA));
  zelgpu::GPUStats* stats = a->mutable_stats();
  stats->set_packagepower(120);
  stats->mutable_temperature()->set_edgetemperature(45.5f);
  stats->set_fanspeed(3000);

  zelgpu::GPU* b = reply.add_response();
  b->mutable_status()->set_index(1);
  // X is not a hex digit, so the escape ends at \xfe and the string is three bytes: 0xff, 0xfe and
  // X.
  b->mutable_status()->set_cardseries("\xff\xfeX");
  return reply;
}

zelgpu::GPUGetResponse NanGPU() {
  zelgpu::GPUGetResponse reply;
  zelgpu::GPUStats* stats = reply.add_response()->mutable_stats();
  auto* temp = stats->mutable_temperature();
  // JSON has no number for NaN or an infinity, so each of these values needs a form of its own in
  // the output.
  temp->set_edgetemperature(std::numeric_limits<float>::quiet_NaN());
  temp->set_junctiontemperature(-std::numeric_limits<float>::infinity());
  // A finite value stands before the infinite one, so the list mixes both kinds.
  temp->add_hbmtemperature(1.5f);
  temp->add_hbmtemperature(std::numeric_limits<float>::infinity());
  stats->set_energyconsumed(std::numeric_limits<double>::quiet_NaN());
  return reply;
}

zelgpu::GPUGetResponse YamlGPUs() {
  zelgpu::GPUGetResponse reply;
  zelgpu::GPUSpec* spec = reply.add_response()->mutable_spec();
  // Two bytes instead of the sixteen of a full id, with the length given explicitly.
  spec->set_id(std::string("\x01\x02", 2));
  spec->set_adminstate(zelgpu::GPU_ADMIN_STATE_UP);
  spec->set_overdrivelevel(5);
  auto* cap = spec->add_gpupowercap();
  cap->set_type(zelgpu::GPU_POWER_CAP_TYPE_PPT0);
  cap->set_powercap(300);
  spec->mutable_rasspec();
  // A field of a newer agent: number 99, varint 1 (bytes 152 6 1).
  spec->GetReflection()->MutableUnknownFields(spec)->AddVarint(99, 1);
  // Adds a record and sets nothing in it, so spec, status and stats are all absent. It sits
  // between two filled records.
  reply.add_response();
  zelgpu::GPUStatus* status = reply.add_response()->mutable_status();
  // Not valid UTF-8, and it also holds a colon and a space, which YAML reads as the end of a key.
  // The card series below has the same colon but is valid text, and the card model needs no
  // special care.
  status->set_serialnum("\xff\xfe: x");
  status->set_cardseries("ZX: 300");
  status->set_cardmodel("ZX-300A");
  status->add_gpupartition(std::string("\x07", 1));
  return reply;
}

zelgpu::GPUComputePartitionGetResponse Partitions() {
  zelgpu::GPUComputePartitionGetResponse reply;
  auto* a = reply.add_response();
  a->set_id(IdBytes(kIdA));
  a->set_partitiontype(zelgpu::GPU_COMPUTE_PARTITION_TYPE_SPX);
  a->add_gpupartition(IdBytes(kIdA));
  auto* b = reply.add_response();
  b->set_id(IdBytes(kIdB));
  b->set_partitiontype(zelgpu::GPU_COMPUTE_PARTITION_TYPE_DPX);
  b->add_gpupartition(IdBytes(kIdB));
  b->add_gpupartition(IdBytes(kIdC));
  auto* c = reply.add_response();
  c->set_id(IdBytes(kIdC));
  // The cast carries a number that has no enumerator, as an agent with a longer list of types
  // could send.
  c->set_partitiontype(static_cast<zelgpu::GPUComputePartitionType>(9));
  return reply;
}

zelgpu::GPUComputePartitionGetResponse YamlPartitions() {
  zelgpu::GPUComputePartitionGetResponse reply;
  auto* p = reply.add_response();
  p->set_id("\x01");
  p->set_partitiontype(zelgpu::GPU_COMPUTE_PARTITION_TYPE_SPX);
  p->add_gpupartition("\x02\x03");
  // An empty entry in a repeated field still counts, so this list has two partitions, not one.
  p->add_gpupartition("");
  reply.add_response();
  return reply;
}

zelgpu::GPUCPERGetResponse CperRecords() {
  zelgpu::GPUCPERGetResponse reply;
  auto* a = reply.add_cper();
  a->set_gpu(IdBytes(kIdA));
  auto* r1 = a->add_cperentry();
  r1->set_recordid("R-1");
  r1->set_severity(zelgpu::CPER_SEVERITY_NON_FATAL_CORRECTED);
  r1->set_revision(256);
  r1->set_timestamp("2024/06/12 08:14:03");
  r1->set_creatorid("zel");
  r1->set_notificationtype(zelgpu::CPER_NOTIFICATION_TYPE_CXL_COMPONENT);
  for (uint64_t v = 1; v <= 7; ++v) r1->add_zfid(v);
  // No creator id is set on this entry, so it reads as an empty string.
  auto* r2 = a->add_cperentry();
  r2->set_recordid("R-2");
  r2->set_severity(static_cast<zelgpu::CPERSeverity>(7));
  r2->set_revision(1);
  r2->set_timestamp("t");
  r2->set_notificationtype(static_cast<zelgpu::CPERNotificationType>(40));
  for (uint64_t v : {10, 20, 30}) r2->add_zfid(v);
  auto* b = reply.add_cper();
  b->set_gpu(IdBytes(kIdB));
  // The test of the reply above 4 MiB reaches this entry as cper(1), cperentry(0) and looks for
  // R-3 in the expected table, so its place and id must stay.
  auto* r3 = b->add_cperentry();
  r3->set_recordid("R-3");
  r3->set_severity(zelgpu::CPER_SEVERITY_FATAL);
  r3->set_revision(1);
  r3->set_timestamp("t3");
  r3->set_creatorid("zel");
  r3->set_notificationtype(zelgpu::CPER_NOTIFICATION_TYPE_CMC);
  reply.add_cper()->set_gpu(IdBytes(kIdC));
  return reply;
}

std::vector<zelgpu::GPUBadPageGetResponse> BadPages() {
  // The status is an int so that callers can pass both named enumerators and a bare number such as
  // 9.
  auto add = [](zelgpu::GPUBadPageGetResponse* msg, const char* id, uint64_t address, uint64_t size,
                int status) {
    auto* r = msg->add_record();
    r->set_gpu(IdBytes(id));
    r->set_pageaddress(address);
    r->set_pagesize(size);
    r->set_pagestatus(static_cast<zelgpu::GPUPageStatus>(status));
  };
  // The vector gets its full size first, so the pointers handed to add stay valid while the
  // messages are filled.
  std::vector<zelgpu::GPUBadPageGetResponse> msgs(3);
  add(&msgs[0], kIdA, 0x1000, 4096, zelgpu::GPU_PAGE_STATUS_RESERVED);
  add(&msgs[0], kIdA, 0x2000, 4096, zelgpu::GPU_PAGE_STATUS_PENDING);
  // In stream order the GPUs are A, A, then A, B, A. The first run of A is thus three records long
  // and crosses a message border, while the last A comes after B and starts a new run.
  add(&msgs[1], kIdA, 0xabc000, 8192, zelgpu::GPU_PAGE_STATUS_UNRESERVABLE);
  add(&msgs[1], kIdB, 0x10, 4096, zelgpu::GPU_PAGE_STATUS_NONE);
  add(&msgs[1], kIdA, 0x20, 4096, 9);
  return msgs;  // the third message holds no record
}

}  // namespace corvadm_gpu
