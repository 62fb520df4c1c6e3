/*
 * Compares the text of the spec, status and statistics listings with fixture files or with strings
 * built in place. A test takes its GPU message from protobuf text or fills it through setters,
 * then passes it to Print together with one of the listing functions. The captured stream is
 * compared whole, or searched for single lines where the rest does not matter. Expected lines come
 * mostly from L, which pads a label to the listing's width, so a change of column width must be
 * made both here and in the fixtures.
 */
#include "corvadm/cmd/gpu_print.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace corvadm::cmd {
namespace {

// The leading newline matters: listing lines already end in one, so a blank line stands before the
// 90 dashes.
const std::string kRule = "\n" + std::string(90, '-') + "\n";

// Binary mode keeps the fixture's bytes as stored. If the file cannot be opened, the failure names
// it and the function returns an empty string, so the caller's comparison fails too.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(CORVADM_PRINT_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ASSERT_TRUE needs a function that returns void, so a parse error is recorded with EXPECT_TRUE
// and the caller goes on with whatever was parsed.
zelgpu::GPU ParseGPU(const std::string& text) {
  zelgpu::GPU gpu;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &gpu)) << text;
  return gpu;
}

zelgpu::GPU LoadGPU(const std::string& name) { return ParseGPU(ReadFixture(name)); }

using Printer = void (*)(std::ostream&, const zelgpu::GPU&, bool);

std::string Print(Printer printer, const zelgpu::GPU& gpu, bool standalone) {
  std::ostringstream out;
  printer(out, gpu, standalone);
  return out.str();
}

// Joins the listings in the order spec, status, statistics, each with standalone false;
// full_all.txt depends on that order.
std::string All(const zelgpu::GPU& gpu) {
  return Print(printGPUSpec, gpu, false) + Print(printGPUStatus, gpu, false) +
         Print(printGPUStats, gpu, false);
}

// "%-<width>s : %s\n" after prefix, as the listings write their lines.
std::string L(const std::string& label, const std::string& value, int width = 38,
              const std::string& prefix = "") {
  // The width counts bytes, which equals characters only for ASCII labels. The prefix stands
  // outside the width: "Id" at width 40 gets 38 spaces whatever the prefix. Text beyond 511 bytes
  // would be cut.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%-*s : %s\n", width, label.c_str(), value.c_str());
  return prefix + buf;
}

TEST(GPUListings, FullyPopulatedGPU) {
  zelgpu::GPU gpu = LoadGPU("full_gpu.textproto");
  EXPECT_EQ(Print(printGPUSpec, gpu, true), ReadFixture("full_spec.txt"));
  EXPECT_EQ(Print(printGPUStatus, gpu, true), ReadFixture("full_status.txt"));
  EXPECT_EQ(Print(printGPUStats, gpu, true), ReadFixture("full_stats.txt"));
  EXPECT_EQ(All(gpu), ReadFixture("full_all.txt"));
}

TEST(GPUListings, SentinelsAndZerosLeaveLinesOut) {
  zelgpu::GPU gpu = LoadGPU("sentinel_gpu.textproto");
  EXPECT_EQ(Print(printGPUSpec, gpu, true), ReadFixture("sentinel_spec.txt"));
  EXPECT_EQ(Print(printGPUStatus, gpu, true), ReadFixture("sentinel_status.txt"));
  EXPECT_EQ(Print(printGPUStats, gpu, true), ReadFixture("sentinel_stats.txt"));
}

TEST(GPUListings, AbsentRecordsReadAsZero) {
  // Used twice below: as it stands for the standalone form, and indented for the form that follows
  // other listings.
  const std::string first_status_lines = L("Index", "0") + L("QRX id", "0") +
                                         L("DRM render id", "0") + L("DRM card id", "0") +
                                         L("Virtualization mode", "none") + L("GPU handle", "0x0");
  zelgpu::GPU empty;
  EXPECT_EQ(
      Print(printGPUSpec, empty, true),
      L("Id", "- (0)", 40) + L("Clock overdrive level", "0", 40) + L("Fan speed", "0", 40) + kRule);
  EXPECT_EQ(Print(printGPUStatus, empty, true),
            "\n" + L("GPU id", "- (0)") + first_status_lines + kRule);
  EXPECT_EQ(Print(printGPUStats, empty, true), "\n" + L("GPU id", "- (0)") + kRule);
  // Without standalone, a section title replaces the GPU id line.
  EXPECT_EQ(Print(printGPUStats, empty, false), "\nStatistics :\n" + kRule);

  // Without status, "Partition Id" still follows the configuration.
  zelgpu::GPU partitioned =
      ParseGPU("Spec { ComputePartitionType: GPU_COMPUTE_PARTITION_TYPE_SPX }");
  // Each line moves two columns to the right and keeps its label width of 38, so the colons still
  // line up. This form of the status listing ends without the rule.
  std::string indented;
  std::istringstream lines(first_status_lines);
  for (std::string line; std::getline(lines, line);) indented += "  " + line + "\n";
  EXPECT_EQ(Print(printGPUStatus, partitioned, false),
            "\nStatus :\n" + indented + L("Partition Id", "0", 38, "  "));
}

