/*
 * Turns field and choice descriptors into member names; both overloads end in the same clash
 * check, but only choice names are recased first.
 */
#include "wire/member_name.h"

#include <google/protobuf/descriptor.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace wire {
namespace {

// The record's own operations, whose names a member cannot take.
constexpr std::array<std::string_view, 9> kOperations = {
    "Reset",   "String",    "ProtoMessage", "Descriptor",          "Size",
    "Marshal", "Unmarshal", "MarshalTo",    "MarshalToSizedBuffer"};

std::string Unclashed(std::string name) {
  // The match is case-sensitive: "Size" becomes "Size_", "size" stays.
  if (std::find(kOperations.begin(), kOperations.end(), name) != kOperations.end()) name += '_';
  return name;
}

}  // namespace

std::string MemberName(const google::protobuf::FieldDescriptor& field) {
  return Unclashed(field.name());
}

std::string MemberName(const google::protobuf::OneofDescriptor& oneof) {
  std::string name;
  bool upper = true;
  for (char c : oneof.name()) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // A digit passes unchanged yet still clears the flag, so "a_1b" gives "A1b".
    name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  // Checked after recasing, since "reset" equals "Reset" only then.
  return Unclashed(std::move(name));
}

}  // namespace wire
