// Enumeration values as text, for any enumeration descriptor. Generated
// X_Name() helpers are not used: they answer "" for a value without a name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace google::protobuf {
class EnumDescriptor;
}

namespace wire {

// The value's name (the first one declared for that number), or its decimal
// number with a minus sign when negative. Never empty.
std::string EnumText(const google::protobuf::EnumDescriptor* e, int value);

// The name declared for value, if any.
std::optional<std::string_view> EnumName(const google::protobuf::EnumDescriptor* e, int value);

// The value declared under exactly this name (letter case matters), if any.
std::optional<int> EnumValue(const google::protobuf::EnumDescriptor* e, std::string_view name);

}  // namespace wire
