// Per-kind traits of the scalar kinds (C++ type, wire form, reflection access)
// and direct access to the containers of repeated fields.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include <google/protobuf/message.h>
#include <google/protobuf/repeated_field.h>

#include "wire/codec_plan.h"
#include "wire/varint.h"

namespace wire::internal {

namespace pb = google::protobuf;

// Lists are read and filled through their containers, not element by element
// through reflection: one call per list, no virtual call per element. The
// container accessors are marked deprecated upstream in favour of per-element
// references; they are kept here, in one place.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
template <typename T>
const pb::RepeatedField<T>& Scalars(const pb::Reflection* r, const pb::Message& m,
                                    const pb::FieldDescriptor* fd) {
  return r->GetRepeatedField<T>(m, fd);
}
template <typename T>
pb::RepeatedField<T>* MutableScalars(const pb::Reflection* r, pb::Message* m,
                                     const pb::FieldDescriptor* fd) {
  return r->MutableRepeatedField<T>(m, fd);
}
inline const pb::RepeatedPtrField<std::string>& Strings(const pb::Reflection* r,
                                                        const pb::Message& m,
                                                        const pb::FieldDescriptor* fd) {
  return r->GetRepeatedPtrField<std::string>(m, fd);
}
inline pb::RepeatedPtrField<std::string>* MutableStrings(const pb::Reflection* r, pb::Message* m,
                                                         const pb::FieldDescriptor* fd) {
  return r->MutableRepeatedPtrField<std::string>(m, fd);
}
inline const pb::RepeatedPtrField<pb::Message>& Messages(const pb::Reflection* r,
                                                         const pb::Message& m,
                                                         const pb::FieldDescriptor* fd) {
  return r->GetRepeatedPtrField<pb::Message>(m, fd);
}
#pragma GCC diagnostic pop

// Traits of one scalar kind: T is the member's C++ type (an enumeration is
// its signed 32-bit value), Wire() the varint value or bit pattern written,
// FromWire() the member value read back.
template <Kind K>
struct KindTraits;

#define ZEL_WIRE_KIND(KIND, TYPE, WIRE, GET, SET, TO_WIRE, FROM_WIRE)                        \
  template <>                                                                                \
  struct KindTraits<Kind::KIND> {                                                            \
    using T = TYPE;                                                                          \
    static constexpr uint8_t kWire = WIRE;                                                   \
    static T Get(const pb::Reflection* r, const pb::Message& m, const pb::FieldDescriptor* f) { \
      return r->GET(m, f);                                                                   \
    }                                                                                        \
    static void Set(const pb::Reflection* r, pb::Message* m, const pb::FieldDescriptor* f, T v) { \
      r->SET(m, f, v);                                                                       \
    }                                                                                        \
    static uint64_t Wire(T v) { return TO_WIRE; }                                            \
    static T FromWire(uint64_t w) { return FROM_WIRE; }                                      \
  };

ZEL_WIRE_KIND(kUInt32, uint32_t, kWireVarint, GetUInt32, SetUInt32, v, static_cast<uint32_t>(w))
ZEL_WIRE_KIND(kUInt64, uint64_t, kWireVarint, GetUInt64, SetUInt64, v, w)
ZEL_WIRE_KIND(kInt32, int32_t, kWireVarint, GetInt32, SetInt32,
              static_cast<uint64_t>(static_cast<int64_t>(v)),
              static_cast<int32_t>(static_cast<uint32_t>(w)))
ZEL_WIRE_KIND(kInt64, int64_t, kWireVarint, GetInt64, SetInt64, static_cast<uint64_t>(v),
              static_cast<int64_t>(w))
ZEL_WIRE_KIND(kSInt32, int32_t, kWireVarint, GetInt32, SetInt32, ZigZag32(v),
              UnZigZag32(static_cast<uint32_t>(w)))
ZEL_WIRE_KIND(kSInt64, int64_t, kWireVarint, GetInt64, SetInt64, ZigZag64(v), UnZigZag64(w))
ZEL_WIRE_KIND(kBool, bool, kWireVarint, GetBool, SetBool, v ? 1u : 0u, w != 0)
ZEL_WIRE_KIND(kEnum, int32_t, kWireVarint, GetEnumValue, SetEnumValue,
              static_cast<uint64_t>(static_cast<int64_t>(v)),
              static_cast<int32_t>(static_cast<uint32_t>(w)))
ZEL_WIRE_KIND(kFixed32, uint32_t, kWireFixed32, GetUInt32, SetUInt32, v, static_cast<uint32_t>(w))
ZEL_WIRE_KIND(kFixed64, uint64_t, kWireFixed64, GetUInt64, SetUInt64, v, w)
ZEL_WIRE_KIND(kSFixed32, int32_t, kWireFixed32, GetInt32, SetInt32, static_cast<uint32_t>(v),
              static_cast<int32_t>(static_cast<uint32_t>(w)))
ZEL_WIRE_KIND(kSFixed64, int64_t, kWireFixed64, GetInt64, SetInt64, static_cast<uint64_t>(v),
              static_cast<int64_t>(w))
ZEL_WIRE_KIND(kFloat, float, kWireFixed32, GetFloat, SetFloat, std::bit_cast<uint32_t>(v),
              std::bit_cast<float>(static_cast<uint32_t>(w)))
ZEL_WIRE_KIND(kDouble, double, kWireFixed64, GetDouble, SetDouble, std::bit_cast<uint64_t>(v),
              std::bit_cast<double>(w))
#undef ZEL_WIRE_KIND

// A zero value is not written: for floating point that is +0.0 and -0.0 (they
// compare equal to 0), while a NaN compares unequal and is written.
template <typename T>
bool IsZero(T v) {
  return v == T{};
}

// Bytes of one element's value on the wire.
template <typename Traits>
size_t ValueLen(typename Traits::T v) {
  if constexpr (Traits::kWire == kWireFixed32) return 4;
  if constexpr (Traits::kWire == kWireFixed64) return 8;
  return VarintLen(Traits::Wire(v));
}

// One element: its tag (f.tag) and value, or without the tag inside a run.
template <typename Traits>
void WriteElement(BackWriter* w, const FieldPlan& f, typename Traits::T v) {
  if constexpr (Traits::kWire == kWireVarint) {
    w->TagVarint(f.tag, f.tag_len, Traits::Wire(v));
  } else {
    w->TagFixed(f.tag, f.tag_len, Traits::Wire(v), Traits::kWire == kWireFixed32 ? 4 : 8);
  }
}

template <typename Traits>
void WriteValue(BackWriter* w, typename Traits::T v) {
  if constexpr (Traits::kWire == kWireFixed32) {
    w->Fixed32(static_cast<uint32_t>(Traits::Wire(v)));
  } else if constexpr (Traits::kWire == kWireFixed64) {
    w->Fixed64(Traits::Wire(v));
  } else {
    w->Varint(Traits::Wire(v));
  }
}

// Calls f(KindTraits<k>{}) for a scalar kind k. Not for kBytes, kMessage, kTime.
template <typename F>
decltype(auto) VisitScalar(Kind k, F&& f) {
  switch (k) {
    case Kind::kUInt32: return f(KindTraits<Kind::kUInt32>{});
    case Kind::kUInt64: return f(KindTraits<Kind::kUInt64>{});
    case Kind::kInt32: return f(KindTraits<Kind::kInt32>{});
    case Kind::kInt64: return f(KindTraits<Kind::kInt64>{});
    case Kind::kSInt32: return f(KindTraits<Kind::kSInt32>{});
    case Kind::kSInt64: return f(KindTraits<Kind::kSInt64>{});
    case Kind::kBool: return f(KindTraits<Kind::kBool>{});
    case Kind::kEnum: return f(KindTraits<Kind::kEnum>{});
    case Kind::kFixed32: return f(KindTraits<Kind::kFixed32>{});
    case Kind::kFixed64: return f(KindTraits<Kind::kFixed64>{});
    case Kind::kSFixed32: return f(KindTraits<Kind::kSFixed32>{});
    case Kind::kSFixed64: return f(KindTraits<Kind::kSFixed64>{});
    case Kind::kFloat: return f(KindTraits<Kind::kFloat>{});
    default: return f(KindTraits<Kind::kDouble>{});
  }
}

}  // namespace wire::internal
