// The JSON objects of the GPU listing's shadow records (see NewGPU), whose
// parts' members stand at the top level.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "wire/json.h"

namespace google::protobuf {
class Descriptor;
class Message;
}  // namespace google::protobuf

namespace corvadm::cmd {

namespace internal {

// One part of a PromotedObject.
struct PromotedPart {
  enum class Kind : char { kOwn, kRecord, kObject } kind = Kind::kOwn;
  std::string key;                                     // kOwn
  wire::Json value;                                    // kOwn
  const google::protobuf::Descriptor* type = nullptr;  // kRecord
  const google::protobuf::Message* record = nullptr;   // kRecord, absent: nullptr
  std::vector<std::string> keys;                       // kObject
  std::optional<wire::Json> object;                    // kObject, absent when the record is
};

}  // namespace internal

// A JSON object that shows the members of embedded records at its own level.
// Hiding rule: a key of the object's own members hides the same key of every
// embedded record; a key that two embedded records share is left out
// entirely. Whether a key clashes is decided by the records' types (their
// wire::JsonKeys), not by which members happen to be set, and an absent
// embedded record still takes part. Keys appear in the order the members were added,
// an embedded record's keys in its own order. Which keys are shown is
// decided once for each sequence of parts (own keys, record types, key
// lists) and kept.
//
//   wire::Json shadow =
//       PromotedObject()
//           .Own("Id", wire::Json::String(id_text))
//           .Embed(*GPUSpec::descriptor(), gpu.has_spec() ? &gpu.spec() : nullptr)
//           ...
//           .Build();
class PromotedObject {
 public:
  PromotedObject& Own(std::string key, wire::Json value);
  // The record's JSON form (wire::ToJsonValue) under the keys of `type`. A
  // record of that type is read by Build, straight into the result: it must
  // outlive the call of Build.
  PromotedObject& Embed(const google::protobuf::Descriptor& type,
                        const google::protobuf::Message* record);
  // Any embedded object, given with every key its type can have.
  PromotedObject& Embed(std::vector<std::string> keys, std::optional<wire::Json> object);
  // The object; a temporary builder gives up its values instead of copying.
  wire::Json Build() const&;
  wire::Json Build() &&;

 private:
  using Part = internal::PromotedPart;
  std::vector<Part> parts_;
};

}  // namespace corvadm::cmd
