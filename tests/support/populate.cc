/*
 * Fills a protobuf message through reflection with values computed from a seed, the field number
 * and the list position, so the same seed gives the same record. Nested messages are filled by
 * recursion, each with its own value as the new seed. A type that contains itself outside a choice
 * would recurse without end.
 */
#include "support/populate.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string>

namespace support {

namespace pb = google::protobuf;

void Populate(google::protobuf::Message* m, uint32_t seed) {
  const pb::Descriptor* d = m->GetDescriptor();
  const pb::Reflection* r = m->GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* fd = d->field(i);
    if (const pb::OneofDescriptor* o = fd->real_containing_oneof()) {
      // Only one member is written, since setting another would clear it. Seed 5 with three
      // members picks index 2.
      if (o->field(static_cast<int>(seed % o->field_count())) != fd) continue;
    }
    const int n = fd->is_repeated() ? 3 : 1;
    for (int k = 0; k < n; ++k) {
      // Seed 2, field number 3 gives 2022, 2023 and 2024 for k = 0 to 2. The step of 7 exceeds the
      // list length, so fields of one message never share a value, and the final 1 keeps v above
      // zero.
      const uint64_t v = uint64_t{seed} * 1000 + fd->number() * 7 + k + 1;
      switch (fd->cpp_type()) {
        case pb::FieldDescriptor::CPPTYPE_MESSAGE: {
          pb::Message* sub = fd->is_repeated() ? r->AddMessage(m, fd) : r->MutableMessage(m, fd);
          if (fd->message_type()->full_name() == "google.protobuf.Timestamp") {
            const pb::Reflection* tr = sub->GetReflection();
            tr->SetInt64(sub, fd->message_type()->FindFieldByNumber(1), 1700000000 + v);
            tr->SetInt32(sub, fd->message_type()->FindFieldByNumber(2), 123456789);
          } else {
            Populate(sub, static_cast<uint32_t>(v));
          }
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_UINT32:
          fd->is_repeated() ? r->AddUInt32(m, fd, static_cast<uint32_t>(v))
                            : r->SetUInt32(m, fd, static_cast<uint32_t>(v));
          break;
        case pb::FieldDescriptor::CPPTYPE_UINT64:
          // The factor lifts values past 32 bits from v = 4295 on, so a field cut to 32 bits would
          // show.
          fd->is_repeated() ? r->AddUInt64(m, fd, v * 1000003) : r->SetUInt64(m, fd, v * 1000003);
          break;
        case pb::FieldDescriptor::CPPTYPE_INT32:
          fd->is_repeated() ? r->AddInt32(m, fd, static_cast<int32_t>(v))
                            : r->SetInt32(m, fd, static_cast<int32_t>(v));
          break;
        case pb::FieldDescriptor::CPPTYPE_INT64:
          fd->is_repeated() ? r->AddInt64(m, fd, static_cast<int64_t>(v))
                            : r->SetInt64(m, fd, static_cast<int64_t>(v));
          break;
        case pb::FieldDescriptor::CPPTYPE_BOOL:
          fd->is_repeated() ? r->AddBool(m, fd, true) : r->SetBool(m, fd, true);
          break;
        case pb::FieldDescriptor::CPPTYPE_FLOAT:
          fd->is_repeated() ? r->AddFloat(m, fd, v + 0.5f) : r->SetFloat(m, fd, v + 0.5f);
          break;
        case pb::FieldDescriptor::CPPTYPE_DOUBLE:
          fd->is_repeated() ? r->AddDouble(m, fd, v * 1.25) : r->SetDouble(m, fd, v * 1.25);
          break;
        case pb::FieldDescriptor::CPPTYPE_ENUM: {
          const pb::EnumDescriptor* e = fd->enum_type();
          // Skips the first value, zero in proto3, unless it is the only one. With four values, v
          // = 2022 gives index 1 + 2022 % 3 = 1.
          int value = e->value(e->value_count() > 1 ? 1 + static_cast<int>(v % (e->value_count() - 1)) : 0)->number();
          fd->is_repeated() ? r->AddEnumValue(m, fd, value) : r->SetEnumValue(m, fd, value);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_STRING: {
          std::string s;
          // Bytes and text share one C++ type, so the declared type separates them. Each sum keeps
          // its low byte: v = 2022 starts 62, 73, 84.
          if (fd->type() == pb::FieldDescriptor::TYPE_BYTES) {
            for (int b = 0; b < 16; ++b) s.push_back(static_cast<char>(v * 37 + b * 11));
          } else {
            s = "text-" + std::to_string(v);
          }
          fd->is_repeated() ? r->AddString(m, fd, s) : r->SetString(m, fd, s);
          break;
        }
      }
    }
  }
}

}  // namespace support
