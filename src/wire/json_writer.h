// The JSON form of the agent API records, driven by their descriptors:
// - keys are the schema's field names, in schema order;
// - a field holding its zero value (0, -0.0, false, empty text or bytes, empty
//   list, absent sub-record) is left out; a present sub-record is written even
//   when empty ({}), and every list element is written;
// - enumerations and integers are plain numbers, 64-bit ones included;
// - bytes are standard padded base64 text, a list of them an array of texts;
// - a choice (oneof) is one key at the place of its first member, named by
//   ChoiceKey ("Reset_", "WatchAttrVal", ...), whose value is null when no
//   member is set and otherwise an object holding the set member (left out
//   when zero, so a member set to false gives {});
// - a map is an object of all its entries, zero values included, in
//   ascending key order (MapEntries), left out when it has none;
// - a google.protobuf.Timestamp is RFC 3339 text in UTC (Rfc3339Utc);
// - a NaN or infinite float is null; unknown bytes are never written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/json.h"

namespace google::protobuf {
class Descriptor;
class FieldDescriptor;
class Message;
class OneofDescriptor;
}  // namespace google::protobuf

namespace wire {

// The keys of the value borrow from plans kept until exit, one per record
// type, so building it searches no keys and copies no names.
Json ToJsonValue(const google::protobuf::Message& record);

// CompactJson / IndentedJson of ToJsonValue(record).
std::string ToJson(const google::protobuf::Message& record);
std::string ToJsonIndented(const google::protobuf::Message& record, std::string_view prefix,
                           std::string_view indent);

// The key of a choice: its name in upper camel case ("watch_attr_val" gives
// "WatchAttrVal"), with a trailing underscore when that equals one of the
// record's own operations ("reset" gives "Reset_").
std::string ChoiceKey(const google::protobuf::OneofDescriptor& oneof);

// Every key that a record of this type can have, in order (the fields, a
// choice counted once under its ChoiceKey).
std::vector<std::string> JsonKeys(const google::protobuf::Descriptor& type);

// "2024-05-01T10:20:30.5Z": the instant `seconds` and `nanos` after
// 1970-01-01T00:00:00Z, in UTC, with at most nine fraction digits and
// trailing zeros dropped. Nothing when the year lies outside 0 to 9999 or
// nanos outside [0, 1e9).
std::optional<std::string> Rfc3339Utc(int64_t seconds, int32_t nanos);

// One entry of a map field, with its key as text: integers in decimal, bools
// "true" or "false", texts as they are.
struct MapEntry {
  std::string key;
  const google::protobuf::Message* entry;  // the key/value record
};

// The entries of the map field `map` of `record` in ascending key order
// (integers by value, false before true, texts byte by byte). Of entries
// with the same key only the last counts, as when the wire form is read.
// Throws std::invalid_argument when `map` is not a map field.
std::vector<MapEntry> MapEntries(const google::protobuf::Message& record,
                                 const google::protobuf::FieldDescriptor& map);

namespace internal {

// One part of a PromotedObject.
struct PromotedPart {
  enum class Kind : char { kOwn, kRecord, kObject } kind = Kind::kOwn;
  std::string key;                                     // kOwn
  Json value;                                          // kOwn
  const google::protobuf::Descriptor* type = nullptr;  // kRecord
  const google::protobuf::Message* record = nullptr;   // kRecord, absent: nullptr
  std::vector<std::string> keys;                       // kObject
  std::optional<Json> object;                          // kObject, absent when the record is
};

}  // namespace internal

// A JSON object that shows the members of embedded records at its own level.
// Hiding rule: a key of the object's own members hides the same key of every
// embedded record; a key that two embedded records share is left out
// entirely. Whether a key clashes is decided by the records' types (their
// JsonKeys), not by which members happen to be set, and an absent embedded
// record still takes part. Keys appear in the order the members were added,
// an embedded record's keys in its own order. Which keys are shown is
// decided once for each sequence of parts (own keys, record types, key
// lists) and kept.
//
//   Json shadow = PromotedObject()
//                     .Own("Id", Json::String(id_text))
//                     .Embed(*GPUSpec::descriptor(), gpu.has_spec() ? &gpu.spec() : nullptr)
//                     ...
//                     .Build();
class PromotedObject {
 public:
  PromotedObject& Own(std::string key, Json value);
  // The record's JSON form (ToJsonValue) under the keys of `type`. A record
  // of that type is read by Build, straight into the result: it must
  // outlive the call of Build.
  PromotedObject& Embed(const google::protobuf::Descriptor& type,
                        const google::protobuf::Message* record);
  // Any embedded object, given with every key its type can have.
  PromotedObject& Embed(std::vector<std::string> keys, std::optional<Json> object);
  // The object; a temporary builder gives up its values instead of copying.
  Json Build() const&;
  Json Build() &&;

 private:
  using Part = internal::PromotedPart;
  std::vector<Part> parts_;
};

}  // namespace wire
