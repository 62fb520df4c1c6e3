#include "wire/json_writer.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <optional>
#include <vector>

#include "sys/base64.h"
#include "wire/codec_kinds.h"
#include "wire/plan_registry.h"
#include "wire/writer_rules.h"

namespace wire {

namespace pb = google::protobuf;

namespace {

constexpr std::string_view kTimestampType = "google.protobuf.Timestamp";

// What a JSON key of a record holds, and how its values are read.
enum class ValueKind : uint8_t {
  kInt32,
  kInt64,
  kUInt32,
  kUInt64,
  kEnum,
  kBool,
  kFloat,
  kDouble,
  kText,
  kBytes,
  kRecord,
  kTime,  // google.protobuf.Timestamp
};

// When a key is written.
enum class Form : uint8_t {
  kSingular,  // unless its value is zero
  kPresence,  // when set: records and fields with explicit presence
  kList,      // when it has elements
  kMap,       // when it has entries
  kChoice,    // always: null or the member set
};

struct RecordPlan;

// One JSON key of a record type: a field, or a choice counted once.
struct KeyPlan {
  std::string key;                              // schema name, or ChoiceKey
  std::string literal;                          // JsonQuote(key)
  bool plain = false;                           // the key needs no escapes
  const pb::FieldDescriptor* fd = nullptr;      // not for a choice
  const pb::OneofDescriptor* oneof = nullptr;   // kChoice
  const RecordPlan* sub = nullptr;              // kRecord: its plan; kMap: the entry's
  ValueKind kind = ValueKind::kInt32;
  Form form = Form::kSingular;
  size_t first_member = 0;                      // kChoice: in RecordPlan::members
};

// How a record type is written, worked out once from its descriptor.
struct RecordPlan {
  std::vector<KeyPlan> keys;     // in key order
  std::vector<KeyPlan> members;  // the choices' members, each choice's in a run
  const internal::Plan* codec = nullptr;  // the codec's plan: knows the Reflection
};

const pb::Reflection* ReflectionOf(const RecordPlan& plan, const pb::Message& m) {
  return internal::ReflectionOf(*plan.codec, m);
}

ValueKind KindOf(const pb::FieldDescriptor& f) {
  using F = pb::FieldDescriptor;
  switch (f.cpp_type()) {
    case F::CPPTYPE_INT32:
      return ValueKind::kInt32;
    case F::CPPTYPE_INT64:
      return ValueKind::kInt64;
    case F::CPPTYPE_UINT32:
      return ValueKind::kUInt32;
    case F::CPPTYPE_UINT64:
      return ValueKind::kUInt64;
    case F::CPPTYPE_ENUM:
      return ValueKind::kEnum;
    case F::CPPTYPE_BOOL:
      return ValueKind::kBool;
    case F::CPPTYPE_FLOAT:
      return ValueKind::kFloat;
    case F::CPPTYPE_DOUBLE:
      return ValueKind::kDouble;
    case F::CPPTYPE_STRING:
      return f.type() == F::TYPE_BYTES ? ValueKind::kBytes : ValueKind::kText;
    case F::CPPTYPE_MESSAGE:
      break;
  }
  return f.message_type()->full_name() == kTimestampType ? ValueKind::kTime : ValueKind::kRecord;
}

void SetKey(KeyPlan* k, std::string key) {
  k->key = std::move(key);
  k->literal = JsonQuote(k->key);
  k->plain = k->literal.size() == k->key.size() + 2;
}

// The member key of k: its quoted form is known when it needs no escapes.
Json::Key KeyOf(const KeyPlan& k) {
  return k.plain ? Json::Key::BorrowLiteral(k.literal) : Json::Key::Borrow(k.key);
}

using Registry = internal::PlanRegistry<RecordPlan>;

KeyPlan FieldKey(const pb::FieldDescriptor& f, Registry* registry) {
  KeyPlan k;
  SetKey(&k, f.name());
  k.fd = &f;
  k.kind = KindOf(f);
  if (f.is_map()) {
    k.form = Form::kMap;
  } else if (f.is_repeated()) {
    k.form = Form::kList;
  } else if (f.cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE || f.has_presence()) {
    k.form = Form::kPresence;
  }
  if (k.kind == ValueKind::kRecord) k.sub = registry->BuildLocked(f.message_type());
  return k;
}

void FillPlan(const pb::Descriptor* d, RecordPlan* plan, Registry* registry) {
  plan->codec = &internal::PlanFor(d);
  internal::FillKeys(
      *d, plan, [&](const pb::FieldDescriptor& f) { return FieldKey(f, registry); },
      [](const pb::OneofDescriptor& o, size_t first) {
        KeyPlan k;
        SetKey(&k, ChoiceKey(o));
        k.oneof = &o;
        k.form = Form::kChoice;
        k.first_member = first;
        return k;
      });
}

// The plans of every record type written so far, kept until exit.
const RecordPlan& PlanFor(const pb::Descriptor* d) {
  static Registry* registry = new Registry(FillPlan);  // never destroyed: used until exit
  return internal::PlanOf(registry, d);
}

Json TimestampValue(const pb::Message& ts) {
  const pb::Descriptor* d = ts.GetDescriptor();
  const pb::Reflection* r = ts.GetReflection();
  const pb::FieldDescriptor* seconds = d->FindFieldByNumber(1);
  const pb::FieldDescriptor* nanos = d->FindFieldByNumber(2);
  int64_t s = seconds ? r->GetInt64(ts, seconds) : 0;
  int32_t n = nanos ? r->GetInt32(ts, nanos) : 0;
  std::optional<std::string> text = Rfc3339Utc(s, n);
  return text ? Json::String(std::move(*text)) : Json();
}

Json RecordValue(const pb::Message& m, const RecordPlan& plan);

bool IsRecordKind(ValueKind kind) { return kind == ValueKind::kRecord || kind == ValueKind::kTime; }

Json RecordOrTime(const pb::Message& sub, const KeyPlan& k) {
  return k.kind == ValueKind::kTime ? TimestampValue(sub) : RecordValue(sub, *k.sub);
}

// The value of a bytes field, told apart from text.
struct Bytes {
  const std::string& data;
};

Json JsonOf(int32_t v) { return Json::Int(v); }
Json JsonOf(int64_t v) { return Json::Int(v); }
Json JsonOf(uint32_t v) { return Json::Uint(v); }
Json JsonOf(uint64_t v) { return Json::Uint(v); }
Json JsonOf(bool v) { return Json::Bool(v); }
Json JsonOf(float v) { return Json::Float(v); }
Json JsonOf(double v) { return Json::Double(v); }
Json JsonOf(const std::string& v) { return Json::String(v); }
Json JsonOf(Bytes v) { return Json::String(sys::Base64(v.data)); }

template <typename T>
bool IsZeroValue(T v) {
  return v == T{};  // -0.0 too
}
bool IsZeroValue(const std::string& v) { return v.empty(); }
bool IsZeroValue(Bytes v) { return v.data.empty(); }

// Calls f with the value of the singular scalar field k of m.
template <typename F>
void WithScalar(const pb::Message& m, const pb::Reflection* r, const KeyPlan& k, F&& f) {
  const pb::FieldDescriptor* fd = k.fd;
  switch (k.kind) {
    case ValueKind::kInt32:
      return f(r->GetInt32(m, fd));
    case ValueKind::kInt64:
      return f(r->GetInt64(m, fd));
    case ValueKind::kUInt32:
      return f(r->GetUInt32(m, fd));
    case ValueKind::kUInt64:
      return f(r->GetUInt64(m, fd));
    case ValueKind::kEnum:
      return f(static_cast<int32_t>(r->GetEnumValue(m, fd)));
    case ValueKind::kBool:
      return f(r->GetBool(m, fd));
    case ValueKind::kFloat:
      return f(r->GetFloat(m, fd));
    case ValueKind::kDouble:
      return f(r->GetDouble(m, fd));
    case ValueKind::kText: {
      std::string scratch;
      return f(r->GetStringReference(m, fd, &scratch));
    }
    case ValueKind::kBytes: {
      std::string scratch;
      return f(Bytes{r->GetStringReference(m, fd, &scratch)});
    }
    case ValueKind::kRecord:
    case ValueKind::kTime:
      return;  // not scalars
  }
}

// Calls f with each element of the scalar list k of m. The lists are read
// through their containers, without a reflection call per element.
template <typename F>
void ForEachScalar(const pb::Message& m, const pb::Reflection* r, const KeyPlan& k, F&& f) {
  using internal::Scalars;
  using internal::Strings;
  const pb::FieldDescriptor* fd = k.fd;
  switch (k.kind) {
    case ValueKind::kInt32:
    case ValueKind::kEnum:
      for (int32_t v : Scalars<int32_t>(r, m, fd)) f(v);
      return;
    case ValueKind::kInt64:
      for (int64_t v : Scalars<int64_t>(r, m, fd)) f(v);
      return;
    case ValueKind::kUInt32:
      for (uint32_t v : Scalars<uint32_t>(r, m, fd)) f(v);
      return;
    case ValueKind::kUInt64:
      for (uint64_t v : Scalars<uint64_t>(r, m, fd)) f(v);
      return;
    case ValueKind::kBool:
      for (bool v : Scalars<bool>(r, m, fd)) f(v);
      return;
    case ValueKind::kFloat:
      for (float v : Scalars<float>(r, m, fd)) f(v);
      return;
    case ValueKind::kDouble:
      for (double v : Scalars<double>(r, m, fd)) f(v);
      return;
    case ValueKind::kText:
      for (const std::string& v : Strings(r, m, fd)) f(v);
      return;
    case ValueKind::kBytes:
      for (const std::string& v : Strings(r, m, fd)) f(Bytes{v});
      return;
    case ValueKind::kRecord:
    case ValueKind::kTime:
      return;  // not scalars
  }
}

// The value of the singular field k of m, also when it is zero.
Json SingularValue(const pb::Message& m, const pb::Reflection* r, const KeyPlan& k) {
  if (IsRecordKind(k.kind)) return RecordOrTime(r->GetMessage(m, k.fd), k);
  Json v;
  WithScalar(m, r, k, [&](const auto& x) { v = JsonOf(x); });
  return v;
}

// Appends the singular field k of m under `key`, unless it is a zero scalar.
void AppendUnlessZero(const pb::Message& m, const pb::Reflection* r, const KeyPlan& k,
                      Json::Key key, Json* obj) {
  if (IsRecordKind(k.kind)) {
    obj->Append(std::move(key), RecordOrTime(r->GetMessage(m, k.fd), k));
    return;
  }
  WithScalar(m, r, k, [&](const auto& x) {
    if (!IsZeroValue(x)) obj->Append(std::move(key), JsonOf(x));
  });
}

// A list of n > 0 elements.
Json ListValue(const pb::Message& m, const pb::Reflection* r, const KeyPlan& k, int n) {
  Json list = Json::Array();
  list.Reserve(static_cast<size_t>(n));
  if (IsRecordKind(k.kind)) {
    for (const pb::Message& sub : internal::Messages(r, m, k.fd)) list.Push(RecordOrTime(sub, k));
  } else {
    ForEachScalar(m, r, k, [&](const auto& x) { list.Push(JsonOf(x)); });
  }
  return list;
}

// Every entry, its value written even when zero; a value record that an
// entry lacks is an empty record.
Json MapValue(const pb::Message& m, const KeyPlan& k) {
  std::vector<MapEntry> entries = MapEntries(m, *k.fd);
  const RecordPlan& entry_plan = *k.sub;
  const KeyPlan& value = entry_plan.keys[1];
  Json obj = Json::Object();
  obj.Reserve(entries.size());
  for (MapEntry& e : entries) {
    obj.Append(std::move(e.key),
               SingularValue(*e.entry, ReflectionOf(entry_plan, *e.entry), value));
  }
  return obj;
}

// Null when no member is set, else an object of the member unless it is a
// zero scalar.
Json ChoiceValue(const pb::Message& m, const pb::Reflection* r, const RecordPlan& plan,
                 const KeyPlan& choice) {
  const pb::FieldDescriptor* set = r->GetOneofFieldDescriptor(m, choice.oneof);
  if (set == nullptr) return Json();
  const KeyPlan& member = plan.members[choice.first_member + set->index_in_oneof()];
  Json obj = Json::Object();
  AppendUnlessZero(m, r, member, KeyOf(member), &obj);
  return obj;
}

// Appends the present keys of m to obj; with `keep`, only the keys i of the
// plan for which keep[i] holds. The keys are new to obj.
void AppendKeys(const pb::Message& m, const RecordPlan& plan, const std::vector<bool>* keep,
                Json* obj) {
  const pb::Reflection* r = ReflectionOf(plan, m);
  for (size_t i = 0; i < plan.keys.size(); ++i) {
    if (keep != nullptr && !(*keep)[i]) continue;
    const KeyPlan& k = plan.keys[i];
    Json::Key key = KeyOf(k);
    switch (k.form) {
      case Form::kChoice:
        obj->Append(std::move(key), ChoiceValue(m, r, plan, k));
        break;
      case Form::kList:
      case Form::kMap:
        if (int n = r->FieldSize(m, k.fd); n > 0) {
          obj->Append(std::move(key), k.form == Form::kMap ? MapValue(m, k) : ListValue(m, r, k, n));
        }
        break;
      case Form::kPresence:
        if (r->HasField(m, k.fd)) obj->Append(std::move(key), SingularValue(m, r, k));
        break;
      case Form::kSingular:
        AppendUnlessZero(m, r, k, std::move(key), obj);
        break;
    }
  }
}

Json RecordValue(const pb::Message& m, const RecordPlan& plan) {
  Json obj = Json::Object();
  obj.Reserve(plan.keys.size());
  AppendKeys(m, plan, nullptr, &obj);
  return obj;
}

}  // namespace

Json ToJsonValue(const pb::Message& record) {
  return RecordValue(record, PlanFor(record.GetDescriptor()));
}

std::string ToJson(const pb::Message& record) { return CompactJson(ToJsonValue(record)); }

std::string ToJsonIndented(const pb::Message& record, std::string_view prefix,
                           std::string_view indent) {
  return IndentedJson(ToJsonValue(record), prefix, indent);
}

std::vector<std::string> JsonKeys(const pb::Descriptor& type) {
  std::vector<std::string> keys;
  for (const KeyPlan& k : PlanFor(&type).keys) keys.push_back(k.key);
  return keys;
}

void AppendJsonMembers(const pb::Message& record, const std::vector<bool>& keep, Json* obj) {
  AppendKeys(record, PlanFor(record.GetDescriptor()), &keep, obj);
}

}  // namespace wire
