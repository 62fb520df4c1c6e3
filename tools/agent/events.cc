// Recorded events: query by filter, generation, and delivery to subscribers.
#include <algorithm>
#include <set>

#include "agent/host.h"

namespace sim {

namespace {

using types::API_STATUS_INVALID_ARG;
using types::API_STATUS_OK;

// EventId_IsValid accepts every number the enum defines, EVENT_ID_NONE among them, so that one is
// ruled out by name.
bool ValidEventId(int id) { return id != zelgpu::EVENT_ID_NONE && zelgpu::EventId_IsValid(id); }

// A filter the agent can serve: known event ids, a known severity and
// category, and 16-byte GPU identifiers.
bool ValidFilter(const zelgpu::EventFilter& f) {
  for (int id : f.events().id()) {
    if (!ValidEventId(id)) return false;
  }
  // An absent matchattrs reads as the default message, whose enum values are defined ones, so a
  // filter without attributes passes.
  if (!zelgpu::EventSeverity_IsValid(f.matchattrs().severity()) ||
      !zelgpu::EventCategory_IsValid(f.matchattrs().category())) {
    return false;
  }
  for (const std::string& gpu : f.gpu()) {
    if (gpu.size() != 16) return false;
  }
  return true;
}

// The filter with each event id and GPU once (`gpus` are its GPUs' indexes),
// so that matching costs no more than the host has events and GPUs.
zelgpu::EventFilter Compact(const zelgpu::EventFilter& f, const std::vector<int>& gpus,
                            const std::vector<zelgpu::GPU>& all) {
  zelgpu::EventFilter out = f;
  if (f.has_events()) {
    std::set<int> ids(f.events().id().begin(), f.events().id().end());
    out.mutable_events()->clear_id();
    for (int id : ids) out.mutable_events()->add_id(static_cast<zelgpu::EventId>(id));
  }
  out.clear_gpu();
  // For an empty list `gpus` names every GPU; the list then stays empty, which Matches reads as
  // any GPU.
  if (!f.gpu().empty()) {
    for (int g : gpus) out.add_gpu(all[g].spec().id());
  }
  return out;
}

// The id must have passed ValidEventId: FindValueByNumber returns null for an undefined number,
// and the result is dereferenced at once. Category, severity and description come from the options
// attached to the enum value.
zelgpu::Event MakeEvent(zelgpu::EventId id, const std::string& gpu) {
  const google::protobuf::EnumValueOptions& meta =
      zelgpu::EventId_descriptor()->FindValueByNumber(id)->options();
  zelgpu::Event e;
  e.set_id(id);
  e.set_category(meta.GetExtension(zelgpu::Category));
  e.set_severity(meta.GetExtension(zelgpu::Severity));
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Whole seconds first, then the rest as nanoseconds: 12.25 s since the epoch gives 12 and
  // 250000000.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now);
  e.mutable_time()->set_seconds(secs.count());
  e.mutable_time()->set_nanos(static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs).count()));
  e.set_gpu(gpu);
  e.set_description(meta.GetExtension(zelgpu::Description));
  return e;
}

}  // namespace

// EventGen calls this with the host's mutex held, so the lock order is host, then queue, and
// nothing here may call back into the host.
void EventQueue::Push(Item e) {
  {
    std::lock_guard lock(mu_);
    if (behind_) return;
    // With 10000 events waiting, the next one is not queued but marks the queue as behind for
    // good. Swapping with an empty deque also gives back the storage, which clear() need not do.
    if (queue_.size() == kMaxQueued) {
      behind_ = true;
      std::deque<Item>().swap(queue_);
    } else {
      queue_.push_back(std::move(e));
    }
  }
  // This also wakes a waiting Pop when the queue falls behind, so that it returns nullptr without
  // sitting out its timeout.
  cv_.notify_one();
}

bool EventQueue::FellBehind() const {
  std::lock_guard lock(mu_);
  return behind_;
}

EventQueue::Item EventQueue::Pop(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // A null result has two causes, a timeout or a queue that fell behind; FellBehind tells them
  // apart.
  if (!cv_.wait_for(lock, timeout, [&] { return !queue_.empty() || behind_; }) || behind_) {
    return nullptr;
  }
  Item e = std::move(queue_.front());
  queue_.pop_front();
  return e;
}

// Events: the listed ids (an empty list: any). Match attributes: at least the
// given severity, and the given category unless it is NONE. GPUs: any listed.
bool Host::Matches(const zelgpu::EventFilter& f, const zelgpu::Event& e) {
  if (f.has_events() && !f.events().id().empty()) {
    const auto& ids = f.events().id();
    if (std::find(ids.begin(), ids.end(), e.id()) == ids.end()) return false;
  }
  if (f.has_matchattrs()) {
    // The comparison is numeric, so the enum's values must rise with severity.
    if (e.severity() < f.matchattrs().severity()) return false;
    if (f.matchattrs().category() != zelgpu::EVENT_CATEGORY_NONE &&
        e.category() != f.matchattrs().category()) {
      return false;
    }
  }
  if (!f.gpu().empty() && std::find(f.gpu().begin(), f.gpu().end(), e.gpu()) == f.gpu().end()) {
    return false;
  }
  return true;
}

