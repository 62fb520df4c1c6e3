// Stand-in for the counter sampling library. It samples nothing: every
// counter reads as a value derived from its sample and position. Knobs:
//   ZEL_STANDIN_RESULT         status returned by runSample/runStream (default 0)
//   ZEL_STANDIN_THROW          "std" or "other": throw instead (see knobs.h)
//   ZEL_STANDIN_STREAM_LINES   lines after which a stream ends by itself
//                              (default 0: only SIGTERM or SIGINT end it)
#include "zel/crx/counter_sampler.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "knobs.h"
#include "stop_signals.h"

namespace zel::crx {
namespace {

// Returned when standard output cannot be written.
constexpr int32_t kOutputFailed = -5;

// `text` as a JSON string. Bytes above 0x7f are written as \u00XX, so the
// line stays valid JSON whatever bytes a name holds.
std::string JsonString(const std::string& text) { return standin::Quoted(text, "\\u00"); }

// One sample as one JSON line.
std::string Line(const std::vector<std::string>& metrics, uint64_t sample, uint64_t duration_us,
                 uint32_t ptl_delay_ms) {
  std::string line = "{\"sample\":" + std::to_string(sample) +
                     ",\"duration_us\":" + std::to_string(duration_us) +
                     ",\"ptl_delay_ms\":" + std::to_string(ptl_delay_ms) + ",\"counters\":[";
  for (size_t i = 0; i < metrics.size(); ++i) {
    if (i) line += ',';
    line += "{\"name\":" + JsonString(metrics[i]) +
            ",\"value\":" + std::to_string(sample * (i + 1)) + "}";
  }
  line += "]}\n";
  return line;
}

// Writes `text` to standard output and flushes it.
bool Put(std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

enum class Emitted { kWritten, kFailed, kStopped };

// Writes `line` as Put() does, in pieces that the output takes without
// waiting for its reader, so that a stop signal ends the stream also while
// nobody reads: the line is then left unfinished.
Emitted Emit(std::string_view line, standin::StopSignals& stop) {
  while (!line.empty()) {
    if (!stop.WaitWritable(STDOUT_FILENO)) return Emitted::kStopped;
    const std::string_view piece = line.substr(0, PIPE_BUF);
    if (!Put(piece)) return Emitted::kFailed;
    line.remove_prefix(piece.size());
  }
  return Emitted::kWritten;
}

int32_t Result() {
  return static_cast<int32_t>(standin::IntKnob("ZEL_STANDIN_RESULT", 0, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t CounterSampler::runSample(std::vector<std::string>& metrics, uint64_t duration_us,
                                  uint32_t ptl_delay_ms) {
  standin::Record("runSample duration_us=" + std::to_string(duration_us) +
                  " ptl_delay_ms=" + std::to_string(ptl_delay_ms) +
                  " metrics=" + standin::QuotedList(metrics));
  standin::MaybeThrow();
  const int32_t result = Result();
  if (!Put(Line(metrics, 1, duration_us, ptl_delay_ms))) return kOutputFailed;
  return result;
}

int32_t CounterSampler::runStream(std::vector<std::string>& metrics, uint64_t duration_us,
                                  uint32_t ptl_delay_ms, uint64_t interval_ms) {
  standin::Record("runStream duration_us=" + std::to_string(duration_us) +
                  " ptl_delay_ms=" + std::to_string(ptl_delay_ms) +
                  " interval_ms=" + std::to_string(interval_ms) +
                  " metrics=" + standin::QuotedList(metrics));
  standin::MaybeThrow();
  const int32_t result = Result();
  const auto lines = static_cast<uint64_t>(
      standin::IntKnob("ZEL_STANDIN_STREAM_LINES", 0, 0, INT64_MAX));
  standin::StopSignals stop;
  for (uint64_t sample = 1;; ++sample) {
    const Emitted emitted = Emit(Line(metrics, sample, duration_us, ptl_delay_ms), stop);
    if (emitted == Emitted::kFailed) return kOutputFailed;
    if (emitted == Emitted::kStopped) break;
    if (lines != 0 && sample >= lines) break;
    if (stop.Wait(interval_ms)) break;
  }
  return result;
}

}  // namespace zel::crx
