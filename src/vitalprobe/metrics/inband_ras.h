// The exporter's in-band RAS error answer ("/inbandraserrors", the JSON form
// of GPUCPERGetResponse) and the counting of its CPER records, read as the
// body arrives: each record is counted and dropped, so memory does not grow
// with the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

#include "wire/json_reader.h"

namespace vitalprobe::metrics {

// What a whole answer held; judged only once the body is complete.
struct InbandRasAnswer {
  bool decoded = false;
  std::string error;    // why it did not decode
  int api_status = 0;
  int64_t count = 0;    // the CPER records counted
};

// Reads the answer from `body`, counting the CPER records of every GPU entry;
// with a non-zero `zfid` only those whose ZFId list holds it (once, however
// often it occurs).
InbandRasAnswer ParseInbandRasErrorsResponse(const wire::JsonPieces& body, uint64_t zfid);

// The count of an answer; nothing when it did not decode or its ApiStatus is
// not zero (both logged at the caller's position). Such an answer must not be
// judged as zero errors.
std::optional<int64_t> CheckedRasCount(
    const InbandRasAnswer& answer, std::source_location where = std::source_location::current());

}  // namespace vitalprobe::metrics
