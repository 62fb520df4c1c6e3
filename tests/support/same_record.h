// Record equality for tests that meet NaN: MessageDifferencer's, with a NaN
// equal to a NaN. Unknown fields are compared too. And the record that reads
// back from a writer's output, to compare round trips with.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

namespace testsupport {

inline bool SameNanEqual(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  google::protobuf::util::DefaultFieldComparator values;
  values.set_treat_nan_as_equal(true);
  google::protobuf::util::MessageDifferencer differ;
  differ.set_field_comparator(&values);
  return differ.Compare(a, b);
}

// The writer a record went through.
enum class WrittenAs {
  // The binary codec: a scalar without presence is left out when it equals
  // zero, -0.0 included.
  kWire,
  // The JSON writer: that too; a choice whose member is a zero scalar is
  // written {} and reads back unset; a float that is not finite is written
  // null, which leaves a field unset and gives a zero list element or map
  // value.
  kJson,
};

namespace internal {

namespace pb = google::protobuf;

inline bool NotFinite(const pb::Message& m, const pb::FieldDescriptor& f, int i = -1) {
  const pb::Reflection* r = m.GetReflection();
  switch (f.cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
      return !std::isfinite(i < 0 ? r->GetFloat(m, &f) : r->GetRepeatedFloat(m, &f, i));
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
      return !std::isfinite(i < 0 ? r->GetDouble(m, &f) : r->GetRepeatedDouble(m, &f, i));
    default:
      return false;
  }
}

// A singular scalar that compares equal to its zero value.
inline bool IsZero(const pb::Message& m, const pb::FieldDescriptor& f) {
  const pb::Reflection* r = m.GetReflection();
  using F = pb::FieldDescriptor;
  switch (f.cpp_type()) {
    case F::CPPTYPE_INT32: return r->GetInt32(m, &f) == 0;
    case F::CPPTYPE_INT64: return r->GetInt64(m, &f) == 0;
    case F::CPPTYPE_UINT32: return r->GetUInt32(m, &f) == 0;
    case F::CPPTYPE_UINT64: return r->GetUInt64(m, &f) == 0;
    case F::CPPTYPE_ENUM: return r->GetEnumValue(m, &f) == 0;
    case F::CPPTYPE_BOOL: return !r->GetBool(m, &f);
    case F::CPPTYPE_FLOAT: return r->GetFloat(m, &f) == 0;
    case F::CPPTYPE_DOUBLE: return r->GetDouble(m, &f) == 0;
    case F::CPPTYPE_STRING: return r->GetString(m, &f).empty();
    case F::CPPTYPE_MESSAGE: return false;
  }
  return false;
}

inline void SetZeroElement(pb::Message* m, const pb::FieldDescriptor& f, int i) {
  const pb::Reflection* r = m->GetReflection();
  if (f.cpp_type() == pb::FieldDescriptor::CPPTYPE_FLOAT) r->SetRepeatedFloat(m, &f, i, 0);
  if (f.cpp_type() == pb::FieldDescriptor::CPPTYPE_DOUBLE) r->SetRepeatedDouble(m, &f, i, 0);
}

inline void SetZero(pb::Message* m, const pb::FieldDescriptor& f) {
  const pb::Reflection* r = m->GetReflection();
  if (f.cpp_type() == pb::FieldDescriptor::CPPTYPE_FLOAT) r->SetFloat(m, &f, 0);
  if (f.cpp_type() == pb::FieldDescriptor::CPPTYPE_DOUBLE) r->SetDouble(m, &f, 0);
}

}  // namespace internal

// Changes *record into what reads back from it written `as`.
inline void AsWritten(WrittenAs as, google::protobuf::Message* record) {
  namespace pb = google::protobuf;
  const bool json = as == WrittenAs::kJson;
  const pb::Reflection* r = record->GetReflection();
  // A map entry's value is always written, and read back as what it holds.
  const bool map_entry = record->GetDescriptor()->options().map_entry();
  std::vector<const pb::FieldDescriptor*> fields;
  r->ListFields(*record, &fields);
  for (const pb::FieldDescriptor* f : fields) {
    if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
      if (!f->is_repeated()) {
        AsWritten(as, r->MutableMessage(record, f));
      } else {
        for (int i = 0; i < r->FieldSize(*record, f); ++i) {
          AsWritten(as, r->MutableRepeatedMessage(record, f, i));
        }
      }
    } else if (f->is_repeated()) {
      for (int i = 0; json && i < r->FieldSize(*record, f); ++i) {
        if (internal::NotFinite(*record, *f, i)) internal::SetZeroElement(record, *f, i);
      }
    } else if (map_entry) {
      if (json && internal::NotFinite(*record, *f)) internal::SetZero(record, *f);
    } else if (f->real_containing_oneof() != nullptr) {
      if (json && (internal::IsZero(*record, *f) || internal::NotFinite(*record, *f))) {
        r->ClearField(record, f);
      }
    } else if (f->has_presence()) {
      if (json && internal::NotFinite(*record, *f)) r->ClearField(record, f);
    } else if (internal::IsZero(*record, *f) || (json && internal::NotFinite(*record, *f))) {
      r->ClearField(record, f);
    }
  }
}

// True when `back` is the record that reads back from `original` written `as`.
inline bool SameAsWritten(WrittenAs as, const google::protobuf::Message& original,
                          const google::protobuf::Message& back) {
  std::unique_ptr<google::protobuf::Message> expected(original.New());
  expected->CopyFrom(original);
  AsWritten(as, expected.get());
  return SameNanEqual(*expected, back);
}

}  // namespace testsupport
