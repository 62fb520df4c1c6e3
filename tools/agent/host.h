// The state of a simulated GPU host as an agent keeps it: GPUs with their
// settings, partitions, CPER records and bad pages, watches, recorded
// events, trace settings. Every request is answered as a real agent would:
// selectors are honoured, changes persist for the life of the object, and a
// bad request gets a non-zero ApiStatus (with an ErrorCode where the reply
// has one). All members are safe to call from several threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "debug.pb.h"
#include "events.pb.h"
#include "gpu.pb.h"
#include "gpu_watch.pb.h"
#include "sim/scenario.h"
#include "topo.pb.h"
#include "types.pb.h"

namespace sim {

// One EventGen generates at most this many events, and the log keeps as many.
inline constexpr size_t kMaxEvents = 10000;

// The events that reach one subscriber, queued until it takes them. Each
// event is shared by every queue that holds it. A subscriber that lets more
// than kMaxQueued events wait has fallen behind: its queue is emptied and
// takes no more. A queue holds all that one request can generate, so a
// subscriber that keeps up is never cut off by one request.
class EventQueue {
 public:
  static constexpr size_t kMaxQueued = kMaxEvents;
  using Item = std::shared_ptr<const zelgpu::Event>;

  explicit EventQueue(zelgpu::EventFilter filter) : filter_(std::move(filter)) {}
  const zelgpu::EventFilter& filter() const { return filter_; }
  void Push(Item e);
  // The next event, or nullptr when `timeout` passes first or the subscriber
  // has fallen behind.
  Item Pop(std::chrono::milliseconds timeout);
  bool FellBehind() const;

 private:
  const zelgpu::EventFilter filter_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> queue_;
  bool behind_ = false;
};

// Leaves out of `gpu` what the filter of a GPU get names.
void ApplyGetFilter(const zelgpu::GPUGetFilter& f, zelgpu::GPU* gpu);

// The watches that one follower subscribed to: each identifier with the
// serial of the watch it named then, so that a watch deleted and created
// again under the same identifier is not followed.
struct WatchFollow {
  std::vector<std::pair<std::string, uint64_t>> watches;
};

class Host {
 public:
  using Clock = std::chrono::steady_clock;
  // Watches together name at most this many (GPU, attribute) pairs: what
  // bounds the size of a watch reply and of each follower's samples.
  static constexpr size_t kMaxWatchedPairs = 262144;
  // Watch and event followers together: each holds a thread and a queue or a
  // sample. One more is refused with API_STATUS_OUT_OF_MEM.
  static constexpr size_t kMaxFollowers = 256;

  explicit Host(int gpus);

  zelgpu::GPUGetResponse GPUGet(const zelgpu::GPUGetRequest& req) const;
  zelgpu::GPUUpdateResponse GPUUpdate(const zelgpu::GPUUpdateRequest& req);
  zelgpu::GPUResetResponse GPUReset(const zelgpu::GPUResetRequest& req);
  zelgpu::GPUComputePartitionSetResponse ComputePartitionSet(
      const zelgpu::GPUComputePartitionSetRequest& req);
  zelgpu::GPUComputePartitionGetResponse ComputePartitionGet(
      const zelgpu::GPUComputePartitionGetRequest& req) const;
  zelgpu::GPUMemoryPartitionSetResponse MemoryPartitionSet(
      const zelgpu::GPUMemoryPartitionSetRequest& req);
  zelgpu::GPUMemoryPartitionGetResponse MemoryPartitionGet(
      const zelgpu::GPUMemoryPartitionGetRequest& req) const;
  zelgpu::GPUCPERGetResponse CPERGet(const zelgpu::GPUCPERGetRequest& req) const;
  // The messages of the bad page stream.
  std::vector<zelgpu::GPUBadPageGetResponse> BadPageGet(
      const zelgpu::GPUBadPageGetRequest& req) const;

