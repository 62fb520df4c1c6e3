#include "wire/yaml_writer.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>

#include "sys/ascii.h"
#include "sys/utf8.h"
#include "wire/codec.h"
#include "wire/codec_plan.h"
#include "wire/json.h"
#include "wire/writer_rules.h"
#include "wire/member_name.h"
#include "wire/plan_registry.h"

namespace wire {

namespace pb = google::protobuf;

namespace {

constexpr std::string_view kTimestampType = "google.protobuf.Timestamp";

struct RecordPlan;

// How the values of one field are written.
struct ValuePlan {
  const pb::FieldDescriptor* fd = nullptr;
  const RecordPlan* sub = nullptr;  // a record type other than a point in time
  bool time = false;                // google.protobuf.Timestamp
};

// One key of a record's mapping: a field, or a choice counted once.
struct KeyPlan {
  enum class Form : uint8_t { kSingle, kList, kMap, kChoice };
  std::string key;  // the lowered member name or choice key, as a scalar
  Form form = Form::kSingle;
  ValuePlan value;                             // kSingle, kList; kMap: the entry's value
  const pb::OneofDescriptor* oneof = nullptr;  // kChoice
  size_t first_member = 0;                     // kChoice: in RecordPlan::members
  bool text_keys = false;                      // kMap: keys are texts
};

// How a record type is written, worked out once from its descriptor.
struct RecordPlan {
  std::vector<KeyPlan> keys;
  std::vector<KeyPlan> members;  // the choices' members, each choice's in a run
  const internal::Plan* codec = nullptr;  // the codec's plan: knows the Reflection
};

using Registry = internal::PlanRegistry<RecordPlan>;

ValuePlan ValueOf(const pb::FieldDescriptor& f, Registry* registry) {
  ValuePlan v;
  v.fd = &f;
  if (f.cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
    v.time = f.message_type()->full_name() == kTimestampType;
    if (!v.time) v.sub = registry->BuildLocked(f.message_type());
  }
  return v;
}

KeyPlan FieldKey(const pb::FieldDescriptor& f, Registry* registry) {
  KeyPlan k;
  k.key = YamlScalar(sys::ToLowerAscii(MemberName(f)));
  if (f.is_map()) {
    k.form = KeyPlan::Form::kMap;
    k.value = ValueOf(*f.message_type()->map_value(), registry);
    k.value.fd = &f;  // the map field; the entry's value field is found per entry
    k.text_keys = f.message_type()->map_key()->cpp_type() == pb::FieldDescriptor::CPPTYPE_STRING;
  } else {
    k.form = f.is_repeated() ? KeyPlan::Form::kList : KeyPlan::Form::kSingle;
    k.value = ValueOf(f, registry);
  }
  return k;
}

void FillPlan(const pb::Descriptor* d, RecordPlan* plan, Registry* registry) {
  plan->codec = &internal::PlanFor(d);
  internal::FillKeys(
      *d, plan, [&](const pb::FieldDescriptor& f) { return FieldKey(f, registry); },
      [](const pb::OneofDescriptor& o, size_t first) {
        KeyPlan k;
        k.key = YamlScalar(sys::ToLowerAscii(ChoiceKey(o)));
        k.form = KeyPlan::Form::kChoice;
        k.oneof = &o;
        k.first_member = first;
        return k;
      });
}

// The plans of every record type written so far, kept until exit.
const RecordPlan& PlanFor(const pb::Descriptor* d) {
  static Registry* registry = new Registry(FillPlan);  // never destroyed: used until exit
  return internal::PlanOf(registry, d);
}

bool IsPlainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view(" _./()+=;^$@-").find(c) != std::string_view::npos;
}

// Words that a YAML 1.1 or 1.2 reader takes as a bool or null, in any case.
bool IsReservedWord(std::string_view s) {
  static constexpr std::string_view kWords[] = {"y",   "n",    "yes",   "no",  "on",
                                                "off", "true", "false", "null"};
  if (s.size() > 5) return false;
  for (std::string_view w : kWords) {
    if (sys::EqualsIgnoreCaseAscii(s, w)) return true;
  }
  return false;
}

bool CanBePlain(std::string_view s) {
  if (s.empty() || s.back() == ' ') return false;
  char first = s.front();
  bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
  if (!letter && first != '_' && first != '/') return false;  // numbers, indicators, blanks
  for (char c : s) {
    if (!IsPlainChar(c)) return false;
  }
  return !IsReservedWord(s);
}

void AppendEscape(std::string* out, char kind, uint32_t v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  out->push_back('\\');
  out->push_back(kind);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out->push_back(kHex[(v >> shift) & 0xF]);
}

void AppendDoubleQuoted(std::string* out, std::string_view s) {
  out->push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out->append("\\\"");
          break;
        case '\\':
          out->append("\\\\");
          break;
        case '\0':
          out->append("\\0");
          break;
        case '\t':
          out->append("\\t");
          break;
        case '\n':
          out->append("\\n");
          break;
        case '\r':
          out->append("\\r");
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, 'x', c, 2);
          } else {
            out->push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    sys::Utf8Rune r = sys::DecodeUtf8(s.substr(i));
    if (r.size == 0) {
      AppendEscape(out, 'u', 0xFFFD, 4);  // not UTF-8: the replacement character
      ++i;
      continue;
    }
    // Outside YAML's printable set: C1 controls, line and paragraph
    // separators, the byte order mark, U+FFFE and U+FFFF.
    uint32_t u = r.code;
    if (u <= 0x9F || u == 0x2028 || u == 0x2029 || u == 0xFEFF || u == 0xFFFE || u == 0xFFFF) {
      AppendEscape(out, 'u', u, 4);
    } else {
      out->append(s.substr(i, r.size));
    }
    i += r.size;
  }
  out->push_back('"');
}

