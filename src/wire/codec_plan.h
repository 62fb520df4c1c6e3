// The codec's per-record plan: what the encoder and decoder need to know of
// each field, worked out once per descriptor from the schema.
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "wire/varint.h"

namespace wire::internal {

// How a field's values travel. Scalars first: codec_kinds.h maps each to its
// C++ type, wire type and conversions.
enum class Kind : uint8_t {
  kUInt32,
  kUInt64,
  kInt32,
  kInt64,
  kSInt32,
  kSInt64,
  kBool,
  kEnum,
  kFixed32,
  kFixed64,
  kSFixed32,
  kSFixed64,
  kFloat,
  kDouble,
  kBytes,    // string and bytes alike: no character encoding is checked
  kMessage,
  kTime,     // a singular google.protobuf.Timestamp: a range-checked point in time
};

struct Plan;

// Hot members first: the encoder and decoder read them for every field.
struct FieldPlan {
  const google::protobuf::FieldDescriptor* fd = nullptr;
  const Plan* sub = nullptr;  // kMessage and kTime: the sub-record's plan
  int number = 0;
  Kind kind = Kind::kUInt32;
  uint8_t wire_type = kWireVarint;  // of one element
  uint8_t accepts = 0;              // bit w set: the decoder takes wire type w
  bool repeated = false;
  bool packed = false;         // repeated scalars written as one run
  bool in_oneof = false;       // written whenever it is the member set
  bool has_presence = false;   // explicit presence outside a oneof
  bool closed_enum = false;    // values outside the table go through reflection
  uint8_t tag_len = 0;
  char tag[5] = {};            // the tag as written (wire type 2 when packed)
  std::string error_name;      // the field's name in decode error texts
};

struct Plan {
  const google::protobuf::Descriptor* desc = nullptr;
  std::vector<FieldPlan> fields;  // ascending field number
  std::vector<int16_t> dense;     // field number -> index in fields, -1 none
  bool extendable = false;        // has extension ranges (descriptor options)
  // The generated class of desc and its one Reflection, when it has one.
  const std::type_info* generated_type = nullptr;
  const google::protobuf::Reflection* generated_reflection = nullptr;

  const FieldPlan* Find(int32_t number) const;
};

// m's Reflection. A generated class has exactly one, kept in the plan: asking
// the record costs a once-only initialisation check on every call.
inline const google::protobuf::Reflection* ReflectionOf(const Plan& plan,
                                                        const google::protobuf::Message& m) {
  if (plan.generated_type != nullptr && typeid(m) == *plan.generated_type) {
    return plan.generated_reflection;
  }
  return m.GetReflection();
}

// The plan of d, built on first use (with the plans of every record type that
// d reaches) and kept for the life of the process. Thread-safe.
const Plan& PlanFor(const google::protobuf::Descriptor* d);

// The plan of an extension field, built on first use; nullptr for a group.
// Extensions are written by the encoder; the decoder keeps them as unknown
// bytes. Thread-safe.
const FieldPlan* ExtensionPlanFor(const google::protobuf::FieldDescriptor* fd);

}  // namespace wire::internal
