// The simulated host refuses bad requests with the status and error code a
// real agent gives, and changes nothing when it refuses.
#include "agent/host.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using sim::GPUId;
using sim::Host;

struct Outcome {
  int status, code;
};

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
      {"compute partition 9",
       [](S* s) { s->set_computepartitiontype(static_cast<zelgpu::GPUComputePartitionType>(9)); },
       {types::API_STATUS_INVALID_ARG, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host(8);
    const zelgpu::GPUGetResponse before = host.GPUGet({});
    zelgpu::GPUUpdateRequest req = UpdateOf(host, 3, c.change);
    // A valid change to another GPU in the same request is not applied either.
    *req.add_spec() = UpdateOf(host, 1, [](S* s) { s->set_fanspeed(100); }).spec(0);
    std::swap(*req.mutable_spec(0), *req.mutable_spec(1));
    const zelgpu::GPUUpdateResponse reply = host.GPUUpdate(req);
    EXPECT_EQ(reply.apistatus(), c.want.status);
    EXPECT_EQ(reply.errorcode(), c.want.code);
    EXPECT_EQ(host.GPUGet({}).SerializeAsString(), before.SerializeAsString());
  }
}

TEST(SimHostAnswers, SelectorsRefuseMalformedAndUnknownIds) {
  Host host(8);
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
         r.add_id(zelgpu::EVENT_ID_GPU_PRE_RESET);
         r.add_gpu(id);
         return static_cast<int>(host.EventGen(r).apistatus());
       }},
      {"GPUWatchGet",
       [&](const std::string& id) {
         zelgpu::GPUWatchGetRequest r;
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
  spec->set_attribute(0, zelgpu::GPU_WATCH_ATTR_ID_GPU_TEMP);
  EXPECT_EQ(host.WatchCreate(watch).apistatus(), types::API_STATUS_OK);
  EXPECT_EQ(host.WatchCreate(watch).apistatus(), types::API_STATUS_EXISTS_ALREADY);

  zelgpu::EventGenRequest gen;
  gen.add_id(static_cast<zelgpu::EventId>(14));
  gen.add_gpu(GPUId(0));
  EXPECT_EQ(host.EventGen(gen).apistatus(), types::API_STATUS_INVALID_ARG);
  zelgpu::EventSubscribeRequest sub;
  types::ApiStatus status;
  EXPECT_EQ(host.EventSubscribe(sub, &status), nullptr);
  EXPECT_EQ(status, types::API_STATUS_INVALID_ARG);

  // Repetition does not multiply the work: a watch named many times is read
  // once, and one request cannot flood the event log.
  zelgpu::GPUWatchGetRequest get;
  for (int i = 0; i < 100000; ++i) get.add_id(spec->id());
  EXPECT_EQ(host.WatchGet(get).response_size(), 1);
  spec->add_gpu(GPUId(0));
  spec->set_id(std::string(16, 'x'));
  EXPECT_EQ(host.WatchCreate(watch).apistatus(), types::API_STATUS_INVALID_ARG);
  zelgpu::EventGenRequest flood;
  for (int i = 0; i < 2000; ++i) flood.add_id(zelgpu::EVENT_ID_GPU_PRE_RESET);
  EXPECT_EQ(host.EventGen(flood).apistatus(), types::API_STATUS_INVALID_ARG);  // no GPU
  for (int i = 0; i < 8; ++i) flood.add_gpu(GPUId(i));
  EXPECT_EQ(host.EventGen(flood).apistatus(), types::API_STATUS_INVALID_ARG);
  zelgpu::EventRequest all;
  EXPECT_EQ(host.EventGet(all).event_size(), 4);

  zelgpu::TraceRequest trace;
  trace.mutable_spec()->set_tracelevel(static_cast<zelgpu::TraceLevel>(6));
  EXPECT_EQ(host.TraceUpdate(trace).apistatus(), types::API_STATUS_INVALID_ARG);
  EXPECT_EQ(host.TraceGet().tracelevel(), zelgpu::TRACE_LEVEL_INFO);
}

}  // namespace
