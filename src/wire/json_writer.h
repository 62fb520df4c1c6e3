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

#include <string>
#include <string_view>
#include <vector>

#include "wire/json.h"

namespace google::protobuf {
class Descriptor;
class Message;
}  // namespace google::protobuf

namespace wire {

// The keys of the value borrow from plans kept until exit, one per record
// type, so building it searches no keys and copies no names.
Json ToJsonValue(const google::protobuf::Message& record);

// CompactJson / IndentedJson of ToJsonValue(record).
std::string ToJson(const google::protobuf::Message& record);
std::string ToJsonIndented(const google::protobuf::Message& record, std::string_view prefix,
                           std::string_view indent);

// Every key that a record of this type can have, in order (the fields, a
// choice counted once under its ChoiceKey).
std::vector<std::string> JsonKeys(const google::protobuf::Descriptor& type);

// Appends to obj the members of record's JSON form (ToJsonValue) whose keys
// are kept: keep[i] stands for JsonKeys(*record.GetDescriptor())[i]. The
// kept keys must be new to obj.
void AppendJsonMembers(const google::protobuf::Message& record, const std::vector<bool>& keep,
                       Json* obj);

}  // namespace wire