void AppendScalar(std::string* out, std::string_view text) {
  if (CanBePlain(text)) {
    out->append(text);
  } else {
    AppendDoubleQuoted(out, text);
  }
}

// Decimal text that a YAML reader takes as a float: "1.5", "300.0",
// "1.0e-7", ".nan", ".inf".
template <typename F>
void AppendFloat(std::string* out, F v) {
  if (std::isnan(v)) {
    out->append(".nan");
  } else if (std::isinf(v)) {
    out->append(v > 0 ? ".inf" : "-.inf");
  } else {
    std::string s = JsonNumber(v);
    size_t e = s.find('e');
    if (s.find('.') == std::string::npos) s.insert(e == std::string::npos ? s.size() : e, ".0");
    out->append(s);
  }
}

template <typename I>
void AppendInt(std::string* out, I v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, res.ptr);
}

// Where a value goes: the document itself, after "key:" of a mapping, or
// after "- " of a sequence; `indent` is that mapping's or sequence's.
struct Slot {
  enum class Where : uint8_t { kRoot, kValue, kItem };
  Where where;
  int indent;
};

// The entries of an open mapping or sequence. The first entry of one that
// opens after "- " starts on that line.
struct Block {
  int indent;
  bool inline_first;
};

// Block layout: mappings indent their nested mappings by two blanks;
// sequences that are values of a mapping start at the key's column. The
// text goes to a stream in pieces of about kChunk bytes, or, without a
// stream, stays in the buffer.
class Writer {
 public:
  explicit Writer(std::ostream* os) : os_(os) {
    if (os_ != nullptr) buf_.reserve(kChunk + kChunk / 4);
  }

  void List(const std::vector<const pb::Message*>& records) {
    if (records.empty()) {
      Scalar({Slot::Where::kRoot, 0}, "[]");
      return;
    }
    Block b{0, false};
    for (const pb::Message* r : records) {
      Slot item = Item(&b);
      if (r == nullptr) {
        Scalar(item, "null");
      } else {
        Record(item, *r, PlanFor(r->GetDescriptor()));
      }
      Drain();
    }
  }

  void Document(const pb::Message& record) {
    Record({Slot::Where::kRoot, 0}, record, PlanFor(record.GetDescriptor()));
  }

  // What is left goes to the stream; without one, the whole text.
  std::string Finish() {
    if (os_ != nullptr && !buf_.empty()) os_->write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    return std::move(buf_);
  }

