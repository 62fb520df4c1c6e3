// The names of a record's members in memory, where they differ from the
// schema's: a name that equals one of the record's own operations ("Size",
// "Reset", ...) takes a trailing underscore. Decode error texts, the JSON
// choice keys and the YAML keys are formed from these names.
#pragma once

#include <string>

namespace google::protobuf {
class FieldDescriptor;
class OneofDescriptor;
}  // namespace google::protobuf

namespace wire {

// The field's name, with the underscore when it needs one ("Size" gives
// "Size_"; "MaxBandwidth" stays).
std::string MemberName(const google::protobuf::FieldDescriptor& field);

// The choice's name in upper camel case ("watch_attr_val" gives
// "WatchAttrVal"), with the underscore when it needs one ("reset" gives
// "Reset_").
std::string MemberName(const google::protobuf::OneofDescriptor& oneof);

}  // namespace wire
