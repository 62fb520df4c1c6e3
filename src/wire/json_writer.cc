#include "wire/json_writer.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <array>
#include <cstdio>
#include <map>

namespace wire {

namespace pb = google::protobuf;

namespace {

constexpr std::string_view kTimestampType = "google.protobuf.Timestamp";

bool IsTimestamp(const pb::FieldDescriptor& f) {
  return f.cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE &&
         f.message_type()->full_name() == kTimestampType;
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

// The value of a singular field, or of element `index` of a list (index >= 0).
Json FieldValue(const pb::Message& m, const pb::FieldDescriptor& f, int index) {
  const pb::Reflection* r = m.GetReflection();
  const bool list = index >= 0;
  using F = pb::FieldDescriptor;
  switch (f.cpp_type()) {
    case F::CPPTYPE_INT32:
      return Json::Int(list ? r->GetRepeatedInt32(m, &f, index) : r->GetInt32(m, &f));
    case F::CPPTYPE_INT64:
      return Json::Int(list ? r->GetRepeatedInt64(m, &f, index) : r->GetInt64(m, &f));
    case F::CPPTYPE_UINT32:
      return Json::Uint(list ? r->GetRepeatedUInt32(m, &f, index) : r->GetUInt32(m, &f));
    case F::CPPTYPE_UINT64:
      return Json::Uint(list ? r->GetRepeatedUInt64(m, &f, index) : r->GetUInt64(m, &f));
    case F::CPPTYPE_ENUM:
      return Json::Int(list ? r->GetRepeatedEnumValue(m, &f, index) : r->GetEnumValue(m, &f));
    case F::CPPTYPE_BOOL:
      return Json::Bool(list ? r->GetRepeatedBool(m, &f, index) : r->GetBool(m, &f));
    case F::CPPTYPE_FLOAT:
      return Json::Float(list ? r->GetRepeatedFloat(m, &f, index) : r->GetFloat(m, &f));
    case F::CPPTYPE_DOUBLE:
      return Json::Double(list ? r->GetRepeatedDouble(m, &f, index) : r->GetDouble(m, &f));
    case F::CPPTYPE_STRING: {
      std::string scratch;
      const std::string& s = list ? r->GetRepeatedStringReference(m, &f, index, &scratch)
                                  : r->GetStringReference(m, &f, &scratch);
      return Json::String(f.type() == F::TYPE_BYTES ? Base64(s) : s);
    }
    case F::CPPTYPE_MESSAGE: {
      const pb::Message& sub = list ? r->GetRepeatedMessage(m, &f, index) : r->GetMessage(m, &f);
      return IsTimestamp(f) ? TimestampValue(sub) : ToJsonValue(sub);
    }
  }
  return Json();
}

bool IsZero(const Json& v) {
  switch (v.kind()) {
    case Json::Kind::kBool:
      return !v.bool_value();
    case Json::Kind::kInt:
      return v.int_value() == 0;
    case Json::Kind::kUint:
      return v.uint_value() == 0;
    case Json::Kind::kFloat:
      return v.float_value() == 0;  // -0.0 too
    case Json::Kind::kDouble:
      return v.double_value() == 0;
    case Json::Kind::kString:
      return v.string_value().empty();
    default:
      return false;
  }
}

// A singular field's value, or nothing when it is left out.
std::optional<Json> PresentValue(const pb::Message& m, const pb::FieldDescriptor& f) {
  const pb::Reflection* r = m.GetReflection();
  if (f.cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE || f.has_presence()) {
    if (!r->HasField(m, &f)) return std::nullopt;
    return FieldValue(m, f, -1);
  }
  Json v = FieldValue(m, f, -1);
  if (IsZero(v)) return std::nullopt;
  return v;
}

Json ChoiceValue(const pb::Message& m, const pb::OneofDescriptor& oneof) {
  const pb::FieldDescriptor* set = m.GetReflection()->GetOneofFieldDescriptor(m, &oneof);
  if (set == nullptr) return Json();
  Json obj = Json::Object();
  Json v = FieldValue(m, *set, -1);
  if (set->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE || !IsZero(v)) {
    obj.Set(set->name(), std::move(v));
  }
  return obj;
}

bool IsFirstOfOneof(const pb::FieldDescriptor& f) {
  const pb::OneofDescriptor* o = f.real_containing_oneof();
  return o != nullptr && o->field(0) == &f;
}

constexpr char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
  const pb::Descriptor* d = record.GetDescriptor();
  const pb::Reflection* r = record.GetReflection();
  Json obj = Json::Object();
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor& f = *d->field(i);
    if (f.real_containing_oneof() != nullptr) {
      if (IsFirstOfOneof(f)) {
        obj.Set(ChoiceKey(*f.real_containing_oneof()),
                ChoiceValue(record, *f.real_containing_oneof()));
      }
      continue;
    }
    if (f.is_repeated()) {
      int n = r->FieldSize(record, &f);
      if (n == 0) continue;
      Json& list = obj.Set(f.name(), Json::Array());
      for (int k = 0; k < n; ++k) list.Push(FieldValue(record, f, k));
      continue;
    }
    if (std::optional<Json> v = PresentValue(record, f)) obj.Set(f.name(), std::move(*v));
  }
  return obj;
}

std::string ToJson(const pb::Message& record) { return CompactJson(ToJsonValue(record)); }

std::string ToJsonIndented(const pb::Message& record, std::string_view prefix,
                           std::string_view indent) {
  return IndentedJson(ToJsonValue(record), prefix, indent);
}

std::string ChoiceKey(const pb::OneofDescriptor& oneof) {
  // The record's own operations, whose names a member cannot take.
  static constexpr std::array<std::string_view, 9> kOperations = {
      "Reset",   "String",    "ProtoMessage", "Descriptor",          "Size",
      "Marshal", "Unmarshal", "MarshalTo",    "MarshalToSizedBuffer"};
  std::string key;
  bool upper = true;
  for (char c : oneof.name()) {
    if (c == '_') {
      upper = true;
      continue;
    }
    key += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  for (std::string_view op : kOperations) {
    if (key == op) return key + "_";
  }
  return key;
}

std::vector<std::string> JsonKeys(const pb::Descriptor& type) {
  std::vector<std::string> keys;
  for (int i = 0; i < type.field_count(); ++i) {
    const pb::FieldDescriptor& f = *type.field(i);
    if (f.real_containing_oneof() == nullptr) {
      keys.push_back(f.name());
    } else if (IsFirstOfOneof(f)) {
      keys.push_back(ChoiceKey(*f.real_containing_oneof()));
    }
  }
  return keys;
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

std::string Base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kBase64Chars[v >> 18];
    out += kBase64Chars[(v >> 12) & 63];
    out += kBase64Chars[(v >> 6) & 63];
    out += kBase64Chars[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = at(i) << 16;
    if (rest == 2) v |= at(i + 1) << 8;
    out += kBase64Chars[v >> 18];
    out += kBase64Chars[(v >> 12) & 63];
    out += rest == 2 ? kBase64Chars[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

PromotedObject& PromotedObject::Own(std::string key, Json value) {
  parts_.push_back({true, std::move(key), std::move(value), {}, std::nullopt});
  return *this;
}

PromotedObject& PromotedObject::Embed(const pb::Descriptor& type, const pb::Message* record) {
  std::optional<Json> object;
  if (record != nullptr) object = ToJsonValue(*record);
  return Embed(JsonKeys(type), std::move(object));
}

PromotedObject& PromotedObject::Embed(std::vector<std::string> keys, std::optional<Json> object) {
  parts_.push_back({false, {}, Json(), std::move(keys), std::move(object)});
  return *this;
}

Json PromotedObject::Build() const {
  // How many embedded types hold each key, and which keys the object owns.
  std::map<std::string_view, int> embedded_count;
  std::map<std::string_view, bool> own;
  for (const Part& p : parts_) {
    if (p.own) {
      own[p.key] = true;
      continue;
    }
    for (const std::string& k : p.keys) ++embedded_count[k];
  }
  Json out = Json::Object();
  for (const Part& p : parts_) {
    if (p.own) {
      out.Set(p.key, p.value);
      continue;
    }
    if (!p.object) continue;
    for (const Json::Member& m : p.object->members()) {
      if (own.count(m.first) || embedded_count[m.first] != 1) continue;
      out.Set(m.first, m.second);
    }
  }
  return out;
}

}  // namespace wire