zelgpu::EventResponse Host::EventGet(const zelgpu::EventRequest& req) const {
  zelgpu::EventResponse reply;
  std::lock_guard lock(mu_);
  std::vector<int> gpus;
  types::ApiStatus s =
      ValidFilter(req.filter()) ? SelectGPUs(req.filter().gpu(), &gpus) : API_STATUS_INVALID_ARG;
  if (s != API_STATUS_OK) {
    reply.set_apistatus(s);
    return reply;
  }
  const zelgpu::EventFilter filter = Compact(req.filter(), gpus, gpus_);
  for (const zelgpu::Event& e : events_) {
    if (Matches(filter, e)) *reply.add_event() = e;
  }
  return reply;
}

zelgpu::EventGenResponse Host::EventGen(const zelgpu::EventGenRequest& req) {
  zelgpu::EventGenResponse reply;
  std::lock_guard lock(mu_);
  std::vector<int> gpus;
  types::ApiStatus s =
      req.id().empty() || req.gpu().empty() ? API_STATUS_INVALID_ARG : SelectGPUs(req.gpu(), &gpus);
  for (int id : req.id()) {
    if (s == API_STATUS_OK && !ValidEventId(id)) s = API_STATUS_INVALID_ARG;
  }
  // One request makes at most as many events as the log keeps.
  if (static_cast<size_t>(req.id_size()) * gpus.size() > kMaxEvents) s = API_STATUS_INVALID_ARG;
  if (s != API_STATUS_OK) {
    reply.set_apistatus(s);
    return reply;
  }
  // Queues that have already ended go first, so the loops below match no events against them.
  DropEndedSubscribers();
  for (int id : req.id()) {
    for (int g : gpus) {
      auto e = std::make_shared<const zelgpu::Event>(
          MakeEvent(static_cast<zelgpu::EventId>(id), gpus_[g].spec().id()));
      for (const std::weak_ptr<EventQueue>& weak : subscribers_) {
        // The host holds only weak references: a queue may vanish between two events, and the
        // locked pointer keeps it alive through Push.
        std::shared_ptr<EventQueue> q = weak.lock();
        if (q && Matches(q->filter(), *e)) q->Push(e);
      }
      events_.push_back(*e);
    }
  }
  // A log of 10000 plus 6 new events makes 10006, and the 6 oldest are erased. Trimming once per
  // request shifts the vector once, not once per event.
  if (events_.size() > kMaxEvents) {
    events_.erase(events_.begin(), events_.end() - static_cast<long>(kMaxEvents));
  }
  return reply;
}

std::shared_ptr<EventQueue> Host::EventSubscribe(const zelgpu::EventSubscribeRequest& req,
                                                 types::ApiStatus* status) {
  std::lock_guard lock(mu_);
  std::vector<int> gpus;
  *status = !req.has_filter() || !ValidFilter(req.filter()) ? API_STATUS_INVALID_ARG
                                                            : SelectGPUs(req.filter().gpu(), &gpus);
  if (*status != API_STATUS_OK) return nullptr;
  DropEndedSubscribers();
  // Ended subscribers were dropped just above, so their places are free again when the limit is
  // tested.
  if (FollowersFull()) {
    *status = types::API_STATUS_OUT_OF_MEM;
    return nullptr;
  }
  auto q = std::make_shared<EventQueue>(Compact(req.filter(), gpus, gpus_));
  // Only a weak reference is kept: the caller owns the queue, and letting it go ends the
  // subscription.
  subscribers_.push_back(q);
  return q;
}

void Host::EventUnsubscribe(const EventQueue& queue) {
  std::lock_guard lock(mu_);
  std::erase_if(subscribers_, [&](const std::weak_ptr<EventQueue>& weak) {
    std::shared_ptr<EventQueue> q = weak.lock();
    return !q || q.get() == &queue;
  });
}

// Subscribers that are gone or fell behind take no more events.
void Host::DropEndedSubscribers() {
  std::erase_if(subscribers_, [](const std::weak_ptr<EventQueue>& weak) {
    std::shared_ptr<EventQueue> q = weak.lock();
    return !q || q->FellBehind();
  });
}

bool Host::FollowersFull() const {
  // With 200 event and 55 watch followers the sum is 255 and one more fits; at 256 the next is
  // refused. The caller holds mu_.
  return subscribers_.size() + watch_followers_ >= kMaxFollowers;
}

}  // namespace sim
