// The YAML form of the agent API records, driven by their descriptors, in
// block style:
// - a record is a mapping of every field under its member name lowered
//   (AdminState: adminstate, GPUVRAMStatus's Size: size_, see MemberName),
//   in schema order, zero values included, followed by
//   xxx_nounkeyedliteral: {}, xxx_unrecognized (the record's unknown bytes
//   as a sequence of byte values, [] when none) and xxx_sizecache: 0;
// - enumerations and integers are decimal, floats decimal (.nan, .inf,
//   -.inf when not finite), bools true/false;
// - texts are plain scalars when they read back as the same text, otherwise
//   double-quoted; each byte that is not part of valid UTF-8 is written as
//   U+FFFD, as the JSON form does;
// - bytes are a sequence of their values in decimal, one element per byte;
// - an absent record is null, an empty list [];
// - a map is a mapping of its entries in key order (MapEntries), keys as
//   scalars (numbers and bools plain), {} when empty;
// - a choice sits at the place of its first member under its ChoiceKey
//   lowered (reset_, watchattrval): null when no member is set, else a
//   one-key mapping of the member's lowered name and its value;
// - a google.protobuf.Timestamp is its RFC 3339 text in UTC (null when
//   absent).
// The text ends with a line break. It is written as the records are walked,
// with no document built first.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace wire {

std::string ToYaml(const google::protobuf::Message& record);

// A sequence with one mapping per record ("[]" when there is none); a null
// entry is written as null.
std::string ToYamlList(const std::vector<const google::protobuf::Message*>& records);

// The text of ToYamlList written to out in pieces of bounded size while the
// records are walked, so that memory does not grow with the text.
void WriteYamlList(std::ostream& out, const std::vector<const google::protobuf::Message*>& records);

// The same for any range of records, such as a repeated field.
template <typename Records>
std::vector<const google::protobuf::Message*> RecordPointers(const Records& records) {
  std::vector<const google::protobuf::Message*> list;
  list.reserve(static_cast<size_t>(records.size()));
  for (const auto& r : records) list.push_back(&r);
  return list;
}
template <typename Records>
std::string ToYamlList(const Records& records) {
  return ToYamlList(RecordPointers(records));
}
template <typename Records>
void WriteYamlList(std::ostream& out, const Records& records) {
  WriteYamlList(out, RecordPointers(records));
}

// A text as a YAML scalar: plain when it cannot read back as anything else,
// otherwise double-quoted and escaped.
std::string YamlScalar(std::string_view text);

}  // namespace wire
