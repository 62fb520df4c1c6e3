/*
 * Fills a protobuf message by walking its descriptor through reflection, so no message type is
 * named except Timestamp. Fill picks a number for a field and SetOne stores it by C++ type; for a
 * sub-message SetOne calls Fill again with that number as the new seed. The depth, three from
 * Populate, drops by one per level and ends the recursion for types that contain themselves.
 */
#include "populate.h"

#include <google/protobuf/descriptor.h>

#include <string>

namespace agent_test {

namespace {

using google::protobuf::FieldDescriptor;

void Fill(google::protobuf::Message* m, int seed, int depth);

// One value of field f, added to the list when f is repeated.
void SetOne(google::protobuf::Message* m, const FieldDescriptor* f, int v, int depth) {
  const google::protobuf::Reflection* r = m->GetReflection();
  const bool rep = f->is_repeated();
  const std::string text = f->name() + "-" + std::to_string(v);
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      rep ? r->AddInt32(m, f, v) : r->SetInt32(m, f, v);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      rep ? r->AddInt64(m, f, v) : r->SetInt64(m, f, v);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      rep ? r->AddUInt32(m, f, v) : r->SetUInt32(m, f, v);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      // The offset is past 32 bits, so a value cut to 32 bits on its way would no longer match.
      rep ? r->AddUInt64(m, f, 1000000000000ull + v) : r->SetUInt64(m, f, 1000000000000ull + v);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      rep ? r->AddFloat(m, f, v + 0.5f) : r->SetFloat(m, f, v + 0.5f);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      rep ? r->AddDouble(m, f, v + 0.25) : r->SetDouble(m, f, v + 0.25);
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      rep ? r->AddBool(m, f, true) : r->SetBool(m, f, true);
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      // Gives 1 or 2 for a v that is not negative, so the zero value is not used: 103 gives 2, 104
      // gives 1.
      rep ? r->AddEnumValue(m, f, 1 + v % 2) : r->SetEnumValue(m, f, 1 + v % 2);
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      rep ? r->AddString(m, f, text) : r->SetString(m, f, text);
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // At the last level a sub-message stays unset and a list of them stays empty.
      if (depth == 0) return;
      Fill(rep ? r->AddMessage(m, f) : r->MutableMessage(m, f), v, depth - 1);
      break;
  }
}

void Fill(google::protobuf::Message* m, int seed, int depth) {
  const google::protobuf::Descriptor* d = m->GetDescriptor();
  if (d->full_name() == "google.protobuf.Timestamp") {
    m->GetReflection()->SetInt64(m, d->FindFieldByName("seconds"), 1718179200 + seed);
    m->GetReflection()->SetInt32(m, d->FindFieldByName("nanos"), 500000000);
    return;
  }
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // Field 3 under seed 1 gets 103, and 153 as its second element. Nesting multiplies by 100 up
    // to four times, so seed * 100000000 must fit an int.
    const int v = seed * 100 + f->number();
    SetOne(m, f, v, depth);
    if (f->is_repeated()) SetOne(m, f, v + 50, depth);
  }
}

}  // namespace

void Populate(google::protobuf::Message* m, int seed) { Fill(m, seed, 3); }

}  // namespace agent_test