 private:
  static constexpr size_t kChunk = 64 * 1024;

  void Drain() {
    if (os_ == nullptr || buf_.size() < kChunk) return;
    os_->write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }

  void Lead(Block* b) {
    if (!b->inline_first) buf_.append(static_cast<size_t>(b->indent), ' ');
    b->inline_first = false;
  }

  Slot Key(Block* b, std::string_view key) {
    Lead(b);
    buf_.append(key);
    buf_.push_back(':');
    return {Slot::Where::kValue, b->indent};
  }

  Slot Item(Block* b) {
    Lead(b);
    buf_.append("- ");
    return {Slot::Where::kItem, b->indent};
  }

  Block Open(Slot s, bool mapping) {
    switch (s.where) {
      case Slot::Where::kRoot:
        break;
      case Slot::Where::kValue:
        buf_.push_back('\n');
        return {mapping ? s.indent + 2 : s.indent, false};
      case Slot::Where::kItem:
        return {s.indent + 2, true};
    }
    return {0, false};
  }

  // A scalar's text goes between BeginScalar and EndScalar.
  void BeginScalar(Slot s) {
    if (s.where == Slot::Where::kValue) buf_.push_back(' ');
  }
  void EndScalar() { buf_.push_back('\n'); }

  void Scalar(Slot s, std::string_view text) {
    BeginScalar(s);
    buf_.append(text);
    EndScalar();
  }

  template <typename I>
  void Int(Slot s, I v) {
    BeginScalar(s);
    AppendInt(&buf_, v);
    EndScalar();
  }

  template <typename F>
  void Float(Slot s, F v) {
    BeginScalar(s);
    AppendFloat(&buf_, v);
    EndScalar();
  }

  void Text(Slot s, std::string_view text) {
    BeginScalar(s);
    AppendScalar(&buf_, text);
    EndScalar();
  }

  void Bytes(Slot s, std::string_view bytes) {
    if (bytes.empty()) {
      Scalar(s, "[]");
      return;
    }
    Block b = Open(s, false);
    for (char c : bytes) Int(Item(&b), static_cast<unsigned char>(c));
  }

  void Timestamp(Slot s, const pb::Message& ts) {
    const pb::Descriptor* d = ts.GetDescriptor();
    const pb::Reflection* r = ts.GetReflection();
    const pb::FieldDescriptor* seconds = d->FindFieldByNumber(1);
    const pb::FieldDescriptor* nanos = d->FindFieldByNumber(2);
    std::optional<std::string> text =
        Rfc3339Utc(seconds ? r->GetInt64(ts, seconds) : 0, nanos ? r->GetInt32(ts, nanos) : 0);
    if (text) {
      Text(s, *text);
    } else {
      Scalar(s, "null");
    }
  }

  void RecordOrTime(Slot s, const pb::Message& sub, const ValuePlan& v) {
    if (v.time) {
      Timestamp(s, sub);
    } else {
      Record(s, sub, *v.sub);
    }
  }

