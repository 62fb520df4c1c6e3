/*
 * Validates a seconds and nanos pair and encodes it as the body of a nested record. TimeBodyLen
 * and WriteTimeBody skip the same zero fields, so the length matches the bytes written.
 */
#include "wire/codec_time.h"

namespace wire::internal {
namespace {

std::string Literal(int64_t seconds, int32_t nanos) {
  return "Timestamp{Seconds:" + std::to_string(seconds) + ", Nanos:" + std::to_string(nanos) + "}";
}

constexpr char kSecondsTag = 0x08;
constexpr char kNanosTag = 0x10;

}  // namespace

bool CheckTime(int64_t seconds, int32_t nanos, std::string* error) {
  if (seconds < kMinTimeSeconds) {
    *error = "timestamp: " + Literal(seconds, nanos) + " before 0001-01-01";
  } else if (seconds >= kEndTimeSeconds) {
    *error = "timestamp: " + Literal(seconds, nanos) + " after 10000-01-01";
  } else if (nanos < 0 || nanos >= 1000000000) {
    *error = "timestamp: " + Literal(seconds, nanos) + ": nanos not in range [0, 1e9)";
  } else {
    return true;
  }
  return false;
}

size_t TimeBodyLen(int64_t seconds, int32_t nanos) {
  size_t n = 0;
  // Seconds 1 and nanos 500000000 give 2 + 6 = 8 bytes; negative seconds take a ten-byte varint.
  if (seconds != 0) n += 1 + VarintLen(static_cast<uint64_t>(seconds));
  if (nanos != 0) n += 1 + VarintLen(static_cast<uint64_t>(static_cast<int64_t>(nanos)));
  return n;
}

// BackWriter fills from the end, so nanos go before seconds and each value before its tag.
void WriteTimeBody(BackWriter* w, int64_t seconds, int32_t nanos) {
  if (nanos != 0) {
    w->Varint(static_cast<uint64_t>(static_cast<int64_t>(nanos)));
    w->Bytes(&kNanosTag, 1);
  }
  if (seconds != 0) {
    w->Varint(static_cast<uint64_t>(seconds));
    w->Bytes(&kSecondsTag, 1);
  }
}

}  // namespace wire::internal
