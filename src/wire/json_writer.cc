#include "wire/json_writer.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "sys/base64.h"
#include "wire/codec_kinds.h"
#include "wire/member_name.h"
#include "wire/plan_registry.h"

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

// The order of map keys; the one member that the key's type uses is set.
struct MapKeyOrder {
  int64_t i = 0;
  uint64_t u = 0;
  std::string s;
  bool operator<(const MapKeyOrder& o) const {
    if (i != o.i) return i < o.i;
    if (u != o.u) return u < o.u;
    return s < o.s;
  }
  bool operator==(const MapKeyOrder& o) const { return i == o.i && u == o.u && s == o.s; }
};

MapKeyOrder MapKeyOf(const pb::Message& entry, const pb::FieldDescriptor& key) {
  const pb::Reflection* r = entry.GetReflection();
  MapKeyOrder k;
  using F = pb::FieldDescriptor;
  switch (key.cpp_type()) {
    case F::CPPTYPE_INT32:
      k.i = r->GetInt32(entry, &key);
      break;
    case F::CPPTYPE_INT64:
      k.i = r->GetInt64(entry, &key);
      break;
    case F::CPPTYPE_UINT32:
      k.u = r->GetUInt32(entry, &key);
      break;
    case F::CPPTYPE_UINT64:
      k.u = r->GetUInt64(entry, &key);
      break;
    case F::CPPTYPE_BOOL:
      k.u = r->GetBool(entry, &key) ? 1 : 0;
      break;
    default:  // a text: the only other kind a map key can have
      k.s = r->GetString(entry, &key);
  }
  return k;
}

std::string MapKeyText(const MapKeyOrder& k, const pb::FieldDescriptor& key) {
  using F = pb::FieldDescriptor;
  switch (key.cpp_type()) {
    case F::CPPTYPE_INT32:
    case F::CPPTYPE_INT64:
      return std::to_string(k.i);
    case F::CPPTYPE_UINT32:
    case F::CPPTYPE_UINT64:
      return std::to_string(k.u);
    case F::CPPTYPE_BOOL:
      return k.u != 0 ? "true" : "false";
    default:
      return k.s;
  }
}

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t* y, unsigned* m, unsigned* d) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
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

std::string ChoiceKey(const pb::OneofDescriptor& oneof) { return MemberName(oneof); }

std::vector<std::string> JsonKeys(const pb::Descriptor& type) {
  std::vector<std::string> keys;
  for (const KeyPlan& k : PlanFor(&type).keys) keys.push_back(k.key);
  return keys;
}

std::vector<MapEntry> MapEntries(const pb::Message& record, const pb::FieldDescriptor& map) {
  if (!map.is_map()) throw std::invalid_argument("wire::MapEntries: " + map.name() + " is no map");
  const pb::Reflection* r = record.GetReflection();
  const pb::FieldDescriptor& key = *map.message_type()->map_key();
  const int n = r->FieldSize(record, &map);
  std::vector<std::pair<MapKeyOrder, const pb::Message*>> sorted;
  sorted.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const pb::Message& entry = r->GetRepeatedMessage(record, &map, i);
    sorted.emplace_back(MapKeyOf(entry, key), &entry);
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MapEntry> entries;
  entries.reserve(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i + 1 < sorted.size() && sorted[i + 1].first == sorted[i].first) continue;
    entries.push_back({MapKeyText(sorted[i].first, key), sorted[i].second});
  }
  return entries;
}

std::optional<std::string> Rfc3339Utc(int64_t seconds, int32_t nanos) {
  // Years 0 to 9999: from -62167219200 to 253402300799.
  if (seconds < -62167219200LL || seconds > 253402300799LL || nanos < 0 || nanos >= 1000000000) {
    return std::nullopt;
  }
  int64_t days = seconds / 86400;
  int64_t sod = seconds % 86400;
  if (sod < 0) sod += 86400, --days;
  int64_t y;
  unsigned mo, d;
  CivilFromDays(days, &y, &mo, &d);
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                        static_cast<long long>(y), mo, d, static_cast<long long>(sod / 3600),
                        static_cast<long long>(sod / 60 % 60), static_cast<long long>(sod % 60));
  std::string out(buf, static_cast<size_t>(n));
  if (nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", nanos);
    std::string frac(buf);
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  out += 'Z';
  return out;
}

