/*
 * Looks up enum values by number or name in the descriptor; EnumText falls back on the decimal
 * number, so an undeclared -3 reads "-3".
 */
#include "wire/enum_text.h"

#include <google/protobuf/descriptor.h>

namespace wire {

std::string EnumText(const google::protobuf::EnumDescriptor* e, int value) {
  if (std::optional<std::string_view> name = EnumName(e, value)) return std::string(*name);
  return std::to_string(value);
}

// The view points into the descriptor's own name, so it must not outlive e.
std::optional<std::string_view> EnumName(const google::protobuf::EnumDescriptor* e, int value) {
  const google::protobuf::EnumValueDescriptor* v = e->FindValueByNumber(value);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v->name());
}

std::optional<int> EnumValue(const google::protobuf::EnumDescriptor* e, std::string_view name) {
  const google::protobuf::EnumValueDescriptor* v = e->FindValueByName(std::string(name));
  if (v == nullptr) return std::nullopt;
  return v->number();
}

}  // namespace wire
