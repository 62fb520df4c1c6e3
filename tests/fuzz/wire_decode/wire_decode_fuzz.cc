// The wire decoder over every agent record type: the first byte chooses the
// type, the rest is the encoding. A decode that succeeds must encode again,
// to bytes of the size Size gives, that decode to the record as the encoder
// sees it (testsupport::AsWritten) and encode to the same bytes. And decoding
// is merging: when both halves of the input decode, one after the other into
// one record, the whole input decodes to a record of the same encoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "support/same_record.h"
#include "wire/codec.h"

namespace {

void ExpectHalvesMerge(const fuzz::pb::Descriptor* type, std::string_view in) {
  const std::string_view front = in.substr(0, in.size() / 2);
  const std::string_view back = in.substr(in.size() / 2);
  auto merged = fuzz::NewRecord(type);
  std::string error;
  if (!wire::Decode(front, merged.get(), &error) || !wire::Decode(back, merged.get(), &error)) {
    return;
  }
  auto whole = fuzz::NewRecord(type);
  if (!wire::Decode(in, whole.get(), &error)) {
    fuzz::Fail("two halves decode, the whole does not", type->full_name() + ": " + error);
  }
  std::string a;
  std::string b;
  if (!wire::Encode(*merged, &a, &error) || !wire::Encode(*whole, &b, &error) || a != b) {
    fuzz::Fail("merged halves differ from the whole", type->full_name());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& types = fuzz::AgentTypes();
  const fuzz::pb::Descriptor* type = types[data[0] % types.size()];
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  ExpectHalvesMerge(type, in);

  auto first = fuzz::NewRecord(type);
  std::string error;
  if (!wire::Decode(in, first.get(), &error)) {
    if (error.empty()) fuzz::Fail("decode failed without a text", type->full_name());
    return 0;
  }

  std::string bytes;
  if (!wire::Encode(*first, &bytes, &error)) {
    fuzz::Fail("a decoded record does not encode", type->full_name() + ": " + error);
  }
  if (bytes.size() != wire::Size(*first)) {
    fuzz::Fail("Size disagrees with Encode", type->full_name());
  }

  auto second = fuzz::NewRecord(type);
  if (!wire::Decode(bytes, second.get(), &error)) {
    fuzz::Fail("re-encoded bytes do not decode", type->full_name() + ": " + error);
  }
  if (!testsupport::SameAsWritten(testsupport::WrittenAs::kWire, *first, *second)) {
    fuzz::Fail("re-decoded record differs",
               first->ShortDebugString() + "\n" + second->ShortDebugString());
  }
  std::string again;
  if (!wire::Encode(*second, &again, &error)) {
    fuzz::Fail("a re-decoded record does not encode", error);
  }
  if (again != bytes) fuzz::Fail("encoding is not stable", type->full_name());
  return 0;
}
