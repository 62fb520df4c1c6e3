// Rules that the JSON and YAML writers (and the JSON reader) share: the key
// of a choice, the order of a map's entries and the text of a point in time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace google::protobuf {
class FieldDescriptor;
class Message;
class OneofDescriptor;
}  // namespace google::protobuf

namespace wire {

// The key of a choice: its name in upper camel case ("watch_attr_val" gives
// "WatchAttrVal"), with a trailing underscore when that equals one of the
// record's own operations ("reset" gives "Reset_").
std::string ChoiceKey(const google::protobuf::OneofDescriptor& oneof);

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

}  // namespace wire
