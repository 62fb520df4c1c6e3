// The simulated host refuses bad requests with the status and error code a
// real agent gives, and changes nothing when it refuses.
#include "agent/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

namespace {

using sim::GPUId;
using sim::Host;

// The status and error code expected in a reply; the code is 0 where the status alone describes
// the refusal.
struct Outcome {
  int status, code;
};

// Builds an update from the GPU's current spec and lets change edit that copy, so the request
// differs from the host's state only in what the case is about. The GPU must exist, because the
// first response is used without a check.
zelgpu::GPUUpdateRequest UpdateOf(const Host& host, int gpu,
                                  const std::function<void(zelgpu::GPUSpec*)>& change) {
  zelgpu::GPUGetRequest get;
  get.add_id(GPUId(gpu));
  zelgpu::GPUUpdateRequest req;
  *req.add_spec() = host.GPUGet(get).response(0).spec();
  change(req.mutable_spec(0));
  return req;
}

TEST(SimHostAnswers, UpdatesAreCheckedBeforeAnyChange) {
  struct Case {
    const char* name;
    std::function<void(zelgpu::GPUSpec*)> change;
    Outcome want;
  };
  using S = zelgpu::GPUSpec;
  // The cases edit a spec that already holds two power caps, so adding one copy is enough to
  // exceed the limit. The clock range cases work the same way: one more range, or one type copied
  // onto another entry, makes the list invalid.
  const Case cases[] = {
      {"short id", [](S* s) { s->set_id("abc"); }, {types::API_STATUS_INVALID_ARG, 0}},
      {"unknown id", [](S* s) { s->set_id(GPUId(200)); }, {types::API_STATUS_NOT_FOUND, 0}},
      {"admin state 7",
       [](S* s) { s->set_adminstate(static_cast<zelgpu::GPUAdminState>(7)); },
       {types::API_STATUS_INVALID_ARG, 0}},
      {"overdrive 21",
       [](S* s) { s->set_overdrivelevel(21); },
       {types::API_STATUS_INVALID_ARG, types::ERR_CODE_GPU_OVERDRIVE_OUT_OF_RANGE}},
      {"power cap 900",
       [](S* s) { s->mutable_gpupowercap(0)->set_powercap(900); },
       {types::API_STATUS_INVALID_ARG, types::ERR_CODE_GPU_POWER_CAP_OUT_OF_RANGE}},
      {"three power caps",
       [](S* s) { *s->add_gpupowercap() = s->gpupowercap(0); },
       {types::API_STATUS_INVALID_ARG, types::ERR_CODE_GPU_NUM_POWER_CAP_EXCEEDED}},
      {"reversed clock range",
       [](S* s) {
         // Both ends are set, so the only thing wrong is their order: 1600 as low is above 600 as
         // high.
         s->mutable_clockfrequency(0)->set_lowfrequency(1600);
         s->mutable_clockfrequency(0)->set_highfrequency(600);
       },
       {types::API_STATUS_INVALID_ARG, types::ERR_CODE_GPU_CLOCK_FREQ_RANGE_INVALID}},
      {"clock beyond the hardware",
       [](S* s) { s->mutable_clockfrequency(0)->set_highfrequency(2500); },
       {types::API_STATUS_INVALID_ARG, types::ERR_CODE_GPU_CLOCK_FREQ_RANGE_INVALID}},
      {"five clock ranges",
       [](S* s) { *s->add_clockfrequency() = s->clockfrequency(0); },
       {types::API_STATUS_INVALID_ARG, types::ERR_CODE_GPU_NUM_CLOCK_FREQ_RANGE_EXCEEDED}},
      {"duplicate clock range",
       [](S* s) { s->mutable_clockfrequency(1)->set_clocktype(s->clockfrequency(0).clocktype()); },
       {types::API_STATUS_INVALID_ARG, types::ERR_CODE_GPU_DUPLICATE_CLOCK_FREQ_RANGE}},
      {"fabric clock range",
       [](S* s) { s->mutable_clockfrequency(0)->set_clocktype(zelgpu::GPU_CLOCK_TYPE_FABRIC); },
       {types::API_STATUS_OPERATION_NOT_SUPPORTED,
        types::ERR_CODE_GPU_CLOCK_TYPE_FREQ_RANGE_UPDATE_NOT_SUPPORTED}},
      {"fan speed 256", [](S* s) { s->set_fanspeed(256); }, {types::API_STATUS_INVALID_ARG, 0}},
      {"compute partition 9",
       [](S* s) { s->set_computepartitiontype(static_cast<zelgpu::GPUComputePartitionType>(9)); },
       {types::API_STATUS_INVALID_ARG, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own host, so a change that was wrongly applied cannot affect the cases
    // after it.
    Host host(8);
    const zelgpu::GPUGetResponse before = host.GPUGet({});
    zelgpu::GPUUpdateRequest req = UpdateOf(host, 3, c.change);
    // A valid change to another GPU in the same request is not applied either.
    *req.add_spec() = UpdateOf(host, 1, [](S* s) { s->set_fanspeed(100); }).spec(0);
    // The swap puts the valid change to GPU 1 first and the bad one for GPU 3 second. A host that
    // applied specs while still checking them would have changed GPU 1 before it met the bad spec,
    // and the comparison below would show it.
    std::swap(*req.mutable_spec(0), *req.mutable_spec(1));
    const zelgpu::GPUUpdateResponse reply = host.GPUUpdate(req);
    EXPECT_EQ(reply.apistatus(), c.want.status);
    EXPECT_EQ(reply.errorcode(), c.want.code);
    // Comparing the serialized replies covers the fields in them without naming each one.
    EXPECT_EQ(host.GPUGet({}).SerializeAsString(), before.SerializeAsString());
  }
}

// The edges an update may reach are accepted, and only what the request
// holds changes.
TEST(SimHostAnswers, UpdatesAtTheEdgesAreApplied) {
  using S = zelgpu::GPUSpec;
  // change edits the spec that is sent, and check examines the spec read back afterwards.
  struct Case {
    const char* name;
    std::function<void(S*)> change;
    std::function<void(const S&)> check;
  };
  // Looks a cap up by type, not by position, so the checks do not depend on the order in which the
  // host lists them. The -1 for a type that is not listed can match none of the expected values.
  auto cap = [](const S& s, zelgpu::GPUPowerCapType type) {
    for (const zelgpu::GPUPowerCap& c : s.gpupowercap()) {
      if (c.type() == type) return static_cast<int>(c.powercap());
    }
    return -1;
  };
  const Case cases[] = {
      {"clock range whose low equals its high",
       [](S* s) {
         s->mutable_clockfrequency(0)->set_lowfrequency(1000);
         s->mutable_clockfrequency(0)->set_highfrequency(1000);
       },
       [](const S& s) {
         EXPECT_EQ(s.clockfrequency(0).lowfrequency(), 1000u);
         EXPECT_EQ(s.clockfrequency(0).highfrequency(), 1000u);
       }},
      {"clock range at the hardware's limits",
       [](S* s) {
         s->mutable_clockfrequency(1)->set_lowfrequency(900);
         s->mutable_clockfrequency(1)->set_highfrequency(1300);
       },
       [](const S& s) { EXPECT_EQ(s.clockfrequency(1).highfrequency(), 1300u); }},
      {"power caps at both ends of the range",
       [](S* s) {
         // The entries are set by index but checked by type: index 0 is PPT0 and index 1 is PPT1.
         s->mutable_gpupowercap(0)->set_powercap(200);
         s->mutable_gpupowercap(1)->set_powercap(750);
       },
       [&](const S& s) {
         EXPECT_EQ(cap(s, zelgpu::GPU_POWER_CAP_TYPE_PPT0), 200);
         EXPECT_EQ(cap(s, zelgpu::GPU_POWER_CAP_TYPE_PPT1), 750);
       }},
      {"a cap list of PPT0 alone keeps PPT1",
       [](S* s) {
         // With the list cleared, the request carries only the cap added here, so the host has to
         // merge by type. PPT0 becomes 600, PPT1 keeps the 700 it had, and the list still has two
         // entries.
         s->clear_gpupowercap();
         auto* c = s->add_gpupowercap();
         c->set_type(zelgpu::GPU_POWER_CAP_TYPE_PPT0);
         c->set_powercap(600);
       },
       [&](const S& s) {
         EXPECT_EQ(s.gpupowercap_size(), 2);
         EXPECT_EQ(cap(s, zelgpu::GPU_POWER_CAP_TYPE_PPT0), 600);
         EXPECT_EQ(cap(s, zelgpu::GPU_POWER_CAP_TYPE_PPT1), 700);
       }},
      {"a cap list of PPT1 alone keeps PPT0",
       [](S* s) {
         // The mirror of the case before: PPT1 becomes 300 and PPT0 stays at the 750 of a new
         // host.
         s->clear_gpupowercap();
         auto* c = s->add_gpupowercap();
         c->set_type(zelgpu::GPU_POWER_CAP_TYPE_PPT1);
         c->set_powercap(300);
       },
       [&](const S& s) {
         EXPECT_EQ(cap(s, zelgpu::GPU_POWER_CAP_TYPE_PPT0), 750);
         EXPECT_EQ(cap(s, zelgpu::GPU_POWER_CAP_TYPE_PPT1), 300);
       }},
      {"an empty cap list keeps both", [](S* s) { s->clear_gpupowercap(); },
       [&](const S& s) {
         // 750 and 700 are the caps a new host starts with; an empty list means no change, not
         // removal.
         EXPECT_EQ(cap(s, zelgpu::GPU_POWER_CAP_TYPE_PPT0), 750);
         EXPECT_EQ(cap(s, zelgpu::GPU_POWER_CAP_TYPE_PPT1), 700);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host(8);
    const zelgpu::GPUUpdateResponse reply = host.GPUUpdate(UpdateOf(host, 3, c.change));
    EXPECT_EQ(reply.apistatus(), types::API_STATUS_OK);
    EXPECT_EQ(reply.errorcode(), types::ERR_CODE_NONE);
    // The spec is read back with a separate request, so the check sees what the host stored and
    // not what the update's reply says.
    zelgpu::GPUGetRequest get;
    get.add_id(GPUId(3));
    c.check(host.GPUGet(get).response(0).spec());
  }
}

// A request naming `id` twice.
template <class Request>
Request Twice(const std::string& id) {
  Request r;
  r.add_id(id);
  r.add_id(id);
  return r;
}

// A GPU named twice in a request is answered once.
TEST(SimHostAnswers, AGPUIdGivenTwiceIsListedOnce) {
  // One host serves all the cases: four of them only read, and the one that generates an event
  // comes last.
  Host host(8);
  struct Case {
    const char* name;
    std::function<int(const std::string&)> count;  // entries answered for the id given twice
  };
  const Case cases[] = {
      {"GPUGet",
       [&](const std::string& id) {
         return host.GPUGet(Twice<zelgpu::GPUGetRequest>(id)).response_size();
       }},
      {"GPUCPERGet",
       [&](const std::string& id) {
         return host.CPERGet(Twice<zelgpu::GPUCPERGetRequest>(id)).cper_size();
       }},
      {"GPUComputePartitionGet",
       [&](const std::string& id) {
         return host.ComputePartitionGet(Twice<zelgpu::GPUComputePartitionGetRequest>(id))
             .response_size();
       }},
      {"GPUMemoryPartitionGet",
       [&](const std::string& id) {
         return host.MemoryPartitionGet(Twice<zelgpu::GPUMemoryPartitionGetRequest>(id))
             .response_size();
       }},
      {"EventGen then EventGet",
       [&](const std::string& id) {
         // Covers both directions: a GPU named twice must generate one event, and a filter naming
         // it twice must return that event once. A refused generation gives -1, which cannot pass
         // for the expected 1. The count also relies on the log of a new host holding no such
         // event for this GPU.
         zelgpu::EventGenRequest gen;
         gen.add_id(zelgpu::EVENT_ID_GPU_PRE_RESET);
         gen.add_gpu(id);
         gen.add_gpu(id);
         if (host.EventGen(gen).apistatus() != types::API_STATUS_OK) return -1;
         zelgpu::EventRequest r;
         r.mutable_filter()->mutable_events()->add_id(zelgpu::EVENT_ID_GPU_PRE_RESET);
         r.mutable_filter()->add_gpu(id);
         r.mutable_filter()->add_gpu(id);
         return host.EventGet(r).event_size();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.count(GPUId(5)), 1);
  }
}

TEST(SimHostAnswers, SelectorsRefuseMalformedAndUnknownIds) {
  Host host(8);
  // Two kinds of bad id: "abc" has the wrong length, while GPUId(200) is well formed but lies
  // beyond the host's eight GPUs. The first must be refused as invalid and the second as not
  // found.
  const std::string shortId = "abc", unknown = GPUId(200);
  struct Case {
    const char* name;
    std::function<int(const std::string&)> ask;
  };
  const Case cases[] = {
      {"GPUGet",
       [&](const std::string& id) {
         zelgpu::GPUGetRequest r;
         r.add_id(id);
         return static_cast<int>(host.GPUGet(r).apistatus());
       }},
      {"GPUCPERGet",
       [&](const std::string& id) {
         zelgpu::GPUCPERGetRequest r;
         r.add_id(id);
         return static_cast<int>(host.CPERGet(r).apistatus());
       }},
      {"GPUReset",
       [&](const std::string& id) {
         zelgpu::GPUResetRequest r;
         r.add_id(id);
         // Something to reset is requested, so the refusal can only come from the id.
         r.set_resetfans(true);
         return static_cast<int>(host.GPUReset(r).apistatus());
       }},
      {"GPUComputePartitionGet",
       [&](const std::string& id) {
         zelgpu::GPUComputePartitionGetRequest r;
         r.add_id(id);
         return static_cast<int>(host.ComputePartitionGet(r).apistatus());
       }},
      {"EventGet",
       [&](const std::string& id) {
         zelgpu::EventRequest r;
         r.mutable_filter()->add_gpu(id);
         return static_cast<int>(host.EventGet(r).apistatus());
       }},
      {"EventGen",
       [&](const std::string& id) {
         zelgpu::EventGenRequest r;
         // The event id is a valid one, which leaves the GPU id as the only reason to refuse.
         r.add_id(zelgpu::EVENT_ID_GPU_PRE_RESET);
         r.add_gpu(id);
         return static_cast<int>(host.EventGen(r).apistatus());
       }},
      {"GPUWatchGet",
       [&](const std::string& id) {
         zelgpu::GPUWatchGetRequest r;
         // Watch ids follow the same rule: a well-formed id that names no watch is not found, even
         // though it was made by GPUId.
         r.add_id(id);
         return static_cast<int>(host.WatchGet(r).apistatus());
       }},
      {"GPUWatchDelete",
       [&](const std::string& id) {
         zelgpu::GPUWatchDeleteRequest r;
         r.add_id(id);
         return static_cast<int>(host.WatchDelete(r).apistatus());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ask(shortId), types::API_STATUS_INVALID_ARG);
    EXPECT_EQ(c.ask(unknown), types::API_STATUS_NOT_FOUND);
  }
}

TEST(SimHostAnswers, BadWatchesEventsAndTraceAreRefused) {
  Host host(8);
  zelgpu::GPUWatchRequest watch;
  zelgpu::GPUWatchSpec* spec = watch.add_spec();
  spec->set_id(std::string(16, 'w'));
  spec->add_gpu(GPUId(0));
  spec->add_attribute(static_cast<zelgpu::GPUWatchAttrId>(140));
  EXPECT_EQ(host.WatchCreate(watch).apistatus(), types::API_STATUS_INVALID_ARG);
  // Only the attribute is replaced and the watch id stays. If the refused request had left a watch
  // behind, this create would answer EXISTS_ALREADY instead of OK.
  spec->set_attribute(0, zelgpu::GPU_WATCH_ATTR_ID_GPU_TEMP);
  EXPECT_EQ(host.WatchCreate(watch).apistatus(), types::API_STATUS_OK);
  EXPECT_EQ(host.WatchCreate(watch).apistatus(), types::API_STATUS_EXISTS_ALREADY);

  zelgpu::EventGenRequest gen;
  gen.add_id(static_cast<zelgpu::EventId>(14));
  gen.add_gpu(GPUId(0));
  EXPECT_EQ(host.EventGen(gen).apistatus(), types::API_STATUS_INVALID_ARG);
  // The request has no filter at all, and that is refused. A filter that is present but empty is
  // accepted, which is why other tests call mutable_filter on theirs.
  zelgpu::EventSubscribeRequest sub;
  types::ApiStatus status;
  EXPECT_EQ(host.EventSubscribe(sub, &status), nullptr);
  EXPECT_EQ(status, types::API_STATUS_INVALID_ARG);

  // Repetition does not multiply the work: a watch named many times is read
  // once, and one request cannot flood the event log.
  zelgpu::GPUWatchGetRequest get;
  for (int i = 0; i < 100000; ++i) get.add_id(spec->id());
  EXPECT_EQ(host.WatchGet(get).response_size(), 1);
  // GPU 0 is now listed twice in one spec, which is refused. The id is changed as well, so the
  // refusal cannot be mistaken for an existing watch.
  spec->add_gpu(GPUId(0));
  spec->set_id(std::string(16, 'x'));
  EXPECT_EQ(host.WatchCreate(watch).apistatus(), types::API_STATUS_INVALID_ARG);
  zelgpu::EventGenRequest flood;
  // 2000 event ids without a GPU are refused because no GPU is named. With eight GPUs they would
  // make 2000 x 8 = 16000 events, and that is refused for its size.
  for (int i = 0; i < 2000; ++i) flood.add_id(zelgpu::EVENT_ID_GPU_PRE_RESET);
  EXPECT_EQ(host.EventGen(flood).apistatus(), types::API_STATUS_INVALID_ARG);  // no GPU
  for (int i = 0; i < 8; ++i) flood.add_gpu(GPUId(i));
  EXPECT_EQ(host.EventGen(flood).apistatus(), types::API_STATUS_INVALID_ARG);
  zelgpu::EventRequest all;
  // Four events are in the log of a new host, so the count shows that none of the refused
  // generations added one.
  EXPECT_EQ(host.EventGet(all).event_size(), 4);

  zelgpu::TraceRequest trace;
  trace.mutable_spec()->set_tracelevel(static_cast<zelgpu::TraceLevel>(6));
  EXPECT_EQ(host.TraceUpdate(trace).apistatus(), types::API_STATUS_INVALID_ARG);
  // The level is still the one the host started with, so the refused update did not get through.
  EXPECT_EQ(host.TraceGet().tracelevel(), zelgpu::TRACE_LEVEL_INFO);
}

// Every statistic of a GPU set: scalars to 1, one element in each list.
zelgpu::GPU FullStats() {
  // Walks the descriptor instead of naming fields, so a field added to the statistics is covered
  // without a change here. A field of a type not handled below fails the test instead of being
  // skipped.
  zelgpu::GPU gpu;
  zelgpu::GPUStats* stats = gpu.mutable_stats();
  const google::protobuf::Reflection* r = stats->GetReflection();
  const google::protobuf::Descriptor* d = stats->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const google::protobuf::FieldDescriptor* f = d->field(i);
    using F = google::protobuf::FieldDescriptor;
    if (f->is_repeated()) {
      // AddMessage works for repeated message fields only; a repeated scalar would need a branch
      // of its own.
      r->AddMessage(stats, f);
    } else if (f->cpp_type() == F::CPPTYPE_MESSAGE) {
      // Asking for the mutable message is enough to make the field present; its contents stay
      // empty.
      r->MutableMessage(stats, f);
    } else if (f->cpp_type() == F::CPPTYPE_UINT64) {
      // The value must differ from zero, because a scalar without explicit presence counts as not
      // set when it is zero.
      r->SetUInt64(stats, f, 1);
    } else if (f->cpp_type() == F::CPPTYPE_DOUBLE) {
      r->SetDouble(stats, f, 1);
    } else {
      ADD_FAILURE() << "no value for " << f->name();
    }
  }
  return gpu;
}

// The numbers of the statistics fields that `gpu` lacks.
std::set<int> Missing(const zelgpu::GPU& gpu) {
  const zelgpu::GPUStats& stats = gpu.stats();
  const google::protobuf::Reflection* r = stats.GetReflection();
  const google::protobuf::Descriptor* d = stats.GetDescriptor();
  std::set<int> out;
  for (int i = 0; i < d->field_count(); ++i) {
    const google::protobuf::FieldDescriptor* f = d->field(i);
    // Presence can be asked only of singular fields, so repeated ones are judged by their size: an
    // empty list counts as lacking.
    if (f->is_repeated() ? r->FieldSize(stats, f) == 0 : !r->HasField(stats, f)) {
      out.insert(f->number());
    }
  }
  return out;
}

// Expands ranges that include both ends: {{48, 61}, {67, 67}} gives the 14 numbers from 48 to 61
// and then 67, 15 in all.
std::set<int> Numbers(std::initializer_list<std::pair<int, int>> ranges) {
  std::set<int> out;
  for (auto [from, to] : ranges) {
    for (int n = from; n <= to; ++n) out.insert(n);
  }
  return out;
}

// Each statistics flag of the GPU get filter leaves out exactly its group.
TEST(SimHostAnswers, TheGetFilterLeavesOutExactlyItsStatistics) {
  using Filter = zelgpu::GPUGetFilter;
  struct Case {
    const char* name;
    // The setter of the one flag under test; the other flags of the filter stay off.
    void (Filter::*set)(bool);
    std::set<int> left_out;
  };
  const Case cases[] = {
      // Totals, correctable and uncorrectable of every block (the link
      // block's included), and the deferred counts.
      {"SkipECCStats", &Filter::set_skipeccstats, Numbers({{8, 47}, {69, 88}})},
      // The link traffic counters and per-link data, not the link block's errors.
      {"SkipZLKStats", &Filter::set_skipzlkstats, Numbers({{48, 61}, {67, 67}})},
      {"SkipVRAMUsageStats", &Filter::set_skipvramusagestats, {63}},
      {"SkipViolationStats", &Filter::set_skipviolationstats, {68}},
      {"SkipPCIeStats", &Filter::set_skippciestats, {6}},
      {"SkipActivityStats", &Filter::set_skipactivitystats, {4, 65, 66}},
  };
  // Checked first because a field that FullStats failed to set would look as if the filter had
  // removed it.
  ASSERT_TRUE(Missing(FullStats()).empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Filter filter;
    (filter.*c.set)(true);
    // ApplyGetFilter edits the message in place, so each case needs a full one of its own.
    zelgpu::GPU gpu = FullStats();
    sim::ApplyGetFilter(filter, &gpu);
    // The sets must be equal, so both a field kept by mistake and a field removed by mistake fail
    // the case.
    EXPECT_EQ(Missing(gpu), c.left_out);
  }
}

// Each partition type lists its partition GPUs, the physical GPU first, in
// the partition reply and in the GPU's status alike, however it was set.
TEST(SimHostPartitions, FollowThePartitionType) {
  using T = zelgpu::GPUComputePartitionType;
  struct Case {
    T type;
    int partitions;
  };
  const Case cases[] = {{zelgpu::GPU_COMPUTE_PARTITION_TYPE_SPX, 1},
                        {zelgpu::GPU_COMPUTE_PARTITION_TYPE_DPX, 2},
                        {zelgpu::GPU_COMPUTE_PARTITION_TYPE_TPX, 3},
                        {zelgpu::GPU_COMPUTE_PARTITION_TYPE_QPX, 4},
                        {zelgpu::GPU_COMPUTE_PARTITION_TYPE_CPX, 8}};
  // Two ways to reach the same state: the partition request and a general spec update. An ASSERT
  // inside these lambdas leaves only the lambda, so the test body goes on and its own checks fail
  // as well.
  const std::function<void(Host*, T)> setters[] = {
      [](Host* host, T type) {
        zelgpu::GPUComputePartitionSetRequest r;
        r.add_id(GPUId(2));
        r.set_partitiontype(type);
        ASSERT_EQ(host->ComputePartitionSet(r).apistatus(), types::API_STATUS_OK);
      },
      [](Host* host, T type) {
        ASSERT_EQ(host->GPUUpdate(UpdateOf(*host, 2, [&](zelgpu::GPUSpec* s) {
                                    s->set_computepartitiontype(type);
                                  })).apistatus(),
                  types::API_STATUS_OK);
      }};
  for (const Case& c : cases) {
    for (size_t how = 0; how < std::size(setters); ++how) {
      SCOPED_TRACE(zelgpu::GPUComputePartitionType_Name(c.type) + (how ? " by update" : " by set"));
      Host host(8);
      // Going through QPX first makes the SPX case a real change. The host has to shrink from four
      // partitions to one, and the case cannot pass just because a new GPU already has one.
      setters[how](&host, zelgpu::GPU_COMPUTE_PARTITION_TYPE_QPX);
      setters[how](&host, c.type);
      zelgpu::GPUComputePartitionGetRequest get;
      get.add_id(GPUId(2));
      const zelgpu::GPUComputePartition p = host.ComputePartitionGet(get).response(0);
      EXPECT_EQ(p.partitiontype(), c.type);
      ASSERT_EQ(p.gpupartition_size(), c.partitions);
      EXPECT_EQ(p.gpupartition(0), GPUId(2));
      // A set drops duplicates, so equal sizes mean that the ids differ from one another: CPX
      // needs eight distinct ones.
      const std::set<std::string> distinct(p.gpupartition().begin(), p.gpupartition().end());
      EXPECT_EQ(distinct.size(), static_cast<size_t>(c.partitions));
      zelgpu::GPUGetRequest gpu;
      gpu.add_id(GPUId(2));
      const zelgpu::GPUStatus status = host.GPUGet(gpu).response(0).status();
      // Comparing vectors checks the order as well as the ids, so the status must list the
      // partitions just as the partition reply does.
      EXPECT_EQ(std::vector<std::string>(status.gpupartition().begin(), status.gpupartition().end()),
                std::vector<std::string>(p.gpupartition().begin(), p.gpupartition().end()));
      // The other GPUs keep one partition, and a reset returns to it.
      get.set_id(0, GPUId(1));
      EXPECT_EQ(host.ComputePartitionGet(get).response(0).gpupartition_size(), 1);
      zelgpu::GPUResetRequest reset;
      reset.add_id(GPUId(2));
      // Only this flag is set, so the return to one partition comes from it and from no other kind
      // of reset.
      reset.set_resetcomputepartition(true);
      ASSERT_EQ(host.GPUReset(reset).apistatus(), types::API_STATUS_OK);
      get.set_id(0, GPUId(2));
      EXPECT_EQ(host.ComputePartitionGet(get).response(0).gpupartition_size(), 1);
    }
  }
}

// Builds a create request for GPUs 0 to gpus - 1 with the lowest valid attribute ids.
zelgpu::GPUWatchRequest WatchOf(const std::string& id, int gpus, int attributes) {
  zelgpu::GPUWatchRequest req;
  zelgpu::GPUWatchSpec* spec = req.add_spec();
  spec->set_id(id);
  for (int g = 0; g < gpus; ++g) spec->add_gpu(GPUId(g));
  // Counts upwards and skips numbers the enumeration does not name, so gaps do not shorten the
  // list. The loop ends only when the count is reached, so attributes must not exceed the number
  // of positive values named there.
  for (int a = 1; spec->attribute_size() < attributes; ++a) {
    if (zelgpu::GPUWatchAttrId_IsValid(a)) spec->add_attribute(static_cast<zelgpu::GPUWatchAttrId>(a));
  }
  return req;
}

// The watch must exist, because the first response is read without a check.
uint32_t Subscribers(const Host& host, const std::string& id) {
  zelgpu::GPUWatchGetRequest get;
  get.add_id(id);
  return host.WatchGet(get).response(0).status().numsubscribers();
}

// Creates watch `id` of the first `gpus` GPUs and `attributes` attributes;
// the request that subscribes to it.
zelgpu::GPUWatchSubscribeRequest Watched(Host* host, const std::string& id, int gpus,
                                         int attributes) {
  // A failed create is recorded but does not stop the caller, which still gets the request and
  // will normally fail when it subscribes.
  EXPECT_EQ(host->WatchCreate(WatchOf(id, gpus, attributes)).apistatus(), types::API_STATUS_OK);
  zelgpu::GPUWatchSubscribeRequest sub;
  sub.add_id(id);
  return sub;
}

// A follower follows the watch it subscribed to, not a later watch of the
// same identifier, and counts as a subscriber of that watch alone.
TEST(SimHostWatches, AFollowerBelongsToItsWatch) {
  Host host(8);
  const std::string id(16, 'w');
  const zelgpu::GPUWatchSubscribeRequest sub = Watched(&host, id, 2, 3);
  sim::WatchFollow old;
  ASSERT_EQ(host.WatchSubscribe(sub, &old), types::API_STATUS_OK);
  EXPECT_EQ(Subscribers(host, id), 1u);
  EXPECT_TRUE(host.WatchSample(old, 0));

  zelgpu::GPUWatchDeleteRequest del;
  // The watch is deleted and made again under the same id, with the same GPUs and attributes. Only
  // something other than these in the old follower can tell the two watches apart.
  del.add_id(id);
  ASSERT_EQ(host.WatchDelete(del).apistatus(), types::API_STATUS_OK);
  ASSERT_EQ(host.WatchCreate(WatchOf(id, 2, 3)).apistatus(), types::API_STATUS_OK);
  EXPECT_FALSE(host.WatchSample(old, 0)) << "the old follower follows the new watch";
  // The deadline has already come, yet false means that the watch is gone: for a live watch,
  // WatchWait returns true when its time runs out, as the next test shows.
  EXPECT_FALSE(host.WatchWait(old, Host::Clock::now()));
  EXPECT_EQ(Subscribers(host, id), 0u);

  sim::WatchFollow current;
  ASSERT_EQ(host.WatchSubscribe(sub, &current), types::API_STATUS_OK);
  // The old follower ends after its watch was replaced. This must not lower the count of the new
  // watch, which has one subscriber of its own.
  host.WatchUnsubscribe(old);
  EXPECT_EQ(Subscribers(host, id), 1u) << "the old follower's end counts against the new watch";
  std::shared_ptr<const zelgpu::GPUWatch> sample = host.WatchSample(current, 0);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->status().numsubscribers(), 1u);
  host.WatchUnsubscribe(current);
  EXPECT_EQ(Subscribers(host, id), 0u);
}

// A follower waiting for its next sample wakes when its last watch is
// deleted, not when its wait ends.
TEST(SimHostWatches, DeletionWakesItsFollowersAtOnce) {
  Host host(8);
  const std::string id(16, 'w');
  ASSERT_EQ(host.WatchCreate(WatchOf(id, 1, 1)).apistatus(), types::API_STATUS_OK);
  zelgpu::GPUWatchSubscribeRequest sub;
  sub.add_id(id);
  sim::WatchFollow follow;
  ASSERT_EQ(host.WatchSubscribe(sub, &follow), types::API_STATUS_OK);
  // While the watch exists, a wait that runs its full 10 milliseconds returns true.
  EXPECT_TRUE(host.WatchWait(follow, Host::Clock::now() + std::chrono::milliseconds(10)));

  const auto start = Host::Clock::now();
  bool alive = true;
  // The thread may start waiting before or after the deletion below; in both orders it must return
  // false without using up its 60 seconds. It writes alive, which may be read only after the join.
  std::thread waiter([&] { alive = host.WatchWait(follow, start + std::chrono::seconds(60)); });
  zelgpu::GPUWatchDeleteRequest del;
  del.add_id(id);
  ASSERT_EQ(host.WatchDelete(del).apistatus(), types::API_STATUS_OK);
  waiter.join();
  EXPECT_FALSE(alive);
  // Half the length of the wait: generous for a slow machine, yet too short for a wait that ran to
  // its deadline.
  EXPECT_LT(Host::Clock::now() - start, std::chrono::seconds(30));
}

// Watches together name at most kMaxWatchedPairs (GPU, attribute) pairs;
// deleting a watch makes room again.
TEST(SimHostWatches, WatchedPairsAreBounded) {
  Host host(256);
  zelgpu::GPUWatchGetRequest all;
  size_t pairs = 0;
  const zelgpu::GPUWatchGetResponse boot = host.WatchGet(all);
  // Watches that a new host already has count towards the limit, so their pairs are added up
  // first. Each watch costs GPUs times attributes: two GPUs with three attributes are six pairs.
  for (const zelgpu::GPUWatch& w : boot.response()) {
    pairs += static_cast<size_t>(w.spec().gpu_size() * w.spec().attribute_size());
  }
  const int per_watch = 256 * 64;
  int made = 0;
  // Adds watches of 256 x 64 = 16384 pairs until one more would go over the limit. The ids count
  // up from 100, which keeps them apart from the ids from 200 on used below.
  for (; pairs + per_watch <= Host::kMaxWatchedPairs; ++made, pairs += per_watch) {
    ASSERT_EQ(host.WatchCreate(WatchOf(sim::WatchId(100 + made), 256, 64)).apistatus(),
              types::API_STATUS_OK);
  }
  EXPECT_EQ(host.WatchCreate(WatchOf(sim::WatchId(200), 256, 64)).apistatus(),
            types::API_STATUS_OUT_OF_MEM);
  // What still fits is taken, to the last pair.
  zelgpu::GPUWatchRequest rest;
  // Fills the remaining room with watches of one GPU and at most 100 attributes. With 250 pairs
  // left, for example, that would be three watches of 100, 100 and 50.
  for (size_t left = Host::kMaxWatchedPairs - pairs, j = 0; left > 0; ++j) {
    const size_t n = std::min<size_t>(left, 100);
    std::string id(16, 'r');
    // The first two bytes carry the counter, so each of these watches gets an id of its own.
    id[0] = static_cast<char>(j >> 8);
    id[1] = static_cast<char>(j);
    *rest.add_spec() = WatchOf(id, 1, static_cast<int>(n)).spec(0);
    left -= n;
  }
  ASSERT_EQ(host.WatchCreate(rest).apistatus(), types::API_STATUS_OK);
  // The limit is now reached exactly, so even a single pair is too much.
  EXPECT_EQ(host.WatchCreate(WatchOf(sim::WatchId(201), 1, 1)).apistatus(),
            types::API_STATUS_OUT_OF_MEM);
  const int watches = host.WatchGet(all).response_size();

  zelgpu::GPUWatchDeleteRequest del;
  // The id is given twice, and the deletion still succeeds. It frees 16384 pairs.
  del.add_id(sim::WatchId(100));
  del.add_id(sim::WatchId(100));
  ASSERT_EQ(host.WatchDelete(del).apistatus(), types::API_STATUS_OK);
  // A request that does not fit as a whole creates nothing.
  zelgpu::GPUWatchRequest two = WatchOf(sim::WatchId(202), 1, 1);
  *two.add_spec() = WatchOf(sim::WatchId(203), 256, 65).spec(0);
  // The first watch alone would fit with its single pair, but the second needs 256 x 65 = 16640,
  // more than the 16384 just freed. Both must be refused together.
  EXPECT_EQ(host.WatchCreate(two).apistatus(), types::API_STATUS_OUT_OF_MEM);
  EXPECT_EQ(host.WatchGet(all).response_size(), watches - 1);

  // Needs precisely the room that the deletion freed. A single pair left behind by the refused
  // request would make this fail too.
  EXPECT_EQ(host.WatchCreate(WatchOf(sim::WatchId(200), 256, 64)).apistatus(),
            types::API_STATUS_OK);
  EXPECT_EQ(host.WatchCreate(WatchOf(sim::WatchId(204), 256, 64)).apistatus(),
            types::API_STATUS_OUT_OF_MEM);
}

// A subscriber that lets more than kMaxQueued events wait has fallen behind:
// it holds no events and the host sends it no more.
TEST(SimHostEvents, ASubscriberThatFallsBehindIsDropped) {
  Host host(8);
  zelgpu::EventSubscribeRequest sub;
  // Creates a filter with nothing in it, which lets the generated events through; a request
  // without a filter is refused.
  sub.mutable_filter();
  types::ApiStatus status;
  std::shared_ptr<sim::EventQueue> slow = host.EventSubscribe(sub, &status);
  std::shared_ptr<sim::EventQueue> fast = host.EventSubscribe(sub, &status);
  ASSERT_TRUE(slow && fast);

  zelgpu::EventGenRequest gen;
  gen.add_gpu(GPUId(0));
  gen.add_id(zelgpu::EVENT_ID_GPU_PRE_RESET);
  // The fast subscriber takes each event at once, while the slow one ends up with exactly
  // kMaxQueued waiting. That is still allowed, so FellBehind must be false after the loop.
  for (size_t i = 0; i < sim::EventQueue::kMaxQueued; ++i) {
    ASSERT_EQ(host.EventGen(gen).apistatus(), types::API_STATUS_OK);
    ASSERT_TRUE(fast->Pop(std::chrono::milliseconds(0)));
  }
  EXPECT_FALSE(slow->FellBehind());
  // This event is one more than the slow queue may hold. It marks the subscriber as fallen behind
  // and empties its queue, so the Pop below finds nothing.
  ASSERT_EQ(host.EventGen(gen).apistatus(), types::API_STATUS_OK);
  EXPECT_TRUE(slow->FellBehind());
  EXPECT_FALSE(slow->Pop(std::chrono::milliseconds(0))) << "its queue is emptied";
  EXPECT_TRUE(fast->Pop(std::chrono::milliseconds(0)));
  EXPECT_FALSE(fast->FellBehind());

  // It stays empty; the others still receive.
  ASSERT_EQ(host.EventGen(gen).apistatus(), types::API_STATUS_OK);
  EXPECT_FALSE(slow->Pop(std::chrono::milliseconds(0)));
  EXPECT_TRUE(fast->Pop(std::chrono::milliseconds(0)));
  // Four events of a new host, kMaxQueued from the loop and two generated after it, capped at
  // kMaxEvents because the log does not grow beyond that.
  EXPECT_EQ(host.EventGet({}).event_size(),
            std::min<int>(4 + static_cast<int>(sim::EventQueue::kMaxQueued) + 2, sim::kMaxEvents))
      << "the log keeps its latest events";
}

}  // namespace

namespace {

// Makes a request for ids x gpus events. Repeating an event id does multiply the events, unlike
// naming a GPU twice, which counts once.
zelgpu::EventGenRequest GenOf(int ids, int gpus) {
  zelgpu::EventGenRequest gen;
  for (int i = 0; i < ids; ++i) gen.add_id(zelgpu::EVENT_ID_GPU_PRE_RESET);
  for (int g = 0; g < gpus; ++g) gen.add_gpu(GPUId(g));
  return gen;
}

// The most that one EventGen may generate reaches a subscriber whole.
TEST(SimHostEvents, AnAcceptedGenerationFitsEveryQueue) {
  Host host(8);
  zelgpu::EventSubscribeRequest sub;
  sub.mutable_filter();
  types::ApiStatus status;
  std::shared_ptr<sim::EventQueue> q = host.EventSubscribe(sub, &status);
  ASSERT_TRUE(q);
  // kMaxEvents / 8 ids for eight GPUs make exactly kMaxEvents, the largest accepted size. This
  // holds because kMaxEvents is a multiple of 8, as the final comparison requires.
  ASSERT_EQ(host.EventGen(GenOf(sim::kMaxEvents / 8, 8)).apistatus(), types::API_STATUS_OK);
  // One more id means eight more events. The refusal must also leave the queue alone, or the count
  // below would be too high.
  EXPECT_EQ(host.EventGen(GenOf(sim::kMaxEvents / 8 + 1, 8)).apistatus(),
            types::API_STATUS_INVALID_ARG);
  size_t got = 0;
  while (q->Pop(std::chrono::milliseconds(0))) ++got;
  // The whole generation arrives while nobody pops, so a queue must have room for kMaxEvents
  // events without falling behind.
  EXPECT_FALSE(q->FellBehind());
  EXPECT_EQ(got, sim::kMaxEvents);
}

// Watch and event followers together are bounded; a follower that ends
// makes room at once, and an ended subscription receives nothing more.
TEST(SimHostFollowers, AreBoundedAndFreedWhenTheyEnd) {
  Host host(8);
  zelgpu::EventSubscribeRequest events;
  events.mutable_filter();
  const zelgpu::GPUWatchSubscribeRequest watch = Watched(&host, std::string(16, 'w'), 2, 3);
  std::vector<std::shared_ptr<sim::EventQueue>> queues;
  std::vector<sim::WatchFollow> follows;
  types::ApiStatus status;
  for (size_t i = 0; i < Host::kMaxFollowers; ++i) {
    // The two kinds take turns, watch followers on even numbers and event followers on odd ones.
    // Neither kind reaches the limit alone, so the refusals below prove that they share it.
    if (i % 2) {
      queues.push_back(host.EventSubscribe(events, &status));
      ASSERT_TRUE(queues.back()) << i;
    } else {
      ASSERT_EQ(host.WatchSubscribe(watch, &follows.emplace_back()), types::API_STATUS_OK) << i;
    }
  }
  sim::WatchFollow more;
  EXPECT_EQ(host.WatchSubscribe(watch, &more), types::API_STATUS_OUT_OF_MEM);
  EXPECT_FALSE(host.EventSubscribe(events, &status));
  EXPECT_EQ(status, types::API_STATUS_OUT_OF_MEM);

  // An event follower ends while its handler still holds the queue.
  host.EventUnsubscribe(*queues.back());
  ASSERT_EQ(host.EventGen(GenOf(1, 1)).apistatus(), types::API_STATUS_OK);
  EXPECT_FALSE(queues.back()->Pop(std::chrono::milliseconds(0))) << "an ended subscription";
  // Another event follower receives the same event, so the empty queue above is due to the ended
  // subscription.
  EXPECT_TRUE(queues.front()->Pop(std::chrono::milliseconds(0)));
  std::shared_ptr<sim::EventQueue> next = host.EventSubscribe(events, &status);
  // The freed place is taken by one new follower, after which the host is full again.
  EXPECT_TRUE(next);
  EXPECT_FALSE(host.EventSubscribe(events, &status));

  host.WatchUnsubscribe(follows.back());
  // A place freed by a watch follower works the same way: one subscription fits and the next is
  // refused.
  EXPECT_EQ(host.WatchSubscribe(watch, &more), types::API_STATUS_OK);
  EXPECT_EQ(host.WatchSubscribe(watch, &more), types::API_STATUS_OUT_OF_MEM);
}

// Followers of one watch share each sample instead of building their own.
TEST(SimHostWatches, FollowersOfAWatchShareItsSample) {
  Host host(8);
  const zelgpu::GPUWatchSubscribeRequest sub = Watched(&host, std::string(16, 'w'), 2, 3);
  sim::WatchFollow a, b;
  ASSERT_EQ(host.WatchSubscribe(sub, &a), types::API_STATUS_OK);
  ASSERT_EQ(host.WatchSubscribe(sub, &b), types::API_STATUS_OK);
  // Both samples taken within one tick of the host's clock.
  std::shared_ptr<const zelgpu::GPUWatch> first, second;
  // The clock may move between the two samples, so the pair is taken again, at most three times,
  // until the tick is the same before and after. Samples from different ticks need not be shared.
  for (int tries = 0; tries < 3; ++tries) {
    const int64_t tick = host.Tick();
    first = host.WatchSample(a, 0);
    second = host.WatchSample(b, 0);
    if (host.Tick() == tick) break;
  }
  ASSERT_TRUE(first && second);
  // Compares addresses, not contents: two equal samples built separately would fail here.
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first->status().numsubscribers(), 2u);
}

}  // namespace