namespace {

using internal::PromotedPart;

// Which keys of each part a promoted object shows: for an embedded record
// one flag per key of its plan, for an embedded object one per entry of its
// key list; nothing for an own member, which is always shown.
struct PromotedLayout {
  std::vector<std::vector<bool>> shown;
  size_t capacity = 0;  // the most members the object can have
};

PromotedLayout DecideLayout(const std::vector<PromotedPart>& parts) {
  // For each key: how many embedded types hold it, or kOwned.
  constexpr int kOwned = -1;
  std::unordered_map<std::string_view, int> holders;
  for (const PromotedPart& p : parts) {
    if (p.kind == PromotedPart::Kind::kOwn) holders[p.key] = kOwned;
  }
  auto count = [&](std::string_view key) {
    int& n = holders[key];
    if (n != kOwned) ++n;
  };
  for (const PromotedPart& p : parts) {
    if (p.kind == PromotedPart::Kind::kRecord) {
      for (const KeyPlan& k : PlanFor(p.type).keys) count(k.key);
    } else if (p.kind == PromotedPart::Kind::kObject) {
      for (const std::string& k : p.keys) count(k);
    }
  }
  PromotedLayout layout;
  layout.shown.resize(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    const PromotedPart& p = parts[i];
    std::vector<bool>& shown = layout.shown[i];
    if (p.kind == PromotedPart::Kind::kRecord) {
      for (const KeyPlan& k : PlanFor(p.type).keys) shown.push_back(holders[k.key] == 1);
    } else if (p.kind == PromotedPart::Kind::kObject) {
      for (const std::string& k : p.keys) shown.push_back(holders[k] == 1);
    } else {
      layout.capacity += 1;
    }
    layout.capacity += shown.size();
  }
  return layout;
}

void AppendSize(std::string* out, size_t size) {
  out->append(reinterpret_cast<const char*>(&size), sizeof size);
}

void AppendSized(std::string* out, const void* data, size_t size) {
  AppendSize(out, size);
  out->append(static_cast<const char*>(data), size);
}

// What a layout depends on, as one text: each part's kind and its own key,
// record type or key list.
std::string LayoutSignature(const std::vector<PromotedPart>& parts) {
  std::string sig;
  for (const PromotedPart& p : parts) {
    sig += static_cast<char>(p.kind);
    if (p.kind == PromotedPart::Kind::kOwn) {
      AppendSized(&sig, p.key.data(), p.key.size());
    } else if (p.kind == PromotedPart::Kind::kRecord) {
      AppendSized(&sig, &p.type, sizeof p.type);
    } else {
      AppendSize(&sig, p.keys.size());
      for (const std::string& k : p.keys) AppendSized(&sig, k.data(), k.size());
    }
  }
  return sig;
}

// The layouts decided so far, kept until exit; a program that builds ever
// new sequences of parts stops adding after the first kMaxLayouts.
class LayoutCache {
 public:
  const PromotedLayout* Find(const std::string& signature) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = layouts_.find(signature);
    return it == layouts_.end() ? nullptr : it->second.get();
  }

  void Keep(std::string signature, const PromotedLayout& layout) {
    std::lock_guard<std::mutex> lock(mu_);
    if (layouts_.size() >= kMaxLayouts) return;
    layouts_.try_emplace(std::move(signature), std::make_unique<PromotedLayout>(layout));
  }

 private:
  static constexpr size_t kMaxLayouts = 256;
  std::mutex mu_;
  std::unordered_map<std::string, std::unique_ptr<PromotedLayout>> layouts_;
};

LayoutCache& TheLayoutCache() {
  static LayoutCache* cache = new LayoutCache();  // never destroyed: used until exit
  return *cache;
}

}  // namespace

PromotedObject& PromotedObject::Own(std::string key, Json value) {
  Part& p = parts_.emplace_back();
  p.kind = Part::Kind::kOwn;
  p.key = std::move(key);
  p.value = std::move(value);
  return *this;
}

PromotedObject& PromotedObject::Embed(const pb::Descriptor& type, const pb::Message* record) {
  // A record of another type cannot be read with the plan of `type`.
  if (record != nullptr && record->GetDescriptor() != &type) {
    return Embed(JsonKeys(type), ToJsonValue(*record));
  }
  Part& p = parts_.emplace_back();
  p.kind = Part::Kind::kRecord;
  p.type = &type;
  p.record = record;
  return *this;
}

PromotedObject& PromotedObject::Embed(std::vector<std::string> keys, std::optional<Json> object) {
  Part& p = parts_.emplace_back();
  p.kind = Part::Kind::kObject;
  p.keys = std::move(keys);
  p.object = std::move(object);
  return *this;
}

Json PromotedObject::Build() const& { return PromotedObject(*this).Build(); }

Json PromotedObject::Build() && {
  std::string signature = LayoutSignature(parts_);
  const PromotedLayout* layout = TheLayoutCache().Find(signature);
  PromotedLayout decided;
  if (layout == nullptr) {
    decided = DecideLayout(parts_);
    TheLayoutCache().Keep(std::move(signature), decided);
    layout = &decided;
  }

  Json out = Json::Object();
  out.Reserve(layout->capacity);
  for (size_t i = 0; i < parts_.size(); ++i) {
    Part& p = parts_[i];
    const std::vector<bool>& shown = layout->shown[i];
    if (p.kind == Part::Kind::kOwn) {
      out.Set(std::move(p.key), std::move(p.value));
    } else if (p.kind == Part::Kind::kRecord) {
      if (p.record != nullptr) AppendKeys(*p.record, PlanFor(p.type), &shown, &out);
    } else if (p.object) {
      for (const Json::Member& m : p.object->members()) {
        auto k = std::find(p.keys.begin(), p.keys.end(), m.first.view());
        if (k != p.keys.end() && shown[k - p.keys.begin()]) out.Append(m.first, m.second);
      }
    }
  }
  return out;
}

}  // namespace wire
