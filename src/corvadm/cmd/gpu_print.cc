/*
 * Turns one GPU message into lines of labelled text: its spec, its status or its statistics. Each
 * of the three entry functions builds a Listing, which fixes prefix and label width, and sends the
 * readings through it, many of them from tables of labels and accessors. Readings that equal a
 * not-available value, and in many lines zero, are dropped. Lines of a titled group first call a
 * head printer, which writes the title once, so a group with nothing to show leaves no title. The
 * mark for this lives in the Listing, so BeginGroup must come before each new group.
 */
#include "corvadm/cmd/gpu_print.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

#include "corvadm/utils/format.h"
#include "corvadm/utils/ids.h"
#include "sys/unicode_case.h"

namespace corvadm::cmd {
namespace {

using utils::EnumLower;
using utils::EnumUpper;

// Readings that the agent reports for a value that is not available.
constexpr uint64_t kW16 = 65535;
constexpr uint64_t kW32 = 4294967295u;
constexpr uint64_t kW64 = std::numeric_limits<uint64_t>::max();
// 65535 is exact in a float, so comparing with == is reliable.
constexpr float kTemperatureNA = 65535.0f;

// The values that leave a line out, as a set of bits.
enum Skip : unsigned {
  kZero = 1u << 0,
  kNA16 = 1u << 1,
  kNA32 = 1u << 2,  // on a 64-bit field too: the whole field equals 4294967295
  kNA64 = 1u << 3,
};

// With kZero | kNA16 the values 0 and 65535 are skipped, while 1, 65534 and 4294967295 are shown.
// Narrower unsigned fields widen to 64 bits without changing value, so one function serves them
// too.
bool Skipped(uint64_t v, unsigned skip) {
  return ((skip & kZero) && v == 0) || ((skip & kNA16) && v == kW16) ||
         ((skip & kNA32) && v == kW32) || ((skip & kNA64) && v == kW64);
}

// Wider than kWidth by the two blanks of kSectionPrefix. In the combined listing the spec lines
// start at the margin with 40 columns and the section lines take 2 + 38, so the separators stand
// in one column.
constexpr size_t kSpecWidth = 40;
constexpr size_t kWidth = 38;
constexpr size_t kRuleWidth = 90;
constexpr std::string_view kSectionPrefix = "  ";

using HeadPrinter = void (*)(GroupHead&, std::ostream&, std::string_view);

// The lines of one listing, each after the listing's prefix, and the head
// state of its current group. Top-level labels take `width` columns; nested
// ones start two blanks further in and take two columns less, so that all
// separators line up.
class Listing {
 public:
  // Keeps a reference and a view, not copies, so the stream and the characters of the prefix must
  // outlive the listing. The prefixes in use are the constant kSectionPrefix and an empty view.
  Listing(std::ostream& out, std::string_view prefix, size_t width)
      : out_(out), prefix_(prefix), width_(width) {}

  std::ostream& out() const { return out_; }
  std::string_view prefix() const { return prefix_; }

  void Line(std::string_view label, std::string_view value) const {
    out_ << prefix_ << utils::LabelLine(label, width_, value);
  }
  void Nested(std::string_view label, std::string_view value) const {
    out_ << prefix_ << "  " << utils::LabelLine(label, width_ - 2, value);
  }
  // A group begins: its head is written before its first line.
  void BeginGroup() { group_.Begin(); }
  // Called before each line of a group; group_ tells the printer whether the head is still due.
  void Head(HeadPrinter head) { head(group_, out_, prefix_); }
  // A nested line of a group, after the group's head.
  void GroupLine(HeadPrinter head, std::string_view label, std::string_view value) {
    Head(head);
    Nested(label, value);
  }
  // Adds no newline, so the text must bring its own.
  void Text(std::string_view text) const { out_ << prefix_ << text; }

  // The start of a nested line up to its value: "  <label> : ".
  std::string NestedHead(std::string_view label) const {
    // Has to keep the layout of Nested, because PrintList collects its line as text and that line
    // must align with the others. At width 38 it is 2 + 36 + 3 = 41 characters for a label of up
    // to 36.
    return "  " + utils::PadRight(label, width_ - 2) + " : ";
  }

