// GPU watches: create, delete, get, and the samples that subscribers receive.
#include <set>

#include "agent/host.h"

namespace sim {

namespace {

using types::API_STATUS_OK;

constexpr uint32_t kFastPeriodSecs = 1, kSlowPeriodSecs = 30;

// A value that moves with time: `base` plus a ramp of up to `swing` that
// differs per GPU.
uint64_t Moving(uint64_t base, uint64_t swing, int gpu, int64_t tick) {
  // The modulus is swing + 1 so that base + swing itself is reached. With base 1400, swing 600,
  // GPU 2 and tick 100, (700 + 6) % 601 = 105 gives 1505, and the next tick gives 1512. A negative
  // tick could give a negative remainder and a value below base.
  return base + static_cast<uint64_t>((tick * 7 + gpu * 3) % static_cast<int64_t>(swing + 1));
}

// Fills in the value for the attribute's id, which must be set before the call. Temperatures go to
// floatval, the current clock frequencies to one indexed value per clock, and everything else to
// longval.
void SetValue(const zelgpu::GPU& gpu, int index, int64_t tick, zelgpu::GPUWatchAttr* attr) {
  zelgpu::GPUWatchAttrVal* v = attr->mutable_value();
  const zelgpu::GPUStats& st = gpu.stats();
  switch (attr->id()) {
    case zelgpu::GPU_WATCH_ATTR_ID_GPU_CLOCK:
      v->set_units("MHz");
      v->set_longval(Moving(1400, 600, index, tick));
      break;
    case zelgpu::GPU_WATCH_ATTR_ID_MEM_CLOCK:
      v->set_units("MHz");
      v->set_longval(Moving(900, 400, index, tick));
      break;
    case zelgpu::GPU_WATCH_ATTR_ID_GPU_TEMP:
    case zelgpu::GPU_WATCH_ATTR_ID_MEMORY_TEMP:
    case zelgpu::GPU_WATCH_ATTR_ID_EDGE_TEMP:
      v->set_units("C");
      // The ramp counts tenths of a degree: a step of 25 adds 2.5, and the most it adds is 6.0.
      // All three sensors start from the junction temperature, so they read the same.
      v->set_floatval(st.temperature().junctiontemperature() +
                      static_cast<float>(Moving(0, 60, index, tick)) / 10.0f);
      break;
    case zelgpu::GPU_WATCH_ATTR_ID_POWER_USAGE:
    case zelgpu::GPU_WATCH_ATTR_ID_GPU_POWER_USAGE:
    case zelgpu::GPU_WATCH_ATTR_ID_AVG_POWER:
      v->set_units("W");
      // The GPU's own power figure is the floor, and the ramp adds up to 40 W.
      v->set_longval(Moving(st.powerusage(), 40, index, tick));
      break;
    case zelgpu::GPU_WATCH_ATTR_ID_GPU_UTIL:
    case zelgpu::GPU_WATCH_ATTR_ID_UMC_ACTIVITY:
    case zelgpu::GPU_WATCH_ATTR_ID_MM_ACTIVITY:
      v->set_units("%");
      v->set_longval(Moving(0, 100, index, tick));
      break;
    case zelgpu::GPU_WATCH_ATTR_ID_ECC_CORRECT_TOTAL:
      // Error counts come straight from the GPU's stats without a ramp, so they change only when
      // the stats do.
      v->set_longval(st.totalcorrectableerrors());
      break;
    case zelgpu::GPU_WATCH_ATTR_ID_ECC_UNCORRECT_TOTAL:
      v->set_longval(st.totaluncorrectableerrors());
      break;
    case zelgpu::GPU_WATCH_ATTR_ID_CLOCK_FREQ_CURRENT: {
      v->set_units("MHz");
      const char* types[] = {"gfx", "mem", "vclk"};
      for (uint32_t k = 0; k < 3; ++k) {
        auto* e = v->add_indexedval();
        e->set_index(k);
        e->set_subtype(types[k]);
        // The memory clock stays at 900. Adding k to the index sets vclk apart from gfx: it runs 6
        // MHz ahead until one of the ramps wraps.
        e->set_longval(k == 1 ? 900 : Moving(1400, 600, index + static_cast<int>(k), tick));
      }
      break;
    }
    default:
      // Any other attribute gets a number from 0 to 10 without units, so each attribute of a watch
      // has a value.
      v->set_longval(Moving(0, 10, index, tick));
  }
}

// The identifiers of a request, each once, in their first order: repeating a
// watch in a request does not repeat its answer.
std::vector<std::string> Unique(const google::protobuf::RepeatedPtrField<std::string>& ids) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    // insert reports false for an identifier already seen: b, a, b becomes b, a.
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

// True when the list holds a value twice.
template <class List>
bool Repeats(const List& list) {
  // The set drops repeats, so a list of 3, 5, 3 gives two elements against a size of three.
  std::set<typename List::value_type> seen(list.begin(), list.end());
  return seen.size() != static_cast<size_t>(list.size());
}

// The (GPU, attribute) pairs a watch names.
size_t Pairs(const zelgpu::GPUWatchSpec& spec) {
  // Two GPUs with three attributes make 6 pairs. Both factors are widened first, so the product is
  // not computed in int.
  return static_cast<size_t>(spec.gpu_size()) * static_cast<size_t>(spec.attribute_size());
}

}  // namespace

// Callers hold mu_, which guards the watch and the GPUs read here.
void Host::SampleWatch(const Watch& w, int64_t tick, zelgpu::GPUWatch* out) const {
  *out->mutable_spec() = w.spec;
  out->mutable_status()->set_numsubscribers(w.subscribers);
  zelgpu::GPUWatchStats* stats = out->mutable_stats();
  for (const std::string& id : w.spec.gpu()) {
    const int i = FindGPU(id);
    // A GPU that cannot be found is left out, and the rest of the sample is still built.
    if (i < 0) continue;
    zelgpu::GPUWatchAttrs* values = stats->add_gpuwatchattr();
    values->set_gpu(id);
    for (int a : w.spec.attribute()) {
      zelgpu::GPUWatchAttr* attr = values->add_attr();
      attr->set_id(static_cast<zelgpu::GPUWatchAttrId>(a));
      SetValue(gpus_[i], i, tick, attr);
    }
  }
}

// Expects mu_ to be held and an id that is not in watches_ yet: replacing a watch would leave the
// old one's pairs in watched_pairs_.
void Host::AddWatch(zelgpu::GPUWatchSpec spec) {
  // An unset field reads as 0 too, so leaving a period out selects the default, and WatchGet then
  // reports the period filled in here.
  if (spec.fastperiodsecs() == 0) spec.set_fastperiodsecs(kFastPeriodSecs);
  if (spec.slowperiodsecs() == 0) spec.set_slowperiodsecs(kSlowPeriodSecs);
  watched_pairs_ += Pairs(spec);
  Watch& w = watches_[spec.id()];
  w.spec = std::move(spec);
  // The serial tells this watch from an earlier, deleted one with the same id. Followers remember
  // both.
  w.serial = ++watch_serial_;
}

// If a watch with serial 4 is deleted and its id is created again with serial 9, a follower that
// holds 4 gets nullptr. The pointer is good only while mu_ stays held.
const Host::Watch* Host::Followed(const std::pair<std::string, uint64_t>& entry) const {
  auto it = watches_.find(entry.first);
  return it != watches_.end() && it->second.serial == entry.second ? &it->second : nullptr;
}

// All or nothing: each spec is checked before the first is added, so a refused request changes no
// watch.
zelgpu::GPUWatchResponse Host::WatchCreate(const zelgpu::GPUWatchRequest& req) {
  zelgpu::GPUWatchResponse reply;
  auto refuse = [&](types::ApiStatus s) {
    reply.set_apistatus(s);
    return reply;
  };
  if (req.spec().empty()) return refuse(types::API_STATUS_INVALID_ARG);
  std::lock_guard lock(mu_);
  // A running total kept apart from watched_pairs_, so that a refusal halfway leaves the host's
  // count alone.
  size_t pairs = watched_pairs_;
  for (int k = 0; k < req.spec_size(); ++k) {
    const zelgpu::GPUWatchSpec& spec = req.spec(k);
    if (spec.id().size() != 16 || spec.gpu().empty() || spec.attribute().empty() ||
        Repeats(spec.gpu()) || Repeats(spec.attribute())) {
      return refuse(types::API_STATUS_INVALID_ARG);
    }
    for (int a : spec.attribute()) {
      if (a == zelgpu::GPU_WATCH_ATTR_ID_INVALID || !zelgpu::GPUWatchAttrId_IsValid(a)) {
        return refuse(types::API_STATUS_INVALID_ARG);
      }
    }
    std::vector<int> picked;
    // Only the status matters here; the picked indexes are not used, and SampleWatch looks the
    // GPUs up by id again.
    if (auto s = SelectGPUs(spec.gpu(), &picked); s != API_STATUS_OK) return refuse(s);
    bool twice = false;
    // Earlier specs of this request are not in watches_ yet, so a repeated id has to be looked for
    // among them.
    for (int j = 0; j < k; ++j) twice = twice || req.spec(j).id() == spec.id();
    if (twice || watches_.count(spec.id())) return refuse(types::API_STATUS_EXISTS_ALREADY);
    pairs += Pairs(spec);
  }
  // The host has no room for more watched values.
  if (pairs > kMaxWatchedPairs) return refuse(types::API_STATUS_OUT_OF_MEM);
  for (const zelgpu::GPUWatchSpec& spec : req.spec()) AddWatch(spec);
  return reply;
}

zelgpu::GPUWatchDeleteResponse Host::WatchDelete(const zelgpu::GPUWatchDeleteRequest& req) {
  zelgpu::GPUWatchDeleteResponse reply;
  std::lock_guard lock(mu_);
  // Keeps the first error found. Nothing is erased until every id has passed, so one bad id leaves
  // all the watches in place.
  types::ApiStatus s = API_STATUS_OK;
  if (req.id().empty()) s = types::API_STATUS_INVALID_ARG;
  for (const std::string& id : req.id()) {
    if (s == API_STATUS_OK && id.size() != 16) s = types::API_STATUS_INVALID_ARG;
    if (s == API_STATUS_OK && !watches_.count(id)) s = types::API_STATUS_NOT_FOUND;
  }
  if (s != API_STATUS_OK) {
    reply.set_apistatus(s);
    return reply;
  }
  // A repeated id would otherwise make at() throw on its second turn, after the first had erased
  // the watch.
  for (const std::string& id : Unique(req.id())) {
    watched_pairs_ -= Pairs(watches_.at(id).spec);
    watches_.erase(id);
  }
  // Followers of a deleted watch no longer wait for their next sample.
  watch_deleted_.notify_all();
  return reply;
}

zelgpu::GPUWatchGetResponse Host::WatchGet(const zelgpu::GPUWatchGetRequest& req) const {
  zelgpu::GPUWatchGetResponse reply;
  std::lock_guard lock(mu_);
  for (const std::string& id : req.id()) {
    // The first bad id decides the status, and the reply then carries no samples.
    if (id.size() != 16 || !watches_.count(id)) {
      reply.set_apistatus(id.size() != 16 ? types::API_STATUS_INVALID_ARG
                                          : types::API_STATUS_NOT_FOUND);
      return reply;
    }
  }
  // One tick for the whole reply, so that all its watches show the same moment.
  const int64_t tick = Tick();
  // No ids means every watch here, whereas WatchDelete and WatchSubscribe refuse an empty list.
  if (req.id().empty()) {
    for (const auto& [id, w] : watches_) SampleWatch(w, tick, reply.add_response());
  } else {
    for (const std::string& id : Unique(req.id())) {
      SampleWatch(watches_.at(id), tick, reply.add_response());
    }
  }
  return reply;
}

types::ApiStatus Host::WatchSubscribe(const zelgpu::GPUWatchSubscribeRequest& req,
                                      WatchFollow* follow) {
  std::lock_guard lock(mu_);
  if (req.id().empty()) return types::API_STATUS_INVALID_ARG;
  for (const std::string& id : req.id()) {
    if (id.size() != 16) return types::API_STATUS_INVALID_ARG;
    if (!watches_.count(id)) return types::API_STATUS_NOT_FOUND;
  }
  // Ended subscribers are dropped before the limit is tested. The test and the increment share one
  // lock, so two requests cannot both take the last place.
  DropEndedSubscribers();
  if (FollowersFull()) return types::API_STATUS_OUT_OF_MEM;
  // One follower per stream, however many watches it names; the subscriber count of each watch is
  // kept separately below.
  ++watch_followers_;
  follow->watches.clear();
  for (const std::string& id : Unique(req.id())) {
    Watch& w = watches_.at(id);
    ++w.subscribers;
    follow->watches.emplace_back(id, w.serial);
  }
  return API_STATUS_OK;
}

// Call exactly once for each WatchSubscribe that succeeded, or the follower count drifts.
void Host::WatchUnsubscribe(const WatchFollow& follow) {
  std::lock_guard lock(mu_);
  --watch_followers_;
  for (const auto& [id, serial] : follow.watches) {
    auto it = watches_.find(id);
    // A watch created again under the same id has its own count, which this follower never raised.
    if (it != watches_.end() && it->second.serial == serial) --it->second.subscribers;
  }
}

std::shared_ptr<const zelgpu::GPUWatch> Host::WatchSample(const WatchFollow& follow,
                                                          size_t k) const {
  std::lock_guard lock(mu_);
  const Watch* w = Followed(follow.watches.at(k));
  if (!w) return nullptr;
  const int64_t tick = Tick();
  // Followers of a watch share one sample per tick instead of each building its own. A changed
  // subscriber count also forces a new one, because the sample reports that count.
  if (!w->sample || w->sample_tick != tick ||
      w->sample->status().numsubscribers() != w->subscribers) {
    auto sample = std::make_shared<zelgpu::GPUWatch>();
    SampleWatch(*w, tick, sample.get());
    w->sample = std::move(sample);
    w->sample_tick = tick;
  }
  // The caller writes the sample without the lock. Its shared pointer keeps that sample alive when
  // a later tick puts another in its place.
  return w->sample;
}

bool Host::WatchWait(const WatchFollow& follow, Clock::time_point until) const {
  std::unique_lock lock(mu_);
  auto any = [&] {
    for (const auto& entry : follow.watches) {
      if (Followed(entry)) return true;
    }
    return false;
  };
  // Releases mu_ while it waits. The predicate absorbs spurious wakeups and deletions that leave
  // at least one followed watch: with two watches, deleting one does not end the wait.
  watch_deleted_.wait_until(lock, until, [&] { return !any(); });
  // True after a timeout with something left to follow, false once every followed watch is gone.
  return any();
}

}  // namespace sim