TEST(GPUListings, EveryGroupStartsWithItsOwnHead) {
  struct Case {
    void (*head)(GroupHead&, std::ostream&, std::string_view);
    const char* text;
  } cases[] = {
      {printPCIeStatusHdr, "PCIe status : \n"},
      {printVRAMStatusHdr, "VRAM status:\n"},
      {printTemperatureHdr, "Temperature information:\n"},
      {printUsageHdr, "Current GPU usage:\n"},
      {printVoltageHdr, "GPU voltage statistics:\n"},
      {printPCIeHdr, "PCIe statistics:\n"},
      {printVRAMUsageHdr, "VRAM usage:\n"},
      {printViolationAccumulatedHdr, "GPU GFX clock host limit accumulated:\n"},
      {printViolationPercentageHdr, "GPU GFX clock host limit percentage:\n"},
  };
  for (const Case& c : cases) {
    // A new GroupHead has printed nothing, so the first call below writes the head with its
    // prefix.
    GroupHead group;
    std::ostringstream out;
    c.head(group, out, "  ");
    c.head(group, out, "  ");       // the flag is set now
    printUsageHdr(group, out, "");  // and shared by all heads
    EXPECT_EQ(out.str(), std::string("  ") + c.text);
    group.Begin();  // until the next group begins
    c.head(group, out, "");
    // Begin clears the flag, so the same head is written a second time, now with an empty prefix;
    // only the first copy is indented.
    EXPECT_EQ(out.str(), std::string("  ") + c.text + c.text);
  }

  // No head state carries from one GPU, or one listing, into the next.
  zelgpu::GPU gpu = LoadGPU("full_gpu.textproto");
  // Both listings are printed once before either is repeated, so state left behind by one would
  // show up in the second print of the other.
  std::string stats = Print(printGPUStats, gpu, true);
  std::string status = Print(printGPUStatus, gpu, true);
  EXPECT_EQ(Print(printGPUStats, gpu, true), stats);
  EXPECT_EQ(Print(printGPUStatus, gpu, true), status);
}

// A list keeps its zeros, while a scalar of 0 or 101 leaves no line. In a list, 101 beside a valid
// 100 prints as N/A, but a list of nothing except 65535 drops the line and its head as well.
TEST(GPUListings, ListLinesWrapAndSkip) {
  // Continuation lines start under the first value: 2 + 41 spaces equal the 4 of indent, 36 of
  // label and 3 of " : ". The same 43 is used in substr below to cut the newline off an empty
  // line. A new line starts after eight values, so 17 values take three lines.
  const std::string cont = "\n  " + std::string(41, ' ');
  struct Case {
    const char* usage;
    std::string want;  // between the section head and the rule
  } cases[] = {
      {"JPEGActivity: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17]",
       "  Current GPU usage:\n" + L("JPEG activity", "", 36, "    ").substr(0, 43) +
           "1% 2% 3% 4% 5% 6% 7% 8% " + cont + "9% 10% 11% 12% 13% 14% 15% 16% " + cont + "17% \n"},
      {"JPEGBusyInst: [65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535]", ""},
      {"VCNActivity: [0]", "  Current GPU usage:\n    " + std::string("VCN activity") +
                               std::string(24, ' ') + " : 0% \n"},
      {"VCNBusyInst: [101, 100]", "  Current GPU usage:\n    " + std::string("VCN utilization") +
                                      std::string(21, ' ') + " : N/A 100% \n"},
      {"GFXActivity: 0 UMCActivity: 101 MMActivity: 1",
       "  Current GPU usage:\n" + L("MM activity", "1", 36, "    ")},
  };
  for (const Case& c : cases) {
    zelgpu::GPU gpu = ParseGPU(std::string("Stats { Usage { ") + c.usage + " } }");
    EXPECT_EQ(Print(printGPUStats, gpu, false), "\nStatistics :\n" + c.want + kRule) << c.usage;
  }
}