 private:
  std::ostream& out_;
  std::string_view prefix_;
  size_t width_;
  // One mark for the whole listing, not one for each head. Without BeginGroup between two groups,
  // the first head written would suppress the second.
  GroupHead group_;
};

// One counter line of a table: label, the record's accessor, the values that
// leave it out and the unit written right after the number.
template <class Record>
struct Counter {
  // C++ does not convert the return type of a member function pointer, so only accessors that
  // return exactly uint64_t fit here. Readings of other types, such as the temperatures, are
  // printed by their own functions.
  std::string_view label;
  uint64_t (Record::*value)() const;
  unsigned skip;
  std::string_view unit = {};
};

// Counter lines, top-level without head, or nested under head.
template <class Record, size_t N>
void PrintCounters(Listing& l, const Counter<Record> (&lines)[N], const Record& record,
                   HeadPrinter head = nullptr) {
  // The order of the rows is the order of the output. With a head given, it goes out with the
  // first line that passes the skip test; if none passes, there is no head either.
  for (const Counter<Record>& line : lines) {
    uint64_t v = (record.*line.value)();
    if (Skipped(v, line.skip)) continue;
    std::string text = std::to_string(v) + std::string(line.unit);
    if (head != nullptr) {
      l.GroupLine(head, line.label, text);
    } else {
      l.Line(line.label, text);
    }
  }
}

// Serves labels put together at run time, such as those of the error blocks and links, as well as
// single readings outside a table.
void PrintCounter(Listing& l, std::string_view label, uint64_t v, unsigned skip) {
  if (!Skipped(v, skip)) l.Line(label, std::to_string(v));
}

void PrintGroupCounter(Listing& l, HeadPrinter head, std::string_view label, uint64_t v,
                       unsigned skip) {
  if (!Skipped(v, skip)) l.GroupLine(head, label, std::to_string(v));
}

// How a list line writes its elements.
struct ListForm {
  // Inclusive: with a limit of 100, the element 100 is a reading and 101 is not. Zero is a reading
  // too, unlike in counters with kZero.
  uint64_t max_reading;   // a larger element is not available ("N/A")
  std::string_view unit;  // after each reading
  bool wrap;              // a line break after every eighth element
};

// Percent lists: 65535, like anything above 100, is no reading.
constexpr ListForm kPercentList{100, "%", false};
constexpr ListForm kWrappedPercentList{100, "%", true};
// Only the largest 64-bit value lies above this limit, so any other accumulated number is shown.
constexpr ListForm kAccumulatedList{kW64 - 1, "", false};

// One list line under head, written only when it holds at least one reading.
template <class Values>
void PrintList(Listing& l, HeadPrinter head, std::string_view label, const Values& values,
               const ListForm& form) {
  // The line is collected as text before anything is written, because only after the last element
  // is it known whether there is a reading and so whether the head is due. Under kPercentList, the
  // elements 12, 65535, 0 give the readings 12% and 0% with a not-available entry between them;
  // 65535 alone gives neither line nor head.
  std::string head_text = l.NestedHead(label);
  // Wrapped elements continue under the first one.
  std::string wrap = "\n" + std::string(l.prefix()) + std::string(head_text.size(), ' ');
  // head_text is moved from here, so wrap has to take its size first.
  utils::ValueList list(std::move(head_text));
  size_t count = 0;
  for (uint64_t v : values) {
    if (v > form.max_reading) {
      list.AddNotAvailable();
    } else {
      list.AddValue(v, form.unit);
    }
    // count moves only for wrapping forms and includes the not-available elements: of ten
    // elements, the ninth and tenth stand on the second line.
    if (form.wrap && ++count % 8 == 0) list.Append(wrap);
  }
  if (!list.has_value()) return;
  l.Head(head);
  l.Text(list.text() + "\n");
}

// The identifier comes from the spec and the index from the status. Without a status the default
// message gives index 0, so the text ends in "(0)".
std::string IdText(const zelgpu::GPU& gpu) {
  return utils::IdToStr(gpu.spec().id()) + " (" + std::to_string(gpu.status().index()) + ")";
}

std::string RangeText(uint64_t low, uint64_t high) {
  return std::to_string(low) + " - " + std::to_string(high);
}

void PrintClosingRule(std::ostream& out) { out << "\n" << std::string(kRuleWidth, '-') << "\n"; }

// The head of a status or statistics listing; returns the prefix of the lines
// that follow it.
std::string_view PrintSectionHead(std::ostream& out, const zelgpu::GPU& gpu, bool standalone,
                                  std::string_view section) {
  // A standalone listing names the GPU and uses no prefix. In the combined listing the spec has
  // already named it, so only the section title is written and the lines after it are indented by
  // the returned prefix.
  if (standalone) {
    out << "\n" << utils::LabelLine("GPU id", kWidth, IdText(gpu));
    return {};
  }
  out << "\n" << section << " :\n";
  return kSectionPrefix;
}

// --- status ---------------------------------------------------------------

void PrintTextUnlessBlank(Listing& l, std::string_view label, const std::string& text) {
  if (!utils::IsBlank(text)) l.Line(label, text);
}

void PrintFirmware(Listing& l, const zelgpu::GPUStatus& s) {
  // Tested first because the title below is plain text and not a group head: it is written at
  // once, whatever follows.
  if (s.firmwareversion().empty()) return;
  l.Text("Firmware versions:\n");
  for (const zelgpu::GPUFirmwareVersion& fw : s.firmwareversion()) {
    l.Nested(fw.firmware() + " firmware version", fw.version());
  }
}

// Entries of one clock type in a row are numbered from 0 (SYSTEM_0,
// SYSTEM_1); entries that are left out keep their number.
void PrintClocks(Listing& l, const zelgpu::GPUStatus& s) {
  std::string previous_type;
  int run = 0;
  // Needed for a first entry whose type text is empty: it would equal the empty previous_type and
  // be numbered 1 instead of 0.
  bool first = true;
  for (const zelgpu::GPUClockStatus& clock : s.clockstatus()) {
    std::string type = EnumUpper(clock.type(), "GPU_CLOCK_TYPE_");
    // Counted before the skip test below: of two SYSTEM entries, the first with frequency 0, only
    // SYSTEM_1 is printed. A change of type restarts the count, so SYSTEM, another type, SYSTEM
    // gives SYSTEM_0 twice.
    run = (first || type != previous_type) ? 0 : run + 1;
    first = false;
    previous_type = type;
    // One unavailable bound drops the whole entry, not just its range line. A bound of zero is
    // printed as it stands.
    if (clock.type() == 0 || Skipped(clock.frequency(), kZero | kNA16 | kNA32) ||
        clock.lowfrequency() == kW32 || clock.highfrequency() == kW32) {
      continue;
    }
    l.Line("GPU clock type", type + "_" + std::to_string(run));
    l.Nested("Frequency (in MHz)", std::to_string(clock.frequency()));
    l.Nested("Frequency range (in MHz)", RangeText(clock.lowfrequency(), clock.highfrequency()));
    if (clock.locked()) l.Nested("Clock locked", "true");
    if (clock.deepsleep()) l.Nested("Deep sleep enabled", "true");
  }
}

// The unavailable value differs by line: lane counts treat 65535 as missing, speeds and bandwidth
// 4294967295. The head comes out with whichever line passes first, so a message of zeros and empty
// text prints nothing.
void PrintPCIeStatus(Listing& l, const zelgpu::GPUPCIeStatus& p) {
  l.BeginGroup();
  HeadPrinter head = printPCIeStatusHdr;
  PrintGroupCounter(l, head, "Version", p.version(), kZero);
  if (p.slottype() != 0) {
    l.GroupLine(head, "Card form factor", EnumLower(p.slottype(), "PCIE_SLOT_TYPE_"));
  }
  if (!p.pciebusid().empty()) l.GroupLine(head, "Bus id", p.pciebusid());
  PrintGroupCounter(l, head, "Current number of lanes", p.width(), kZero | kNA16);
  PrintGroupCounter(l, head, "Maximum number of lanes", p.maxwidth(), kZero | kNA16);
  PrintGroupCounter(l, head, "Current speed (in GT/s)", p.speed(), kZero | kNA32);
  PrintGroupCounter(l, head, "Maximum speed (in GT/s)", p.maxspeed(), kZero | kNA32);
  PrintGroupCounter(l, head, "Current bandwidth (in MB/s)", p.bandwidth(), kZero | kNA32);
}

void PrintVRAMStatus(Listing& l, const zelgpu::GPUVRAMStatus& v) {
  l.BeginGroup();
  HeadPrinter head = printVRAMStatusHdr;
  if (v.type() != 0) l.GroupLine(head, "VRAM type", EnumLower(v.type(), "VRAM_TYPE_"));
  // Written even without a vendor, as "-", so a VRAM message that is present brings out its head
  // whatever else it holds.
  l.GroupLine(head, "VRAM vendor", v.vendor().empty() ? "-" : sys::ToLowerUtf8(v.vendor()));
  PrintGroupCounter(l, head, "VRAM size (in MB)", v.size(), kZero);
  PrintGroupCounter(l, head, "VRAM max bandwidth (in GB/s)", v.maxbandwidth(), kZero);
}

// --- statistics -----------------------------------------------------------

using Stats = zelgpu::GPUStats;
using Violation = zelgpu::GPUViolationStats;

constexpr Counter<Stats> kPowerLines[] = {
    {"Current graphics power (in Watts)", &Stats::packagepower, kZero | kNA16},
    {"Average graphics power (in Watts)", &Stats::avgpackagepower, kZero | kNA16},
};

constexpr Counter<zelgpu::GPUVoltage> kVoltageLines[] = {
    {"Current voltage (in mV)", &zelgpu::GPUVoltage::voltage, kZero | kNA16},
    {"Current graphics voltage(in mV)", &zelgpu::GPUVoltage::gfxvoltage, kZero | kNA16},
    {"Current memory voltage(in mV)", &zelgpu::GPUVoltage::memoryvoltage, kZero | kNA16},
};

using PCIeStats = zelgpu::GPUPCIeStats;
// The two byte totals have no kZero, so 0 bytes is printed as a reading, while the other counters
// of this group vanish at 0.
constexpr Counter<PCIeStats> kPCIeStatsLines[] = {
    {"Replay count", &PCIeStats::replaycount, kZero | kNA64},
    {"Recovery count", &PCIeStats::recoverycount, kZero | kNA64},
    {"Replay rollover count", &PCIeStats::replayrollovercount, kZero | kNA64},
    {"NACKs sent", &PCIeStats::nacksentcount, kZero | kNA64 | kNA32},
    {"NACKs received", &PCIeStats::nackreceivedcount, kZero | kNA64 | kNA32},
    {"Total received bytes", &PCIeStats::rxbytes, kNA64},
    {"Total transmitted bytes", &PCIeStats::txbytes, kNA64},
    {"Bidirectional bandwidth (in GB/s)", &PCIeStats::bidirbandwidth, kZero | kNA16 | kNA64},
};

using VRAMUsage = zelgpu::GPUVRAMUsage;
constexpr Counter<VRAMUsage> kVRAMUsageLines[] = {
    {"Total VRAM (in MB)", &VRAMUsage::totalvram, kZero},
    {"Used VRAM (in MB)", &VRAMUsage::usedvram, kZero},
    {"Free VRAM (in MB)", &VRAMUsage::freevram, kZero},
    {"Total visible VRAM (in MB)", &VRAMUsage::totalvisiblevram, kZero},
    {"Used visible VRAM (in MB)", &VRAMUsage::usedvisiblevram, kZero},
    {"Free visible VRAM (in MB)", &VRAMUsage::freevisiblevram, kZero},
    {"Total GTT (in MB)", &VRAMUsage::totalgtt, kZero},
    {"Used GTT (in MB)", &VRAMUsage::usedgtt, kZero},
    {"Free GTT (in MB)", &VRAMUsage::freegtt, kZero},
};

constexpr Counter<Stats> kErrorTotalLines[] = {
    {"Total correctable errors", &Stats::totalcorrectableerrors, kZero},
    {"Total uncorrectable errors", &Stats::totaluncorrectableerrors, kZero},
    {"Total deferred errors", &Stats::totaldeferrederrors, kZero},
};

// A row yields up to three lines: the block name followed by correctable, uncorrectable and
// deferred errors. The three pointers have the same type, so swapping two of them would compile
// and print counts under the wrong label.
struct BlockErrors {
  std::string_view block;
  uint64_t (Stats::*correctable)() const;
  uint64_t (Stats::*uncorrectable)() const;
  uint64_t (Stats::*deferred)() const;
};

constexpr BlockErrors kBlockErrors[] = {
    {"SDMA", &Stats::sdmacorrectableerrors, &Stats::sdmauncorrectableerrors,
     &Stats::sdmadeferrederrors},
    {"GFX", &Stats::gfxcorrectableerrors, &Stats::gfxuncorrectableerrors,
     &Stats::gfxdeferrederrors},
    {"MMHUB", &Stats::mmhubcorrectableerrors, &Stats::mmhubuncorrectableerrors,
     &Stats::mmhubdeferrederrors},
    {"ATHUB", &Stats::athubcorrectableerrors, &Stats::athubuncorrectableerrors,
     &Stats::athubdeferrederrors},
    {"BIF", &Stats::bifcorrectableerrors, &Stats::bifuncorrectableerrors,
     &Stats::bifdeferrederrors},
    {"HDP", &Stats::hdpcorrectableerrors, &Stats::hdpuncorrectableerrors,
     &Stats::hdpdeferrederrors},
    {"ZLK WAFL", &Stats::zlkwaflcorrectableerrors, &Stats::zlkwafluncorrectableerrors,
     &Stats::zlkwafldeferrederrors},
    {"DF", &Stats::dfcorrectableerrors, &Stats::dfuncorrectableerrors, &Stats::dfdeferrederrors},
    {"SMN", &Stats::smncorrectableerrors, &Stats::smnuncorrectableerrors,
     &Stats::smndeferrederrors},
    {"SEM", &Stats::semcorrectableerrors, &Stats::semuncorrectableerrors,
     &Stats::semdeferrederrors},
    {"MP0", &Stats::mp0correctableerrors, &Stats::mp0uncorrectableerrors,
     &Stats::mp0deferrederrors},
    {"MP1", &Stats::mp1correctableerrors, &Stats::mp1uncorrectableerrors,
     &Stats::mp1deferrederrors},
    {"FUSE", &Stats::fusecorrectableerrors, &Stats::fuseuncorrectableerrors,
     &Stats::fusedeferrederrors},
    {"UMC", &Stats::umccorrectableerrors, &Stats::umcuncorrectableerrors,
     &Stats::umcdeferrederrors},
    {"MCA", &Stats::mcacorrectableerrors, &Stats::mcauncorrectableerrors,
     &Stats::mcadeferrederrors},
    {"VCN", &Stats::vcncorrectableerrors, &Stats::vcnuncorrectableerrors,
     &Stats::vcndeferrederrors},
    {"JPEG", &Stats::jpegcorrectableerrors, &Stats::jpeguncorrectableerrors,
     &Stats::jpegdeferrederrors},
    {"IH", &Stats::ihcorrectableerrors, &Stats::ihuncorrectableerrors, &Stats::ihdeferrederrors},
    {"MPIO", &Stats::mpiocorrectableerrors, &Stats::mpiouncorrectableerrors,
     &Stats::mpiodeferrederrors},
};

// The units are part of these labels. The skip sets differ by row: fan speed also drops 65535, and
// the two accumulated activities drop both the 32-bit and the 64-bit maximum, while the other rows
// drop only 0.
constexpr Counter<Stats> kLinkAndActivityLines[] = {
    {"Nops sent to ZLK neighbor0", &Stats::zlkneighbor0txnops, kZero},
    {"Outgoing requests to ZLK neighbor0", &Stats::zlkneighbor0txrequests, kZero},
    {"Outgoing responses to ZLK neighbor0", &Stats::zlkneighbor0txresponses, kZero},
    {"Data beats sent to neighbor0", &Stats::zlkneighbor0txbeats, kZero},
    {"Nops sent to ZLK neighbor1", &Stats::zlkneighbor1txnops, kZero},
    {"Outgoing requests to ZLK neighbor1", &Stats::zlkneighbor1txrequests, kZero},
    {"Outgoing responses to ZLK neighbor1", &Stats::zlkneighbor1txresponses, kZero},
    {"Data beats sent to neighbor1", &Stats::zlkneighbor1txbeats, kZero},
    {"Tx throughput to ZLK neighbor0 (in BPS)", &Stats::zlkneighbor0txthroughput, kZero},
    {"Tx throughput to ZLK neighbor1 (in BPS)", &Stats::zlkneighbor1txthroughput, kZero},
    {"Tx throughput to ZLK neighbor2 (in BPS)", &Stats::zlkneighbor2txthroughput, kZero},
    {"Tx throughput to ZLK neighbor3 (in BPS)", &Stats::zlkneighbor3txthroughput, kZero},
    {"Tx throughput to ZLK neighbor4 (in BPS)", &Stats::zlkneighbor4txthroughput, kZero},
    {"Tx throughput to ZLK neighbor5 (in BPS)", &Stats::zlkneighbor5txthroughput, kZero},
    {"Power usage (in Watts)", &Stats::powerusage, kZero},
    {"Fan speed (in RPMs)", &Stats::fanspeed, kZero | kNA16},
    {"GFX activity accumulated", &Stats::gfxactivityaccumulated, kZero | kNA32 | kNA64},
    {"Memory activity accumulated", &Stats::memoryactivityaccumulated, kZero | kNA32 | kNA64},
};

// Zero is shown in these lines; just the 64-bit maximum is left out. The percentages carry their
// unit in the last field, so 12 prints as "12%".
constexpr Counter<Violation> kViolationLines[] = {
    {"Current accumulated counter", &Violation::currentaccumulatedcounter, kNA64},
    {"Processor hot residency accumulated", &Violation::processorhotresidencyaccumulated, kNA64},
    {"PPT residency accumulated", &Violation::pptresidencyaccumulated, kNA64},
    {"Socket thermal residency accumulated", &Violation::socketthermalresidencyaccumulated, kNA64},
    {"VR thermal residency accumulated", &Violation::vrthermalresidencyaccumulated, kNA64},
    {"HBM thermal residency accumulated", &Violation::hbmthermalresidencyaccumulated, kNA64},
    {"Processor hot residency percentage", &Violation::processorhotresidencypercentage, kNA64, "%"},
    {"PPT residency percentage", &Violation::pptresidencypercentage, kNA64, "%"},
    {"Socket thermal residency percentage", &Violation::socketthermalresidencypercentage, kNA64,
     "%"},
    {"VR thermal residency percentage", &Violation::vrthermalresidencypercentage, kNA64, "%"},
    {"HBM thermal residency percentage", &Violation::hbmthermalresidencypercentage, kNA64, "%"},
};

// The host-limit lists of the GFX clock, each as accumulated and as
// percentage readings.
using ViolationList = const google::protobuf::RepeatedField<uint64_t>& (Violation::*)() const;
// One label serves both lists. They are printed in separate groups, so the group head is what
// tells accumulated from percentage readings.
struct HostLimitList {
  std::string_view label;
  ViolationList accumulated;
  ViolationList percentage;
};

constexpr HostLimitList kHostLimitLists[] = {
    {"Power", &Violation::gfxbelowhostlimitpoweraccumulated,
     &Violation::gfxbelowhostlimitpowerpercentage},
    {"Thermal", &Violation::gfxbelowhostlimitthmaccumulated,
     &Violation::gfxbelowhostlimitthmpercentage},
    {"Low Utilization", &Violation::gfxlowutilizationaccumulated,
     &Violation::gfxlowutilizationpercentage},
    {"Total", &Violation::gfxbelowhostlimittotalaccumulated,
     &Violation::gfxbelowhostlimittotalpercentage},
};

void PrintTemperature(Listing& l, std::string_view label, float v) {
  if (v == 0.0f || v == kTemperatureNA) return;  // NaN passes and is printed
  l.GroupLine(printTemperatureHdr, label, utils::FixedText(v, 1));
}

void PrintTemperatures(Listing& l, const zelgpu::GPUTemperatureStats& t) {
  l.BeginGroup();
  PrintTemperature(l, "Edge temperature (in C)", t.edgetemperature());
  PrintTemperature(l, "Junction temperature (in C)", t.junctiontemperature());
  PrintTemperature(l, "VRAM temperature (in C)", t.memorytemperature());
  // The number is the position in the message, not a count of printed lines: readings 40, 0 and 42
  // print as HBM 0 and HBM 2.
  for (int i = 0; i < t.hbmtemperature_size(); ++i) {
    PrintTemperature(l, "HBM " + std::to_string(i) + " temperature (in C)", t.hbmtemperature(i));
  }
}

void PrintUsage(Listing& l, const zelgpu::GPUUsage& u) {
  l.BeginGroup();
  HeadPrinter head = printUsageHdr;
  const std::pair<std::string_view, uint32_t> activities[] = {
      {"GFX activity", u.gfxactivity()},
      {"UMC activity", u.umcactivity()},
      {"MM activity", u.mmactivity()},
  };
  for (const auto& [label, v] : activities) {
    // The range test drops 0 and 65535 alike. The lists below differ: a 0 in them is a reading and
    // is printed.
    if (v >= 1 && v <= 100) l.GroupLine(head, label, std::to_string(v));
  }
  PrintList(l, head, "VCN activity", u.vcnactivity(), kPercentList);
  PrintList(l, head, "JPEG activity", u.jpegactivity(), kWrappedPercentList);
  PrintList(l, head, "GFX utilization", u.gfxbusyinst(), kPercentList);
  PrintList(l, head, "VCN utilization", u.vcnbusyinst(), kPercentList);
  PrintList(l, head, "JPEG utilization", u.jpegbusyinst(), kWrappedPercentList);
}

void PrintErrorsAndCounters(Listing& l, const Stats& s) {
  // A floating-point value does not fit the counter tables, so it has its own test and is printed
  // with two decimals.
  if (s.energyconsumed() != 0.0) {
    l.Line("Accumulated energy consumed (in uJ)", utils::FixedText(s.energyconsumed(), 2));
  }
  PrintCounters(l, kErrorTotalLines, s);
  for (const BlockErrors& b : kBlockErrors) {
    std::string block(b.block);
    PrintCounter(l, block + " correctable errors", (s.*b.correctable)(), kZero);
    PrintCounter(l, block + " uncorrectable errors", (s.*b.uncorrectable)(), kZero);
    PrintCounter(l, block + " deferred errors", (s.*b.deferred)(), kZero);
  }
  PrintCounters(l, kLinkAndActivityLines, s);
  int n = 0;
  for (const zelgpu::GPUZLKLinkStats& link : s.zlklinkstats()) {
    // The number rises for each link, printed or not, so names keep to the position in the
    // message: if both counters of the first link are 0, the first line printed can only be for
    // Link 2 or later.
    std::string name = "Link " + std::to_string(++n);
    PrintCounter(l, name + " data read (in KB)", link.dataread(), kZero | kNA64);
    PrintCounter(l, name + " data written (in KB)", link.datawrite(), kZero | kNA64);
  }
}

void PrintViolations(Listing& l, const Violation& v) {
  // The counter lines that follow have no head, so this serves the accumulated lists. An earlier
  // group, such as VRAM usage, may have left the mark set.
  l.BeginGroup();
  PrintCounters(l, kViolationLines, v);

  for (const HostLimitList& list : kHostLimitLists) {
    PrintList(l, printViolationAccumulatedHdr, list.label, (v.*list.accumulated)(),
              kAccumulatedList);
  }
  // Starts a second group; otherwise the percentage head would stay unwritten once the accumulated
  // head had gone out.
  l.BeginGroup();
  for (const HostLimitList& list : kHostLimitLists) {
    PrintList(l, printViolationPercentageHdr, list.label, (v.*list.percentage)(), kPercentList);
  }
}

}  // namespace

// Writes no section title, as its Id line comes first and opens the block in both uses. The sign
// for an absent value differs by field: 0 for the enums and power caps, the 32-bit maximum for
// overdrive level and clock bounds, the 64-bit maximum for fan speed. An overdrive level or fan
// speed of 0 is therefore printed.
void printGPUSpec(std::ostream& out, const zelgpu::GPU& gpu, bool standalone) {
  const zelgpu::GPUSpec& spec = gpu.spec();
  Listing l(out, {}, kSpecWidth);
  l.Line("Id", IdText(gpu));
  if (spec.adminstate() != 0) {
    l.Line("Admin state", EnumLower(spec.adminstate(), "GPU_ADMIN_STATE_"));
  }
  if (spec.overdrivelevel() != kW32) {
    l.Line("Clock overdrive level", std::to_string(spec.overdrivelevel()));
  }
  for (const zelgpu::GPUPowerCap& cap : spec.gpupowercap()) {
    if (cap.powercap() == 0) continue;
    std::string label =
        "GPU power cap " + EnumUpper(cap.type(), "GPU_POWER_CAP_TYPE_") + " (in watts)";
    l.Line(label, std::to_string(cap.powercap()));
  }
  if (spec.performancelevel() != 0) {
    l.Line("Performance level", EnumLower(spec.performancelevel(), "GPU_PERF_LEVEL_"));
  }
  for (const zelgpu::GPUClockFrequencyRange& range : spec.clockfrequency()) {
    if (range.lowfrequency() == kW32 || range.highfrequency() == kW32) continue;
    l.Line("GPU clock type", EnumUpper(range.clocktype(), "GPU_CLOCK_TYPE_"));
    l.Nested("Frequency range (in MHz)", RangeText(range.lowfrequency(), range.highfrequency()));
  }
  if (spec.fanspeed() != kW64) l.Line("Fan speed", std::to_string(spec.fanspeed()));
  if (spec.computepartitiontype() != 0) {
    l.Line("Compute partition type",
           EnumUpper(spec.computepartitiontype(), "GPU_COMPUTE_PARTITION_TYPE_"));
  }
  if (spec.memorypartitiontype() != 0) {
    l.Line("Memory partition type",
           EnumUpper(spec.memorypartitiontype(), "GPU_MEMORY_PARTITION_TYPE_"));
  }
  if (standalone) PrintClosingRule(out);
}

void printGPUStatus(std::ostream& out, const zelgpu::GPU& gpu, bool standalone) {
  const zelgpu::GPUStatus& s = gpu.status();
  // PrintSectionHead runs while the arguments are evaluated, so the head is on the output before
  // the first line, and the prefix it returns indents the rest.
  Listing l(out, PrintSectionHead(out, gpu, standalone, "Status"), kWidth);
  // The six lines from here to the handle have no test, so a GPU without a status still prints
  // them, with the values of a default message.
  l.Line("Index", std::to_string(s.index()));
  l.Line("QRX id", std::to_string(s.qrxid()));
  l.Line("DRM render id", std::to_string(s.drmrenderid()));
  l.Line("DRM card id", std::to_string(s.drmcardid()));
  l.Line("Virtualization mode", EnumLower(s.virtualizationmode(), "GPU_VIRTUALIZATION_MODE_"));
  l.Line("GPU handle", "0x" + utils::HexText(s.gpuhandle()));
  PrintTextUnlessBlank(l, "Serial number", s.serialnum());
  PrintTextUnlessBlank(l, "Card series", s.cardseries());
  PrintTextUnlessBlank(l, "Card model", s.cardmodel());
  PrintTextUnlessBlank(l, "Card vendor", s.cardvendor());
  PrintTextUnlessBlank(l, "Card SKU", s.cardsku());
  PrintTextUnlessBlank(l, "Market name", s.marketname());
  PrintTextUnlessBlank(l, "Driver version", s.driverversion());
  PrintTextUnlessBlank(l, "VBIOS part number", s.vbiospartnumber());
  PrintTextUnlessBlank(l, "VBIOS version", s.vbiosversion());
  // The partition id is a status field, but the spec decides whether it is shown. An id of 0 is
  // printed like any other.
  if (gpu.spec().computepartitiontype() != 0) {
    l.Line("Partition Id", std::to_string(s.partitionid()));
  }
  PrintFirmware(l, s);
  if (!s.memoryvendor().empty()) l.Line("Memory vendor", s.memoryvendor());
  if (s.operstatus() != 0) {
    l.Line("Operational status", EnumLower(s.operstatus(), "GPU_OPER_STATUS_"));
  }
  PrintClocks(l, s);
  // Unset submessages read as empty defaults, so this loop and the ZLK lines need no has_ test:
  // they find no processes and only zeros.
  for (const zelgpu::ProcessInfo& p : s.processstatus().processinfo()) {
    l.Line("Process id " + std::to_string(p.pid()) + " CU occupancy",
           std::to_string(p.cuoccupancy()) + " %");
  }
  const zelgpu::GPUZLKStatus& zlk = s.zlkstatus();
  if (zlk.errorstatus() != 0) {
    l.Line("ZLK error status", EnumLower(zlk.errorstatus(), "GPU_ZLK_STATUS_"));
  }
  PrintCounter(l, "ZLK link width (in GB/s)", zlk.width(), kZero | kNA16 | kNA64);
  PrintCounter(l, "ZLK link speed (in GB/s)", zlk.speed(), kZero | kNA16 | kNA64);
  if (s.throttlingstatus() != 0) {
    l.Line("GPU throttling", EnumLower(s.throttlingstatus(), "GPU_THROTTLING_STATUS_"));
  }
  PrintCounter(l, "FW timestamp (in ns)", s.fwtimestamp(), kZero | kNA64);
  if (s.has_pciestatus()) PrintPCIeStatus(l, s.pciestatus());
  // Without the has_ test a default message would still print the VRAM head and a vendor of "-".
  if (s.has_vramstatus()) PrintVRAMStatus(l, s.vramstatus());
  if (standalone) PrintClosingRule(out);
}

// Power lines come first, then the groups with heads, then counters without one. Each group calls
// BeginGroup before its lines, here or in its helper, because they all share the listing's one
// mark. standalone changes the head alone.
void printGPUStats(std::ostream& out, const zelgpu::GPU& gpu, bool standalone) {
  const Stats& s = gpu.stats();
  Listing l(out, PrintSectionHead(out, gpu, standalone, "Statistics"), kWidth);
  PrintCounters(l, kPowerLines, s);
  if (s.has_temperature()) PrintTemperatures(l, s.temperature());
  if (s.has_usage()) PrintUsage(l, s.usage());
  if (s.has_voltage()) {
    l.BeginGroup();
    PrintCounters(l, kVoltageLines, s.voltage(), printVoltageHdr);
  }
  if (s.has_pciestats()) {
    l.BeginGroup();
    PrintCounters(l, kPCIeStatsLines, s.pciestats(), printPCIeHdr);
  }
  if (s.has_vramusage()) {
    l.BeginGroup();
    PrintCounters(l, kVRAMUsageLines, s.vramusage(), printVRAMUsageHdr);
  }
  // Its lines have no head and stand at the top level, right after whichever group came last.
  PrintErrorsAndCounters(l, s);
  if (s.has_violationstats()) PrintViolations(l, s.violationstats());
  PrintClosingRule(out);  // also in the "all" listing, where it closes the GPU
}

// Runs before each line of a group; once the mark is set, further calls do nothing until a new
// group begins. The text has to end in its own newline.
void GroupHead::Write(std::ostream& out, std::string_view prefix, std::string_view text) {
  if (written_) return;
  out << prefix << text;
  written_ = true;
}

// This and the functions below fit the HeadPrinter type, so the printing helpers can take a
// group's title as a plain function pointer. They differ in the title alone.
void printPCIeStatusHdr(GroupHead& head, std::ostream& out, std::string_view prefix) {
  head.Write(out, prefix, "PCIe status : \n");
}
void printVRAMStatusHdr(GroupHead& head, std::ostream& out, std::string_view prefix) {
  head.Write(out, prefix, "VRAM status:\n");
}
void printTemperatureHdr(GroupHead& head, std::ostream& out, std::string_view prefix) {
  head.Write(out, prefix, "Temperature information:\n");
}
void printUsageHdr(GroupHead& head, std::ostream& out, std::string_view prefix) {
  head.Write(out, prefix, "Current GPU usage:\n");
}
void printVoltageHdr(GroupHead& head, std::ostream& out, std::string_view prefix) {
  head.Write(out, prefix, "GPU voltage statistics:\n");
}
void printPCIeHdr(GroupHead& head, std::ostream& out, std::string_view prefix) {
  head.Write(out, prefix, "PCIe statistics:\n");
}
void printVRAMUsageHdr(GroupHead& head, std::ostream& out, std::string_view prefix) {
  head.Write(out, prefix, "VRAM usage:\n");
}
void printViolationAccumulatedHdr(GroupHead& head, std::ostream& out, std::string_view prefix) {
  head.Write(out, prefix, "GPU GFX clock host limit accumulated:\n");
}
void printViolationPercentageHdr(GroupHead& head, std::ostream& out, std::string_view prefix) {
  head.Write(out, prefix, "GPU GFX clock host limit percentage:\n");
}

}  // namespace corvadm::cmd