  zelgpu::GPUWatchResponse WatchCreate(const zelgpu::GPUWatchRequest& req);
  zelgpu::GPUWatchDeleteResponse WatchDelete(const zelgpu::GPUWatchDeleteRequest& req);
  zelgpu::GPUWatchGetResponse WatchGet(const zelgpu::GPUWatchGetRequest& req) const;
  // Checks a subscription and counts it as a subscriber of its watches.
  // API_STATUS_OK with `*follow` filled, or the status that refuses it. Each
  // subscription accepted ends with one WatchUnsubscribe.
  types::ApiStatus WatchSubscribe(const zelgpu::GPUWatchSubscribeRequest& req,
                                  WatchFollow* follow);
  void WatchUnsubscribe(const WatchFollow& follow);
  // The current values of the k-th followed watch, or nullptr once it was
  // deleted. A sample is built once a second for all followers of a watch
  // and shared by them.
  std::shared_ptr<const zelgpu::GPUWatch> WatchSample(const WatchFollow& follow, size_t k) const;
  // Waits until `until` passes (true) or none of the followed watches exists
  // any more (false, at once when a deletion ends the last of them).
  bool WatchWait(const WatchFollow& follow, Clock::time_point until) const;

  zelgpu::EventResponse EventGet(const zelgpu::EventRequest& req) const;
  zelgpu::EventGenResponse EventGen(const zelgpu::EventGenRequest& req);
  // A queue that receives every later event that matches the request's
  // filter, or the status that refuses the filter or one follower more.
  std::shared_ptr<EventQueue> EventSubscribe(const zelgpu::EventSubscribeRequest& req,
                                             types::ApiStatus* status);
  // Ends a subscription at once: its queue receives no more and no longer
  // counts as a follower.
  void EventUnsubscribe(const EventQueue& queue);

  const zelgpu::DeviceTopologyGetResponse& TopologyGet() const;
  zelgpu::TraceResponse TraceUpdate(const zelgpu::TraceRequest& req);
  zelgpu::TraceGetResponse TraceGet() const;
  zelgpu::VersionGetResponse VersionGet() const;

  // Seconds since the host started: the clock of every changing value.
  int64_t Tick() const;

 private:
  struct Watch {
    zelgpu::GPUWatchSpec spec;
    uint64_t serial = 0;  // unique for the life of the host
    uint32_t subscribers = 0;
    // The latest sample for followers, and the tick it was built at; the
    // values change with the tick only.
    mutable std::shared_ptr<const zelgpu::GPUWatch> sample;
    mutable int64_t sample_tick = -1;
  };

  // The index of the GPU with this identifier, or -1.
  int FindGPU(const std::string& id) const;
  // Resolves a request's GPU list (empty: all GPUs) into indexes, or the
  // status that refuses it.
  types::ApiStatus SelectGPUs(const google::protobuf::RepeatedPtrField<std::string>& ids,
                              std::vector<int>* out) const;
  // The reply of a request that changes the GPUs `ids` names: refused when
  // `valid` is false or the list is empty, else `change` runs on the index of
  // each GPU.
  template <class Reply, class Change>
  Reply ChangeGPUs(const google::protobuf::RepeatedPtrField<std::string>& ids, bool valid,
                   Change change);
  // The reply of a request that reads the GPUs `ids` names (empty: all):
  // `fill` runs on each GPU's index and the reply.
  template <class Reply, class Fill>
  Reply ReadGPUs(const google::protobuf::RepeatedPtrField<std::string>& ids, Fill fill) const;
  // The values of watch `w` at second `tick` of the host's clock.
  void SampleWatch(const Watch& w, int64_t tick, zelgpu::GPUWatch* out) const;
  // The watch a follower follows, or nullptr once it was deleted.
  const Watch* Followed(const std::pair<std::string, uint64_t>& entry) const;
  void AddWatch(zelgpu::GPUWatchSpec spec);
  static bool Matches(const zelgpu::EventFilter& filter, const zelgpu::Event& e);
  // Forgets the subscribers that are gone or fell behind.
  void DropEndedSubscribers();
  // True when one follower more would pass kMaxFollowers.
  bool FollowersFull() const;

  const Clock::time_point start_ = Clock::now();
  const Scenario boot_;  // the defaults a reset returns to

  mutable std::mutex mu_;
  std::vector<zelgpu::GPU> gpus_;
  std::map<std::string, Watch> watches_;  // by identifier, in identifier order
  uint64_t watch_serial_ = 0;             // the serial of the latest watch
  size_t watched_pairs_ = 0;              // (GPU, attribute) pairs of all watches
  mutable std::condition_variable watch_deleted_;
  std::vector<zelgpu::Event> events_;
  std::vector<std::weak_ptr<EventQueue>> subscribers_;
  size_t watch_followers_ = 0;  // accepted watch subscriptions not yet ended
  zelgpu::TraceGetResponse trace_;
};

}  // namespace sim