TEST(GPUListings, UnnamedEnumValuesPrintAsNumbers) {
  zelgpu::GPU gpu = ParseGPU(R"(
    Spec {
      AdminState: 7
      OverDriveLevel: 1
      GPUPowerCap { Type: 9 PowerCap: 10 }
      PerformanceLevel: -1
      ClockFrequency { ClockType: 42 LowFrequency: 1 HighFrequency: 2 }
      FanSpeed: 3
      ComputePartitionType: 77
      MemoryPartitionType: 78
    }
    Status {
      VirtualizationMode: 12
      ClockStatus { Type: 42 Frequency: 5 }
      ClockStatus { Type: 42 Frequency: 6 }
      VRAMStatus { Type: 99 Vendor: "V" }
    })");
  EXPECT_EQ(Print(printGPUSpec, gpu, false),
            L("Id", "- (0)", 40) + L("Admin state", "7", 40) + L("Clock overdrive level", "1", 40) +
                L("GPU power cap 9 (in watts)", "10", 40) + L("Performance level", "-1", 40) +
                L("GPU clock type", "42", 40) + L("Frequency range (in MHz)", "1 - 2", 38, "  ") +
                L("Fan speed", "3", 40) + L("Compute partition type", "77", 40) +
                L("Memory partition type", "78", 40));
  std::string status = Print(printGPUStatus, gpu, true);
  EXPECT_NE(status.find(L("Virtualization mode", "12")), std::string::npos) << status;
  // Status clocks get a running index behind the type, so two entries of type 42 become 42_0 and
  // 42_1. The spec listing above prints the bare number.
  EXPECT_NE(status.find(L("GPU clock type", "42_0")), std::string::npos) << status;
  EXPECT_NE(status.find(L("GPU clock type", "42_1")), std::string::npos) << status;
  // Searching for head and line as one string also proves that the type line comes directly after
  // the head.
  EXPECT_NE(status.find("VRAM status:\n" + L("VRAM type", "99", 36, "  ")), std::string::npos)
      << status;
}

TEST(GPUListings, PeerTextsPassThroughByteForByte) {
  zelgpu::GPU gpu;
  zelgpu::GPUStatus* s = gpu.mutable_status();
  // The setters store bytes without checking that they are UTF-8, so invalid sequences get as far
  // as the listing.
  s->set_serialnum("\xc3(");
  s->set_cardmodel("\xa0");  // a lone byte is not white space
  s->set_marketname("\xe6\x97\xa5\xe6\x9c\xac X");
  zelgpu::GPUFirmwareVersion* fw = s->add_firmwareversion();
  fw->set_firmware("\xff\xfe");
  fw->set_version("\x80v1");
  s->set_memoryvendor("\x01\x7f");
  s->mutable_vramstatus()->set_vendor("\xffZK V\xc3\x89");
  std::string status = Print(printGPUStatus, gpu, true);

  // Labels are padded by characters: each invalid byte counts as one.
  std::string fw_label = "\xff\xfe firmware version";
  // The label has 19 characters: two invalid bytes plus the 17 of " firmware version". That leaves
  // 17 spaces up to width 36.
  EXPECT_NE(status.find("  " + fw_label + std::string(36 - 19, ' ') + " : \x80v1\n"),
            std::string::npos)
      << status;
  EXPECT_NE(status.find(L("Serial number", "\xc3(")), std::string::npos);
  EXPECT_NE(status.find(L("Card model", "\xa0")), std::string::npos);
  EXPECT_NE(status.find(L("Market name", "\xe6\x97\xa5\xe6\x9c\xac X")), std::string::npos);
  EXPECT_NE(status.find(L("Memory vendor", "\x01\x7f")), std::string::npos);
  // Every letter is lowered; a byte that is not UTF-8 is kept.
  EXPECT_NE(status.find(L("VRAM vendor", "\xffzk v\xc3\xa9", 36, "  ")), std::string::npos)
      << status;
  // Lowering has to work on whole characters: capital sigma, 0xCE 0xA3, becomes 0xCF 0x83, so both
  // of its bytes change.
  s->mutable_vramstatus()->set_vendor("\xc3\x84\xc3\x96\xc3\x9c VELMEM \xce\xa3");  // ÄÖÜ VELMEM Σ
  status = Print(printGPUStatus, gpu, true);
  EXPECT_NE(status.find(L("VRAM vendor", "\xc3\xa4\xc3\xb6\xc3\xbc velmem \xcf\x83", 36, "  ")),
            std::string::npos)
      << status;
}

TEST(GPUListings, NotANumberIsPrinted) {
  zelgpu::GPU gpu;
  zelgpu::GPUStats* s = gpu.mutable_stats();
  s->mutable_temperature()->set_edgetemperature(std::nanf(""));
  s->mutable_temperature()->set_junctiontemperature(std::numeric_limits<float>::infinity());
  // Only the positive 65535 is treated as no value; the negative one is printed with one decimal,
  // under its list index 0.
  s->mutable_temperature()->add_hbmtemperature(-65535.0f);
  s->set_energyconsumed(std::nan(""));
  EXPECT_EQ(Print(printGPUStats, gpu, false),
            "\nStatistics :\n  Temperature information:\n" +
                L("Edge temperature (in C)", "NaN", 36, "    ") +
                L("Junction temperature (in C)", "+Inf", 36, "    ") +
                L("HBM 0 temperature (in C)", "-65535.0", 36, "    ") +
                L("Accumulated energy consumed (in uJ)", "NaN", 38, "  ") + kRule);
}

}  // namespace
}  // namespace corvadm::cmd
