/*
 * Builds the records of a simulated host from constants and arithmetic on a GPU index, without
 * reading a clock or random numbers, so the same GPU count gives the same data on each call.
 * HostScenario assembles a whole host: it raises the count to at least 1, takes the GPU records
 * from MakeGPUs, then adds partitions, CPER records, bad pages, watches, events and topology.
 * Place(i), which repeats every eight GPUs, shapes the measurements, while i itself goes into
 * identifiers and running counters. Records refer to a GPU by the bytes of GPUId, so a reader can
 * join them on that id.
 */
#include "sim/scenario.h"

#include <cstdint>
#include <cstdio>

#include "types.pb.h"

namespace sim {

namespace {

using zelgpu::GPU;

// The GPUs sit on boards of eight, each board a PCI segment of its own. A GPU
// measures like the GPU at its place on the first board, so that every value
// stays realistic at any GPU count; counters and identifiers differ per GPU.
constexpr int kGPUsPerBoard = 8;
// GPU 11 has place 3, so it measures like GPU 3.
int Place(int i) { return i % kGPUsPerBoard; }

// The segment is the board number in hex and the bus comes from the place on the board: GPU 11
// gives segment 1 and bus 65, so "0001:65:00.0". That is 12 characters and the terminator, which
// fits the 16-byte buffer.
std::string PCIeBusId(int i) {
  static const char* const kBus[kGPUsPerBoard] = {"05", "26", "46", "65",
                                                  "85", "a6", "c6", "e5"};
  char id[16];
  std::snprintf(id, sizeof id, "%04x:%s:00.0", static_cast<unsigned>(i / kGPUsPerBoard),
                kBus[Place(i)]);
  return id;
}

// Only the fourth byte (kind) and the last (the index) vary. The index is cut to 8 bits, so ids
// are distinct for 0 to 255 and 256 would give the id of 0 again.
std::string MakeId(uint8_t kind, int i) {
  const uint8_t b = static_cast<uint8_t>(i);
  const uint8_t raw[16] = {0x5c, 0x9e, 0x2f, kind, 0x8a, 0x07, 0x4d, 0x3b,
                           0x9f, 0x12, 0x6e, 0x40, 0x1c, 0x00, 0xa0, b};
  // The length is passed explicitly because the id holds a zero byte; read as a C string it would
  // end there.
  return std::string(reinterpret_cast<const char*>(raw), sizeof raw);
}

// Only the id depends on i; the rest of the configuration is the same for every GPU.
void FillSpec(int i, zelgpu::GPUSpec* spec) {
  spec->set_id(GPUId(i));
  spec->set_adminstate(zelgpu::GPU_ADMIN_STATE_UP);
  spec->set_overdrivelevel(0);
  auto* ppt0 = spec->add_gpupowercap();
  ppt0->set_type(zelgpu::GPU_POWER_CAP_TYPE_PPT0);
  ppt0->set_powercap(750);
  auto* ppt1 = spec->add_gpupowercap();
  ppt1->set_type(zelgpu::GPU_POWER_CAP_TYPE_PPT1);
  ppt1->set_powercap(700);
  spec->set_performancelevel(zelgpu::GPU_PERF_LEVEL_AUTO);
  struct Range {
    zelgpu::GPUClockType type;
    uint32_t low, high;
  };
  // These limits equal the ones FillStatus reports for the same four clock types. Change both
  // together, or a GPU's status contradicts its configuration.
  for (const Range& r : {Range{zelgpu::GPU_CLOCK_TYPE_SYSTEM, 500, 2100},
                         Range{zelgpu::GPU_CLOCK_TYPE_MEMORY, 900, 1300},
                         Range{zelgpu::GPU_CLOCK_TYPE_VIDEO, 914, 1333},
                         Range{zelgpu::GPU_CLOCK_TYPE_DATA, 711, 1143}}) {
    auto* f = spec->add_clockfrequency();
    f->set_clocktype(r.type);
    f->set_lowfrequency(r.low);
    f->set_highfrequency(r.high);
  }
  spec->set_fanspeed(0);
  // Taking the mutable pointer marks the sub-record as present although nothing is set in it, so
  // readers find an empty record and not a missing one.
  spec->mutable_rasspec();
  spec->set_computepartitiontype(zelgpu::GPU_COMPUTE_PARTITION_TYPE_SPX);
  spec->set_memorypartitiontype(zelgpu::GPU_MEMORY_PARTITION_TYPE_NPS1);
}

// Identity fields are spread by i, so no two GPUs of a host share a handle, serial number or node
// id. Hardware descriptions, firmware and clocks are the same for all.
void FillStatus(int i, zelgpu::GPUStatus* st) {
  const std::string n = std::to_string(i);
  st->set_index(i);
  // GPU 3 gets 0x2c5a3000. The ull suffixes make the sum 64-bit unsigned.
  st->set_gpuhandle(0x2c5a0000ull + 0x1000ull * i);
  st->set_serialnum("PCB0421930" + n);
  st->set_cardseries("ZX-300 OAM");
  st->set_cardmodel("ZX-300A");
  st->set_cardvendor("ZEL");
  st->set_cardsku("ZX-300-OAM");
  st->set_operstatus(zelgpu::GPU_OPER_STATUS_UP);
  st->set_driverversion("3.2.1");
  st->set_vbiospartnumber("ZEL-VB-300-01");
  st->set_vbiosversion("1.4.0");
  // std::pair deduces const char* for both members, so literals of different lengths still give
  // one element type, which a braced list in a range-for needs.
  for (const auto& [fw, ver] : {std::pair{"BOOT", "2.1.0"}, std::pair{"POWER", "1.7.3"},
                                std::pair{"LINK", "1.2.0"}, std::pair{"MEDIA", "0.9.4"},
                                std::pair{"SECURE", "3.0.2"}}) {
    auto* f = st->add_firmwareversion();
    f->set_firmware(fw);
    f->set_version(ver);
  }
  st->set_memoryvendor("velmem");
  struct Clock {
    zelgpu::GPUClockType type;
    uint32_t now, low, high;
    bool locked, sleep;
  };
  // A clock below its low limit is marked as in deep sleep, as with the system clock at 136 under
  // a low of 500. Keep the two in step when editing: an awake clock has to lie within its range.
  // The system type appears twice on purpose of the list being one entry per clock, not per type.
  for (const Clock& c : {Clock{zelgpu::GPU_CLOCK_TYPE_SYSTEM, 136, 500, 2100, false, true},
                         Clock{zelgpu::GPU_CLOCK_TYPE_SYSTEM, 139, 500, 2100, false, true},
                         Clock{zelgpu::GPU_CLOCK_TYPE_MEMORY, 900, 900, 1300, false, false},
                         Clock{zelgpu::GPU_CLOCK_TYPE_VIDEO, 29, 914, 1333, false, true},
                         Clock{zelgpu::GPU_CLOCK_TYPE_DATA, 22, 711, 1143, false, true},
                         Clock{zelgpu::GPU_CLOCK_TYPE_FABRIC, 1200, 1200, 2000, true, false},
                         Clock{zelgpu::GPU_CLOCK_TYPE_SOC, 28, 28, 1143, false, true}}) {
    auto* s = st->add_clockstatus();
    s->set_type(c.type);
    s->set_frequency(c.now);
    s->set_lowfrequency(c.low);
    s->set_highfrequency(c.high);
    s->set_locked(c.locked);
    s->set_deepsleep(c.sleep);
  }
  // Even GPUs run one process. This id has to equal the pid set in the process status further
  // down: 41122 for GPU 2 in both places.
  if (i % 2 == 0) st->add_qrxprocessid(41120 + i);
  st->mutable_rasstatus();
  st->mutable_zlkstatus()->set_errorstatus(zelgpu::GPU_ZLK_STATUS_NO_ERROR);
  st->mutable_zlkstatus()->set_width(16);
  st->mutable_zlkstatus()->set_speed(32);
  auto* vram = st->mutable_vramstatus();
  vram->set_type(zelgpu::VRAM_TYPE_HBM3);
  vram->set_vendor("velmem");
  vram->set_size(196608);
  vram->set_maxbandwidth(5300);
  auto* pcie = st->mutable_pciestatus();
  pcie->set_slottype(zelgpu::PCIE_SLOT_TYPE_OAM);
  pcie->set_version(5);
  pcie->set_pciebusid(PCIeBusId(i));
  pcie->set_width(16);
  pcie->set_maxwidth(16);
  pcie->set_speed(32);
  pcie->set_maxspeed(32);
  pcie->set_bandwidth(64000);
  st->set_throttlingstatus(zelgpu::GPU_THROTTLING_STATUS_OFF);
  st->set_fwtimestamp(1718182443000000000ull + 1000000ull * i);
  st->set_partitionid(0);
  // The GPU is its own single partition and its own physical GPU, in line with partition id 0 and
  // with the compute partition record that HostScenario writes.
  st->add_gpupartition(GPUId(i));
  st->set_physicalgpu(GPUId(i));
  st->set_qrxid(0x3a2b1c0d00000000ull + i);
  st->set_nodeid(2 + i);
  // Linux numbers DRM render nodes from 128, so GPU 3 gets render id 131; its card id is 4.
  st->set_drmrenderid(128 + i);
  st->set_drmcardid(1 + i);
  st->set_virtualizationmode(zelgpu::GPU_VIRTUALIZATION_MODE_BAREMETAL);
  if (i % 2 == 0) {
    auto* p = st->mutable_processstatus()->add_processinfo();
    p->set_pid(41120 + i);
    p->set_cuoccupancy(37);
  } else {
    // Odd GPUs have no process, but the status record is still made present, with an empty list.
    st->mutable_processstatus();
  }
  st->set_marketname("ZEL ZX-300");
}

// ECC counters: a few corrected memory errors, none uncorrected; GPU 3 has
// more and one deferred error.
void FillErrorCounters(int i, zelgpu::GPUStats* stats) {
  // The test is on i and not on its place, so GPU 3 alone gets the larger counts: 12 memory and 2
  // graphics errors, 14 in total. GPU 11 gets 11 % 3 = 2 memory errors.
  const uint64_t umc = i == 3 ? 12 : i % 3, gfx = i == 3 ? 2 : 0, deferred = i == 3 ? 1 : 0;
  stats->set_umccorrectableerrors(umc);
  stats->set_gfxcorrectableerrors(gfx);
  stats->set_umcdeferrederrors(deferred);
  // The total is computed from its parts so that they always add up; deferred errors are counted
  // apart from the corrected ones.
  stats->set_totalcorrectableerrors(umc + gfx);
  stats->set_totaluncorrectableerrors(0);
  stats->set_totaldeferrederrors(deferred);
}

// Gauges add the place and running counters add i. GPU 11 draws 142 + 3 = 145 in package power,
// like GPU 3, but has received 4096 * 8 bytes more than GPU 3.
void FillStats(int i, zelgpu::GPUStats* st) {
  const int place = Place(i);
  st->set_packagepower(142 + place);
  st->set_avgpackagepower(139 + place);
  auto* t = st->mutable_temperature();
  t->set_edgetemperature(0);  // not reported by OAM modules
  t->set_junctiontemperature(44.5f + place);
  t->set_memorytemperature(38.0f + place);
  // The stacks spread over three degrees around the memory temperature: GPU 3 reports 40, 41, 42,
  // 40 and so on, beside a memory temperature of 41.
  for (int h = 0; h < 8; ++h) t->add_hbmtemperature(37.0f + place + (h % 3));
  auto* u = st->mutable_usage();
  u->set_gfxactivity(12 + place);
  u->set_umcactivity(3);
  u->set_mmactivity(0);
  // Zeros are added one by one because the length of a repeated field is data too: readers see
  // four idle engines here, not an empty list.
  for (int k = 0; k < 4; ++k) u->add_vcnactivity(0);
  for (int k = 0; k < 32; ++k) u->add_jpegactivity(0);
  for (int k = 0; k < 8; ++k) u->add_gfxbusyinst(10 + place + k);
  for (int k = 0; k < 32; ++k) u->add_jpegbusyinst(0);
  for (int k = 0; k < 4; ++k) u->add_vcnbusyinst(0);
  auto* v = st->mutable_voltage();
  v->set_voltage(850);
  v->set_gfxvoltage(743);
  v->set_memoryvoltage(1100);
  auto* p = st->mutable_pciestats();
  p->set_replaycount(0);
  p->set_recoverycount(0);
  p->set_replayrollovercount(0);
  p->set_nacksentcount(0);
  p->set_nackreceivedcount(0);
  p->set_rxbytes(482113024ull + 4096ull * i);
  p->set_txbytes(91226112ull + 4096ull * i);
  p->set_bidirbandwidth(128);
  st->set_energyconsumed(2.7183459e12 + 1.0e9 * i);
  FillErrorCounters(i, st);
  st->set_zlkneighbor0txnops(1200 + i);
  st->set_zlkneighbor0txrequests(88000 + i);
  st->set_zlkneighbor0txresponses(87000 + i);
  st->set_zlkneighbor0txbeats(560000 + i);
  st->set_zlkneighbor1txnops(1100 + i);
  st->set_zlkneighbor1txrequests(76000 + i);
  st->set_zlkneighbor1txresponses(75000 + i);
  st->set_zlkneighbor1txbeats(490000 + i);
  st->set_zlkneighbor0txthroughput(640 + place);
  st->set_zlkneighbor1txthroughput(620 + place);
  st->set_zlkneighbor2txthroughput(600 + place);
  st->set_zlkneighbor3txthroughput(610 + place);
  st->set_zlkneighbor4txthroughput(0);
  st->set_zlkneighbor5txthroughput(0);
  st->set_powerusage(141 + place);
  auto* m = st->mutable_vramusage();
  m->set_totalvram(196608);
  // Used memory alternates: 283 on even GPUs and 1307 on odd ones. The free and visible figures
  // below are read back from the message, so this has to be set first; an odd GPU has 196608 -
  // 1307 = 195301 free.
  m->set_usedvram(283 + 1024 * (i % 2));
  m->set_freevram(196608 - m->usedvram());
  m->set_totalvisiblevram(196608);
  m->set_usedvisiblevram(m->usedvram());
  m->set_freevisiblevram(m->freevram());
  // These three are plain literals, so used plus free has to be kept equal to the total by hand:
  // 20 + 128659 = 128679.
  m->set_totalgtt(128679);
  m->set_usedgtt(20);
  m->set_freegtt(128659);
  st->set_fanspeed(0);
  st->set_gfxactivityaccumulated(1234567890ull + i);
  st->set_memoryactivityaccumulated(234567890ull + i);
  // Traffic grows with the link number, and reads are twice the writes before i is added: link 1
  // of GPU 2 has 2097154 read and 1048578 written.
  for (int l = 0; l < 7; ++l) {
    auto* z = st->add_zlklinkstats();
    z->set_dataread(1048576ull * (l + 1) + i);
    z->set_datawrite(524288ull * (l + 1) + i);
  }
  auto* vs = st->mutable_violationstats();
  vs->set_currentaccumulatedcounter(9123456 + i);
  vs->set_processorhotresidencyaccumulated(0);
  vs->set_pptresidencyaccumulated(1520 + i);
  vs->set_socketthermalresidencyaccumulated(0);
  vs->set_vrthermalresidencyaccumulated(0);
  vs->set_hbmthermalresidencyaccumulated(0);
  vs->set_processorhotresidencypercentage(0);
  vs->set_pptresidencypercentage(1);
  vs->set_socketthermalresidencypercentage(0);
  vs->set_vrthermalresidencypercentage(0);
  vs->set_hbmthermalresidencypercentage(0);
  // One pass appends to all eight lists, so the same index means the same instance in each. The
  // accumulated total equals the power part because the thermal part is 0; raise one and the total
  // must follow.
  for (int x = 0; x < 8; ++x) {
    vs->add_gfxbelowhostlimitpoweraccumulated(300 + x);
    vs->add_gfxbelowhostlimitthmaccumulated(0);
    vs->add_gfxlowutilizationaccumulated(8000000 + x);
    vs->add_gfxbelowhostlimittotalaccumulated(300 + x);
    vs->add_gfxbelowhostlimitpowerpercentage(0);
    vs->add_gfxbelowhostlimitthmpercentage(0);
    vs->add_gfxlowutilizationpercentage(87);
    vs->add_gfxbelowhostlimittotalpercentage(0);
  }
  st->set_ubbpower(4350);
  st->set_ubbpowercap(6000);
}

// The returned pointer refers to an entry owned by `gpu`. The caller then sets the number in the
// same value record that already holds the units.
zelgpu::GPUWatchAttr* AddAttr(zelgpu::GPUWatchAttrs* gpu, zelgpu::GPUWatchAttrId id,
                              const char* units) {
  auto* a = gpu->add_attr();
  a->set_id(id);
  a->mutable_value()->set_units(units);
  return a;
}

// Values come out per GPU, then per attribute, in the order given, and nothing removes duplicates:
// HostScenario(1) passes GPU 0 twice and gets two entries for it. Temperature, power and
// utilization repeat the formulas of FillStats, so for GPU 3 both show 47.5, 144 and 15. Change
// them in both places.
zelgpu::GPUWatch MakeWatch(int w, const std::vector<int>& gpus,
                           const std::vector<zelgpu::GPUWatchAttrId>& attrs, int subscribers) {
  zelgpu::GPUWatch watch;
  auto* spec = watch.mutable_spec();
  spec->set_id(WatchId(w));
  for (int g : gpus) spec->add_gpu(GPUId(g));
  for (auto a : attrs) spec->add_attribute(a);
  spec->set_fastperiodsecs(1);
  spec->set_slowperiodsecs(30);
  watch.mutable_status()->set_numsubscribers(subscribers);
  auto* stats = watch.mutable_stats();
  for (int g : gpus) {
    auto* values = stats->add_gpuwatchattr();
    values->set_gpu(GPUId(g));
    for (auto id : attrs) {
      switch (id) {
        case zelgpu::GPU_WATCH_ATTR_ID_GPU_CLOCK:
          AddAttr(values, id, "MHz")->mutable_value()->set_longval(136 + Place(g));
          break;
        case zelgpu::GPU_WATCH_ATTR_ID_GPU_TEMP:
          AddAttr(values, id, "C")->mutable_value()->set_floatval(44.5f + Place(g));
          break;
        case zelgpu::GPU_WATCH_ATTR_ID_POWER_USAGE:
          AddAttr(values, id, "W")->mutable_value()->set_longval(141 + Place(g));
          break;
        case zelgpu::GPU_WATCH_ATTR_ID_GPU_UTIL:
          AddAttr(values, id, "%")->mutable_value()->set_longval(12 + Place(g));
          break;
        // This attribute has one value per clock, so it fills the indexed list and leaves the
        // plain number unset. The values are 136, 900 and 138 for every GPU.
        case zelgpu::GPU_WATCH_ATTR_ID_CLOCK_FREQ_CURRENT: {
          auto* v = AddAttr(values, id, "MHz")->mutable_value();
          const char* types[] = {"gfx", "mem", "vclk"};
          for (uint32_t k = 0; k < 3; ++k) {
            auto* e = v->add_indexedval();
            e->set_index(k);
            e->set_subtype(types[k]);
            e->set_longval(k == 1 ? 900 : 136 + k);
          }
          break;
        }
        // The ECC totals of the second watch end up here and read 0 for every GPU.
        default:
          AddAttr(values, id, "")->mutable_value()->set_longval(0);
      }
    }
  }
  return watch;
}

zelgpu::Event MakeEvent(zelgpu::EventId id, zelgpu::EventSeverity severity, int gpu,
                        int64_t seconds, int32_t nanos, const char* description) {
  zelgpu::Event e;
  e.set_id(id);
  e.set_category(zelgpu::EVENT_CATEGORY_NONE);
  e.set_severity(severity);
  e.mutable_time()->set_seconds(seconds);
  e.mutable_time()->set_nanos(nanos);
  e.set_gpu(GPUId(gpu));
  e.set_description(description);
  return e;
}

// The entry does not say which GPU it belongs to; the enclosing record set up in HostCPER does.
// Each element of `fields` becomes one id, in order.
zelgpu::CPEREntry MakeCPER(const char* record, zelgpu::CPERSeverity severity,
                           zelgpu::CPERNotificationType type, const char* time,
                           std::vector<uint64_t> fields) {
  zelgpu::CPEREntry c;
  c.set_recordid(record);
  c.set_severity(severity);
  c.set_revision(256);
  c.set_timestamp(time);
  c.set_creatorid("zel");
  c.set_notificationtype(type);
  for (uint64_t f : fields) c.add_zfid(f);
  return c;
}

// The page size is fixed at 4096, so pass addresses that are multiples of it.
zelgpu::GPUBadPageRecord MakeBadPage(int gpu, uint64_t address, zelgpu::GPUPageStatus status) {
  zelgpu::GPUBadPageRecord r;
  r.set_gpu(GPUId(gpu));
  r.set_pageaddress(address);
  r.set_pagesize(4096);
  r.set_pagestatus(status);
  return r;
}

}  // namespace

// The kind byte keeps the two id spaces apart: GPU 1 and watch 1 share the index but not the id.
std::string GPUId(int i) { return MakeId(0x41, i); }
std::string WatchId(int i) { return MakeId(0x57, i); }

GPU MakeGPU(int i) {
  GPU gpu;
  FillSpec(i, gpu.mutable_spec());
  FillStatus(i, gpu.mutable_status());
  FillStats(i, gpu.mutable_stats());
  return gpu;
}

// The result is in index order, so element i is GPU i. `n` must not be negative, since reserve
// would take it as a huge size and throw.
std::vector<GPU> MakeGPUs(int n) {
  std::vector<GPU> gpus;
  gpus.reserve(n);
  for (int i = 0; i < n; ++i) gpus.push_back(MakeGPU(i));
  return gpus;
}

// Every GPU gets a record, even without entries. GPU 0 has one entry and GPU 3 has two, so a host
// of three GPUs shows only the first. Unlike HostScenario, this does not raise `n`: 0 gives an
// empty response.
zelgpu::GPUCPERGetResponse HostCPER(int n) {
  zelgpu::GPUCPERGetResponse out;
  for (int i = 0; i < n; ++i) {
    auto* cper = out.add_cper();
    cper->set_gpu(GPUId(i));
    if (i == 0) {
      *cper->add_cperentry() =
          MakeCPER("0:1", zelgpu::CPER_SEVERITY_NON_FATAL_CORRECTED,
                   zelgpu::CPER_NOTIFICATION_TYPE_CMC, "2024/06/12 08:14:03", {0x1f0000a1ull});
    } else if (i == 3 && n > 3) {
      *cper->add_cperentry() =
          MakeCPER("3:1", zelgpu::CPER_SEVERITY_NON_FATAL_UNCORRECTED,
                   zelgpu::CPER_NOTIFICATION_TYPE_PCIE, "2024/06/12 09:01:47",
                   {0x2a000010ull, 0x2a000011ull, 0x2a000012ull, 0x2a000013ull});
      *cper->add_cperentry() =
          MakeCPER("3:2", zelgpu::CPER_SEVERITY_FATAL, zelgpu::CPER_NOTIFICATION_TYPE_MCE,
                   "2024/06/12 09:02:10", {0x2a000020ull});
    }
  }
  return out;
}

Scenario HostScenario(int n) {
  // This has to come before the first `% n`, which would divide by zero.
  if (n < 1) n = 1;  // the watches, events and bad pages name GPUs
  Scenario s;
  for (GPU& g : MakeGPUs(n)) *s.gpus.add_response() = std::move(g);

  // Both lists are filled in step with the GPU records, and their types repeat what FillSpec sets,
  // so the partition answers agree with the GPU answers.
  for (int i = 0; i < n; ++i) {
    auto* cp = s.compute_partitions.add_response();
    cp->set_id(GPUId(i));
    cp->set_partitiontype(zelgpu::GPU_COMPUTE_PARTITION_TYPE_SPX);
    cp->add_gpupartition(GPUId(i));
    auto* mp = s.memory_partitions.add_response();
    mp->set_id(GPUId(i));
    mp->set_partitiontype(zelgpu::GPU_MEMORY_PARTITION_TYPE_NPS1);
  }
  s.cper = HostCPER(n);

  // The split into two messages lets a reader of the stream meet more than one. The `% n` keeps
  // each GPU number on the host: with 4 GPUs, 5 % 4 puts the pending page on GPU 1 beside the two
  // reserved ones.
  zelgpu::GPUBadPageGetResponse first, second;
  *first.add_record() = MakeBadPage(1 % n, 0x5a3f0000ull, zelgpu::GPU_PAGE_STATUS_RESERVED);
  *first.add_record() = MakeBadPage(1 % n, 0x5a3f4000ull, zelgpu::GPU_PAGE_STATUS_RESERVED);
  *second.add_record() = MakeBadPage(5 % n, 0x1c0080000ull, zelgpu::GPU_PAGE_STATUS_PENDING);
  s.bad_pages = {first, second};

  std::vector<int> all;
  for (int i = 0; i < n; ++i) all.push_back(i);
  *s.watches.add_response() =
      MakeWatch(1, {0, 1 % n},
                {zelgpu::GPU_WATCH_ATTR_ID_GPU_CLOCK, zelgpu::GPU_WATCH_ATTR_ID_GPU_TEMP,
                 zelgpu::GPU_WATCH_ATTR_ID_POWER_USAGE, zelgpu::GPU_WATCH_ATTR_ID_GPU_UTIL,
                 zelgpu::GPU_WATCH_ATTR_ID_CLOCK_FREQ_CURRENT},
                1);
  *s.watches.add_response() =
      MakeWatch(2, all,
                {zelgpu::GPU_WATCH_ATTR_ID_ECC_CORRECT_TOTAL,
                 zelgpu::GPU_WATCH_ATTR_ID_ECC_UNCORRECT_TOTAL},
                0);
  // Both updates are copies of the first watch as it stands now, so it must be complete by this
  // point; later changes to it would not reach them.
  s.watch_updates = {s.watches.response(0), s.watches.response(0)};

  // Event times are seconds after this base: 3907 is 09:05:07 and 5400 is 09:30:00. The recorded
  // events are added in time order.
  const int64_t t0 = 1718179200;  // 2024-06-12T08:00:00Z
  *s.events.add_event() = MakeEvent(zelgpu::EVENT_ID_GPU_PRE_RESET, zelgpu::EVENT_SEVERITY_INFO,
                                    2 % n, t0 + 61, 0, "GPU reset about to happen");
  *s.events.add_event() = MakeEvent(zelgpu::EVENT_ID_GPU_POST_RESET, zelgpu::EVENT_SEVERITY_WARN,
                                    2 % n, t0 + 63, 500000000, "GPU reset happened");
  *s.events.add_event() =
      MakeEvent(zelgpu::EVENT_ID_THERMAL_THROTTLE, zelgpu::EVENT_SEVERITY_WARN, 6 % n,
                t0 + 3907, 125000000, "Clock frequency has decreased due to temperature rise");
  *s.events.add_event() = MakeEvent(zelgpu::EVENT_ID_VM_PAGE_FAULT, zelgpu::EVENT_SEVERITY_INFO,
                                    4 % n, t0 + 5400, 0, "VM page fault occured");
  // These are kept out of the recorded events and start at 10:00:00, after the last of them, so a
  // subscriber sees time move forward.
  s.event_updates = {
      MakeEvent(zelgpu::EVENT_ID_PROCESS_START, zelgpu::EVENT_SEVERITY_WARN, 0, t0 + 7200, 0,
                "QRX process start"),
      MakeEvent(zelgpu::EVENT_ID_PROCESS_END, zelgpu::EVENT_SEVERITY_WARN, 0, t0 + 7260,
                250000000, "QRX process end")};

  // A full mesh: each GPU lists every other one at one hop, so each link appears from both ends.
  // Eight GPUs give 8 * 7 = 56 peer entries, and the count grows with the square of `n`; a single
  // GPU has no peers.
  for (int i = 0; i < n; ++i) {
    auto* topo = s.topology.add_devicetopology();
    auto* dev = topo->mutable_device();
    dev->set_id(GPUId(i));
    dev->set_type(zelgpu::DEVICE_TYPE_GPU);
    dev->set_name("GPU" + std::to_string(i));
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      auto* peer = topo->add_peerdevice();
      peer->mutable_peerdevice()->set_id(GPUId(j));
      peer->mutable_peerdevice()->set_type(zelgpu::DEVICE_TYPE_GPU);
      peer->mutable_peerdevice()->set_name("GPU" + std::to_string(j));
      peer->mutable_connection()->set_type(zelgpu::IO_LINK_TYPE_ZLK);
      peer->set_numhops(1);
      peer->set_weight(15);
    }
  }

  // Trace settings and version do not depend on the GPU count.
  s.trace.set_tracelevel(zelgpu::TRACE_LEVEL_INFO);
  s.trace.set_tracefile("/var/log/corvald/corvald.log");
  s.trace.set_apitraceen(false);
  s.version.set_version("1.3.0-sim");
  return s;
}

}  // namespace sim
