// The simulated host looks like a healthy host at any GPU count: what the
// agent and the exporter report stays in the range of a healthy GPU, and
// every GPU has identifiers of its own.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "agent/host.h"
#include "exporter/host_metrics.h"
#include "sim/scenario.h"

namespace {

using zelgpu::GPU;

// GPU indexes run from 0 to 255 and so fit the single byte that ExpectHealthyWatches prints as the
// GPU's number.
constexpr int kLargest = 256;

// Takes anything with begin and end whose elements convert to double, so that repeated fields of
// different types can be held against the same kind of range.
template <class List>
std::vector<double> Values(const List& list) {
  return std::vector<double>(list.begin(), list.end());
}

template <class... T>
std::vector<double> Numbers(T... values) {
  // The cast is required: braces don't allow the implicit narrowing of an integer variable to
  // double.
  return {static_cast<double>(values)...};
}

// One kind of measurement and the range [low, high] that a healthy GPU
// keeps it in.
struct Range {
  const char* name;
  // May return any number of values. An empty result passes, because there is nothing to compare.
  std::function<std::vector<double>(const GPU&)> values;
  // Both ends belong to the range, so 0 to 0 demands exactly zero.
  double low, high;
};

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. The lower bounds of 50 W and 20 C also catch a reading left at protobuf's default of 0,
// which the ranges that start at 0 can't do. WatchedRanges repeats these limits for watched
// attributes, so keep the two in step.
const std::vector<Range>& HealthyRanges() {
  // Within the README's checks: 700 W, 95 C and no uncorrectable error.
  static const std::vector<Range> ranges = {
      {"power (W)",
       [](const GPU& g) {
         const auto& s = g.stats();
         return Numbers(s.packagepower(), s.avgpackagepower(), s.powerusage());
       },
       50, 699},
      {"temperature (C)",
       [](const GPU& g) {
         const auto& t = g.stats().temperature();
         std::vector<double> v = Values(t.hbmtemperature());
         v.push_back(t.junctiontemperature());
         v.push_back(t.memorytemperature());
         return v;
       },
       20, 94},
      {"activity (%)",
       [](const GPU& g) {
         const auto& u = g.stats().usage();
         std::vector<double> v = Numbers(u.gfxactivity(), u.umcactivity(), u.mmactivity());
         // The braces make a list of copies that lasts for the loop, which requires the five
         // fields to have the same type.
         for (const auto& list : {u.vcnactivity(), u.jpegactivity(), u.gfxbusyinst(),
                                  u.jpegbusyinst(), u.vcnbusyinst()}) {
           for (uint32_t x : list) v.push_back(x);
         }
         // A GPU without processes adds nothing here.
         for (const auto& p : g.status().processstatus().processinfo()) {
           v.push_back(p.cuoccupancy());
         }
         return v;
       },
       0, 100},
      {"uncorrectable errors",
       [](const GPU& g) {
         const auto& s = g.stats();
         return Numbers(s.totaluncorrectableerrors(), s.umcuncorrectableerrors(),
                        s.gfxuncorrectableerrors());
       },
       0, 0},
      {"clock (MHz)",
       [](const GPU& g) {
         std::vector<double> v;
         // Each clock the GPU reports is checked by itself, against the same upper bound.
         for (const auto& c : g.status().clockstatus()) v.push_back(c.frequency());
         return v;
       },
       0, 2100},
  };
  return ranges;
}

// The assertion inside leaves only this function, at the first bad value, and the calling test
// goes on. A response without GPUs passes, so a caller that cares about the count must check it.
void ExpectHealthy(const zelgpu::GPUGetResponse& gpus, const std::optional<int>& sick = {}) {
  for (int i = 0; i < gpus.response_size(); ++i) {
    // An empty optional equals no index, so by default no GPU is skipped.
    if (sick == i) continue;
    for (const Range& r : HealthyRanges()) {
      for (double v : r.values(gpus.response(i))) {
        ASSERT_TRUE(v >= r.low && v <= r.high) << "GPU " << i << " " << r.name << ": " << v;
      }
    }
  }
}

TEST(SimValues, TheAgentsGPUsAreHealthyAtAnyCount) {
  for (int n : {1, 8, 9, 64, kLargest}) {
    SCOPED_TRACE(n);
    const sim::Scenario s = sim::HostScenario(n);
    // Without this, a scenario with too few GPUs would pass, since ExpectHealthy looks only at
    // those present.
    ASSERT_EQ(s.gpus.response_size(), n);
    ExpectHealthy(s.gpus);
  }
}

TEST(SimValues, TheExportersGPUsAreHealthyAtAnyCountAndTime) {
  const sim::HostMetrics healthy(kLargest, std::nullopt, "node-1");
  // The values are computed for a given tick, so a single sample would not show one that drifts
  // out of its range later.
  for (int64_t tick = 0; tick < 120; ++tick) {
    SCOPED_TRACE(tick);
    ExpectHealthy(healthy.GPUs(tick));
  }
  // Only the unhealthy GPU leaves the healthy ranges.
  const int sick = kLargest - 1;
  const sim::HostMetrics unhealthy(kLargest, sick, "node-1");
  const zelgpu::GPUGetResponse gpus = unhealthy.GPUs(0);
  ExpectHealthy(gpus, sick);
  // These bounds are stricter than merely being unhealthy: 700 W is already outside the healthy
  // range but would not pass here, as the reading has to exceed the README's limit.
  EXPECT_GT(gpus.response(sick).stats().packagepower(), 700u);
  EXPECT_GT(gpus.response(sick).stats().temperature().junctiontemperature(), 95.0f);
}

// A watched attribute and the range that a healthy GPU keeps it in.
struct WatchedRange {
  zelgpu::GPUWatchAttrId id;
  double low, high;
};

// An attribute added here is checked in the scripted watches, requested in the watch created
// below, and counted in the minimum that test expects.
const std::vector<WatchedRange>& WatchedRanges() {
  using A = zelgpu::GPUWatchAttrId;
  static const std::vector<WatchedRange> ranges = {
      {A::GPU_WATCH_ATTR_ID_GPU_TEMP, 20, 94},         {A::GPU_WATCH_ATTR_ID_MEMORY_TEMP, 20, 94},
      {A::GPU_WATCH_ATTR_ID_EDGE_TEMP, 20, 94},        {A::GPU_WATCH_ATTR_ID_POWER_USAGE, 50, 699},
      {A::GPU_WATCH_ATTR_ID_GPU_POWER_USAGE, 50, 699}, {A::GPU_WATCH_ATTR_ID_AVG_POWER, 50, 699},
      {A::GPU_WATCH_ATTR_ID_GPU_UTIL, 0, 100},         {A::GPU_WATCH_ATTR_ID_GPU_CLOCK, 0, 2100},
      {A::GPU_WATCH_ATTR_ID_CLOCK_FREQ_CURRENT, 0, 2100},
      {A::GPU_WATCH_ATTR_ID_ECC_UNCORRECT_TOTAL, 0, 0},
  };
  return ranges;
}

// The number of values checked.
int ExpectHealthyWatches(const zelgpu::GPUWatchGetResponse& watches) {
  // Counts comparisons, passed or failed, so that a caller can tell healthy values from a response
  // with nothing to check.
  int checked = 0;
  for (const zelgpu::GPUWatch& w : watches.response()) {
    for (const zelgpu::GPUWatchAttrs& gpu : w.stats().gpuwatchattr()) {
      for (const zelgpu::GPUWatchAttr& attr : gpu.attr()) {
        const zelgpu::GPUWatchAttrVal& value = attr.value();
        std::vector<double> values;
        // A value can arrive as an integer, a float or an indexed list. Whatever is present is
        // collected, so one attribute may yield several values.
        if (value.has_longval()) values.push_back(static_cast<double>(value.longval()));
        if (value.has_floatval()) values.push_back(value.floatval());
        for (const auto& e : value.indexedval()) values.push_back(static_cast<double>(e.longval()));
        for (const WatchedRange& r : WatchedRanges()) {
          // Attributes without a range here are passed over and don't add to the count.
          if (r.id != attr.id()) continue;
          for (double v : values) {
            // An EXPECT is needed because a fatal assertion can't be used in a function that
            // returns a value. The message takes the GPU's number from the last byte of its id,
            // and the cast through uint8_t keeps 200 from printing as a negative number where char
            // is signed.
            EXPECT_TRUE(v >= r.low && v <= r.high)
                << zelgpu::GPUWatchAttrId_Name(r.id) << " of GPU "
                << static_cast<int>(static_cast<uint8_t>(gpu.gpu().back())) << ": " << v;
            ++checked;
          }
        }
      }
    }
  }
  return checked;
}

// The values of the host's own watches and of a watch of every GPU, as the
// scripted agent sends them and as the simulated agent samples them.
TEST(SimValues, WatchedValuesAreHealthyAtAnyCount) {
  EXPECT_GT(ExpectHealthyWatches(sim::HostScenario(kLargest).watches), 0);

  sim::Host host(kLargest);
  zelgpu::GPUWatchRequest create;
  zelgpu::GPUWatchSpec* spec = create.add_spec();
  spec->set_id(sim::WatchId(9));
  for (int i = 0; i < kLargest; ++i) spec->add_gpu(sim::GPUId(i));
  for (const WatchedRange& r : WatchedRanges()) spec->add_attribute(r.id);
  // Reading the watches proves nothing about this one unless it was created, so the test ends here
  // on any other status.
  ASSERT_EQ(host.WatchCreate(create).apistatus(), types::API_STATUS_OK);
  // With ten attributes and 256 GPUs at least 2560 values are due. It is a minimum because indexed
  // attributes and other watches can add more.
  EXPECT_GE(ExpectHealthyWatches(host.WatchGet({})),
            kLargest * static_cast<int>(WatchedRanges().size()));
}

TEST(SimValues, EveryGPUHasIdentifiersOfItsOwn) {
  struct Id {
    const char* name;
    // Numeric identifiers are turned into strings so that one set type serves every kind.
    std::function<std::string(const GPU&)> of;
  };
  const Id ids[] = {
      {"GPU id", [](const GPU& g) { return g.spec().id(); }},
      {"PCIe bus id", [](const GPU& g) { return g.status().pciestatus().pciebusid(); }},
      {"serial number", [](const GPU& g) { return g.status().serialnum(); }},
      {"handle", [](const GPU& g) { return std::to_string(g.status().gpuhandle()); }},
      {"QRX id", [](const GPU& g) { return std::to_string(g.status().qrxid()); }},
      {"node id", [](const GPU& g) { return std::to_string(g.status().nodeid()); }},
      {"DRM render id", [](const GPU& g) { return std::to_string(g.status().drmrenderid()); }},
      {"DRM card id", [](const GPU& g) { return std::to_string(g.status().drmcardid()); }},
  };
  const sim::Scenario s = sim::HostScenario(kLargest);
  // Domain, bus, device and function in lower-case hex, as in 0000:c1:00.0. The device's first
  // digit is 0 or 1 because a PCI device number has five bits, up to 1f.
  const std::regex bus("[0-9a-f]{4}:[0-9a-f]{2}:[01][0-9a-f]\\.[0-7]");
  for (const Id& id : ids) {
    // A new set for each kind, since a node id may well equal a DRM card id of another GPU.
    std::set<std::string> seen;
    for (int i = 0; i < kLargest; ++i) {
      const std::string value = id.of(s.gpus.response(i));
      // The insertion reports false for a value already present, so the message names the later
      // GPU of a pair, not the first holder.
      EXPECT_TRUE(seen.insert(value).second) << id.name << " of GPU " << i << ": " << value;
    }
  }
  for (const GPU& g : s.gpus.response()) {
    // The whole id has to match, so extra characters before or after a well-formed address fail
    // too.
    EXPECT_TRUE(std::regex_match(g.status().pciestatus().pciebusid(), bus))
        << g.status().pciestatus().pciebusid();
  }
}

}  // namespace