  // The value of a singular field, or of element `index` of a list (index >= 0).
  void Value(Slot s, const pb::Message& m, const pb::Reflection* r, const ValuePlan& v,
             int index) {
    const pb::FieldDescriptor* f = v.fd;
    const bool list = index >= 0;
    using F = pb::FieldDescriptor;
    switch (f->cpp_type()) {
      case F::CPPTYPE_INT32:
        return Int(s, list ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f));
      case F::CPPTYPE_INT64:
        return Int(s, list ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
      case F::CPPTYPE_UINT32:
        return Int(s, list ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f));
      case F::CPPTYPE_UINT64:
        return Int(s, list ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f));
      case F::CPPTYPE_ENUM:
        return Int(s, list ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f));
      case F::CPPTYPE_BOOL:
        return Scalar(s, (list ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? "true"
                                                                                     : "false");
      case F::CPPTYPE_FLOAT:
        return Float(s, list ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f));
      case F::CPPTYPE_DOUBLE:
        return Float(s, list ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f));
      case F::CPPTYPE_STRING: {
        std::string scratch;
        const std::string& text = list ? r->GetRepeatedStringReference(m, f, index, &scratch)
                                       : r->GetStringReference(m, f, &scratch);
        return f->type() == F::TYPE_BYTES ? Bytes(s, text) : Text(s, text);
      }
      case F::CPPTYPE_MESSAGE:
        if (!list && !r->HasField(m, f)) return Scalar(s, "null");
        return RecordOrTime(s, list ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f), v);
    }
  }

  void List(Slot s, const pb::Message& m, const pb::Reflection* r, const ValuePlan& v) {
    const int n = r->FieldSize(m, v.fd);
    if (n == 0) {
      Scalar(s, "[]");
      return;
    }
    Block b = Open(s, false);
    for (int i = 0; i < n; ++i) Value(Item(&b), m, r, v, i);
  }

  // Entries in key order; a value record that an entry lacks is an empty
  // record.
  void Map(Slot s, const pb::Message& m, const KeyPlan& k) {
    std::vector<MapEntry> entries = MapEntries(m, *k.value.fd);
    if (entries.empty()) {
      Scalar(s, "{}");
      return;
    }
    const pb::FieldDescriptor& value = *k.value.fd->message_type()->map_value();
    const ValuePlan entry_value{&value, k.value.sub, k.value.time};
    Block b = Open(s, true);
    std::string key;
    for (const MapEntry& e : entries) {
      key.clear();
      if (k.text_keys) {
        AppendScalar(&key, e.key);
      } else {
        key = e.key;
      }
      Slot v = Key(&b, key);
      const pb::Reflection* er = e.entry->GetReflection();
      if (value.cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
        RecordOrTime(v, er->GetMessage(*e.entry, &value), entry_value);
      } else {
        Value(v, *e.entry, er, entry_value, -1);
      }
    }
  }

  void Choice(Slot s, const pb::Message& m, const pb::Reflection* r, const RecordPlan& plan,
              const KeyPlan& choice) {
    const pb::FieldDescriptor* set = r->GetOneofFieldDescriptor(m, choice.oneof);
    if (set == nullptr) {
      Scalar(s, "null");
      return;
    }
    const KeyPlan& member = plan.members[choice.first_member + set->index_in_oneof()];
    Block b = Open(s, true);
    Value(Key(&b, member.key), m, r, member.value, -1);
  }

  void Record(Slot s, const pb::Message& m, const RecordPlan& plan) {
    const pb::Reflection* r = internal::ReflectionOf(*plan.codec, m);
    Block b = Open(s, true);
    for (const KeyPlan& k : plan.keys) {
      Slot v = Key(&b, k.key);
      switch (k.form) {
        case KeyPlan::Form::kSingle:
          Value(v, m, r, k.value, -1);
          break;
        case KeyPlan::Form::kList:
          List(v, m, r, k.value);
          break;
        case KeyPlan::Form::kMap:
          Map(v, m, k);
          break;
        case KeyPlan::Form::kChoice:
          Choice(v, m, r, plan, k);
          break;
      }
    }
    Scalar(Key(&b, "xxx_nounkeyedliteral"), "{}");
    Slot unknown = Key(&b, "xxx_unrecognized");
    if (r->GetUnknownFields(m).empty()) {
      Scalar(unknown, "[]");
    } else {
      Bytes(unknown, UnknownBytes(m));
    }
    Scalar(Key(&b, "xxx_sizecache"), "0");
  }

  std::ostream* os_;
  std::string buf_;
};

}  // namespace

std::string YamlScalar(std::string_view text) {
  std::string out;
  AppendScalar(&out, text);
  return out;
}

std::string ToYaml(const pb::Message& record) {
  Writer w(nullptr);
  w.Document(record);
  return w.Finish();
}

std::string ToYamlList(const std::vector<const pb::Message*>& records) {
  Writer w(nullptr);
  w.List(records);
  return w.Finish();
}

void WriteYamlList(std::ostream& out, const std::vector<const pb::Message*>& records) {
  Writer w(&out);
  w.List(records);
  w.Finish();
}

}  // namespace wire
