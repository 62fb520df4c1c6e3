// What reading and logging an exporter answer may hold on the heap, on
// answer shapes that once took memory in proportion to the answer: the
// metric checks and the in-band count keep only what the verdict needs, and
// the log line of a whole answer is never made whole, so a 16 MiB answer
// adds no more than a few MiB of its own (the error-context text keeps up
// to 1 MiB of the text as it passes).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "heap_peak.h"
#include "test_env.h"
#include "vitalprobe/log/logger.h"
#include "vitalprobe/metrics/gpu_metrics.h"
#include "vitalprobe/metrics/inband_ras.h"

namespace {

using vitalprobe::metrics::InbandRasAnswer;
using vitalprobe::metrics::ValueTally;

constexpr size_t kBody = size_t{16} << 20;
constexpr size_t kHeld = size_t{8} << 20;

// `head`, then `unit` repeated to about `bytes`, then `tail`.
std::string Shape(const std::string& head, const std::string& unit, const std::string& tail,
                  size_t bytes = kBody) {
  std::string body = head;
  body.reserve(bytes + head.size() + tail.size() + unit.size());
  while (body.size() < bytes) body += unit;
  return body + tail;
}

TEST(MemoryBound, MetricChecksHoldNoValues) {
  const struct {
    const char* metric;
    std::string body;
    int64_t count;
  } cases[] = {
      {"GPU_CLOCK", Shape(R"({"Response":[{"Stats":{},"Status":{"ClockStatus":[)", "{},", "{}]}}]}"),
       -1},
      {"GPU_CLOCK",
       Shape(R"({"Response":[{"Stats":{},"Status":{"ClockStatus":[)", "null,", "null]}}]}"), -1},
      {"GPU_HBM_TEMPERATURE",
       Shape(R"({"Response":[{"Stats":{"Temperature":{"HBMTemperature":[)", "1,", "1]}}}]}"), -1},
      {"GPU_VCN_ACTIVITY",
       Shape(R"({"Response":[{"Stats":{"Usage":{"VCNActivity":[)", "1,", "1]}}}]}"), -1},
      {"GPU_PACKAGE_POWER",
       Shape(R"({"Response":[{"Stats":{"PackagePower":5},"Status":{"SerialNum":")", R"(\")",
             R"("}}]})"),
       1},
      {"GPU_PACKAGE_POWER", Shape(R"({"Response":[{"Stats":{"PackagePower":5}}],"x":")", "\xff",
                                  R"("})"),
       1},
      {"GPU_PACKAGE_POWER", Shape(R"({"Response":[{"Stats":{"PackagePower":)", "1", "}}]}"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    ValueTally tally;
    size_t held = heap::PeakDuring([&] {
      tally = vitalprobe::metrics::TallyGPUMetricsResponse(c.body, c.metric,
                                                           [](double v) { return v > 1; });
    });
    EXPECT_LE(held, kHeld);
    // -1: some values; 0: a number too large, which fails the answer.
    if (c.count >= 0) {
      EXPECT_EQ(tally.count, c.count);
    } else {
      EXPECT_GT(tally.count, 0);
    }
  }
}

// The body arrives in pieces, as from the network.
InbandRasAnswer Count(const std::string& body) {
  size_t at = 0;
  return vitalprobe::metrics::ParseInbandRasErrorsResponse(
      [&](std::string_view* piece) {
        if (at >= body.size()) return false;
        *piece = std::string_view(body).substr(at, 16 << 10);
        at += piece->size();
        return true;
      },
      0);
}

TEST(MemoryBound, InbandCountHoldsNoTexts) {
  const std::string bodies[] = {
      Shape(R"({"CPER":[{"CPEREntry":[{"RecordId":")", "a", R"("},{}]}]})"),
      // Six bytes of answer for one of text.
      Shape(R"({"CPER":[{"CPEREntry":[{"RecordId":")", R"(\u0041)", R"("},{}]}]})", 4 * kBody),
      Shape(R"({"CPER":[{"GPU":")", "QUFB", R"(","CPEREntry":[{},{}]}]})"),
      Shape(R"({"CPER":[{"CPEREntry":[{},{}]}],"ApiStatus":)", "1", "}"),
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    InbandRasAnswer answer;
    size_t held = heap::PeakDuring([&] { answer = Count(body); });
    EXPECT_LE(held, kHeld);
    EXPECT_EQ(answer.count, 2);
    // A number no integer field takes fails the answer, quoted in part.
    EXPECT_EQ(answer.decoded, body.find("ApiStatus") == std::string::npos)
        << answer.error.substr(0, 200);
    EXPECT_LE(answer.error.size(), size_t{8} << 10);
  }
}

// A string where the field takes none fails the answer by its type alone:
// its text is only checked, never held.
TEST(MemoryBound, InbandCountHoldsNoStringOfAnotherType) {
  const struct {
    std::string body;
    const char* error;
  } cases[] = {
      {Shape(R"({"CPER":[{"CPEREntry":[{"Severity":")", "a", R"("}]}]})"),
       "json: cannot unmarshal string into Go struct field GPUCPERGetResponse.CPER.CPEREntry."
       "Severity of type zelgpu.CPERSeverity"},
      {Shape(R"({"CPER":[{"CPEREntry":[{"ZFId":[")", "1", R"("]}]}]})"),
       "json: cannot unmarshal string into Go struct field GPUCPERGetResponse.CPER.CPEREntry.ZFId "
       "of type uint64"},
      {Shape(R"({"CPER":")", "a", R"("})"),
       "json: cannot unmarshal string into Go struct field GPUCPERGetResponse.CPER of type "
       "[]zelgpu.GPUCPEREntry"},
      {Shape(R"(")", "a", R"(")"),
       "json: cannot unmarshal string into Go value of type zelgpu.GPUCPERGetResponse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    InbandRasAnswer answer;
    size_t held = heap::PeakDuring([&] { answer = Count(c.body); });
    EXPECT_LE(held, kHeld);
    EXPECT_FALSE(answer.decoded);
    EXPECT_EQ(answer.error, c.error);
  }
}

// The line of a whole answer of bytes that each take four in the line: too
// long for the log file, which refuses it unmade; on a stream, written in
// pieces, byte for byte the line.
TEST(MemoryBound, LogLineOfAWholeAnswer) {
  using namespace vitalprobe::log;
  vplog_test::ScopedTz tz("UTC0");
  const std::string message = "counter metrics response=" + Shape("{\"x\":\"", "\xff", "\"}");
  vplog_test::TempDir dir;
  vplog_test::FakeEnv env(dir.path());
  EnhancedLogger logger(Settings{}, env, nullptr);
  EXPECT_LE(heap::PeakDuring([&] { logger.Log(Level::kInfo, message, {}, {"check.cc", 1}); }),
            kHeld);
  EXPECT_EQ(vplog_test::ReadFile(dir / "var/log/vitalprobe.log"), "");

  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  EXPECT_LE(heap::PeakDuring([&] {
              WriteLine(console, env.Now(), Level::kInfo, message, {}, {"check.cc", 1});
            }),
            kHeld);
  std::string written(static_cast<size_t>(std::ftell(console)), '\0');
  std::rewind(console);
  written.resize(std::fread(written.data(), 1, written.size(), console));
  std::fclose(console);
  EXPECT_TRUE(written == FormatLine(env.Now(), Level::kInfo, message, {}, {"check.cc", 1}));
}

}  // namespace
