#include "wire/yaml_writer.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <charconv>
#include <cmath>
#include <utility>

#include "sys/ascii.h"
#include "sys/utf8.h"
#include "wire/codec.h"
#include "wire/json.h"
#include "wire/json_writer.h"

namespace wire {

namespace pb = google::protobuf;

namespace {

// A YAML node before layout. Scalars hold their final text; empty
// collections are the scalars [] and {}.
struct Node {
  enum class Kind { kScalar, kSeq, kMap };
  Kind kind = Kind::kScalar;
  std::string text;
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> pairs;

  static Node Scalar(std::string text) { return {Kind::kScalar, std::move(text), {}, {}}; }
  static Node Seq() { return {Kind::kSeq, {}, {}, {}}; }
  static Node Map() { return {Kind::kMap, {}, {}, {}}; }
  // An empty collection is written in flow style.
  Node& Close() {
    if (kind == Kind::kSeq && items.empty()) *this = Scalar("[]");
    if (kind == Kind::kMap && pairs.empty()) *this = Scalar("{}");
    return *this;
  }
};

// Block layout: mappings indent their nested mappings by two blanks;
// sequences that are values of a mapping start at the key's column.
class Emitter {
 public:
  std::string Emit(const Node& n) {
    if (n.kind == Node::Kind::kScalar) {
      out_ += n.text;
      out_ += '\n';
    } else if (n.kind == Node::Kind::kMap) {
      EmitMap(n, 0, false);
    } else {
      EmitSeq(n, 0, false);
    }
    return std::move(out_);
  }

 private:
  // inline_first: the cursor already stands where the first entry begins.
  void EmitMap(const Node& n, int indent, bool inline_first) {
    for (size_t i = 0; i < n.pairs.size(); ++i) {
      if (i > 0 || !inline_first) out_.append(static_cast<size_t>(indent), ' ');
      out_ += n.pairs[i].first;
      out_ += ':';
      const Node& v = n.pairs[i].second;
      if (v.kind == Node::Kind::kScalar) {
        out_ += ' ';
        out_ += v.text;
        out_ += '\n';
      } else if (v.kind == Node::Kind::kMap) {
        out_ += '\n';
        EmitMap(v, indent + 2, false);
      } else {
        out_ += '\n';
        EmitSeq(v, indent, false);
      }
    }
  }

  void EmitSeq(const Node& n, int indent, bool inline_first) {
    for (size_t i = 0; i < n.items.size(); ++i) {
      if (i > 0 || !inline_first) out_.append(static_cast<size_t>(indent), ' ');
      out_ += "- ";
      const Node& v = n.items[i];
      if (v.kind == Node::Kind::kScalar) {
        out_ += v.text;
        out_ += '\n';
      } else if (v.kind == Node::Kind::kMap) {
        EmitMap(v, indent + 2, true);
      } else {
        EmitSeq(v, indent + 2, true);
      }
    }
  }

  std::string out_;
};

template <typename I>
std::string IntText(I v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Decimal text that a YAML reader takes as a float: "1.5", "300.0",
// "1.0e-7", ".nan", ".inf".
template <typename F>
std::string FloatText(F v) {
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v > 0 ? ".inf" : "-.inf";
  std::string s = JsonNumber(v);
  size_t e = s.find('e');
  if (s.find('.') == std::string::npos) s.insert(e == std::string::npos ? s.size() : e, ".0");
  return s;
}

Node BytesNode(std::string_view bytes) {
  Node seq = Node::Seq();
  for (char c : bytes) seq.items.push_back(Node::Scalar(IntText(static_cast<unsigned char>(c))));
  return seq.Close();
}

Node RecordNode(const pb::Message& m);

Node TimestampNode(const pb::Message& ts) {
  const pb::Descriptor* d = ts.GetDescriptor();
  const pb::Reflection* r = ts.GetReflection();
  const pb::FieldDescriptor* seconds = d->FindFieldByNumber(1);
  const pb::FieldDescriptor* nanos = d->FindFieldByNumber(2);
  std::optional<std::string> text =
      Rfc3339Utc(seconds ? r->GetInt64(ts, seconds) : 0, nanos ? r->GetInt32(ts, nanos) : 0);
  return Node::Scalar(text ? YamlScalar(*text) : "null");
}

// The value of a singular field, or of element `index` of a list (index >= 0).
Node ValueNode(const pb::Message& m, const pb::FieldDescriptor& f, int index) {
  const pb::Reflection* r = m.GetReflection();
  const bool list = index >= 0;
  using F = pb::FieldDescriptor;
  switch (f.cpp_type()) {
    case F::CPPTYPE_INT32:
      return Node::Scalar(IntText(list ? r->GetRepeatedInt32(m, &f, index) : r->GetInt32(m, &f)));
    case F::CPPTYPE_INT64:
      return Node::Scalar(IntText(list ? r->GetRepeatedInt64(m, &f, index) : r->GetInt64(m, &f)));
    case F::CPPTYPE_UINT32:
      return Node::Scalar(IntText(list ? r->GetRepeatedUInt32(m, &f, index) : r->GetUInt32(m, &f)));
    case F::CPPTYPE_UINT64:
      return Node::Scalar(IntText(list ? r->GetRepeatedUInt64(m, &f, index) : r->GetUInt64(m, &f)));
    case F::CPPTYPE_ENUM:
      return Node::Scalar(
          IntText(list ? r->GetRepeatedEnumValue(m, &f, index) : r->GetEnumValue(m, &f)));
    case F::CPPTYPE_BOOL:
      return Node::Scalar((list ? r->GetRepeatedBool(m, &f, index) : r->GetBool(m, &f)) ? "true"
                                                                                        : "false");
    case F::CPPTYPE_FLOAT:
      return Node::Scalar(FloatText(list ? r->GetRepeatedFloat(m, &f, index) : r->GetFloat(m, &f)));
    case F::CPPTYPE_DOUBLE:
      return Node::Scalar(
          FloatText(list ? r->GetRepeatedDouble(m, &f, index) : r->GetDouble(m, &f)));
    case F::CPPTYPE_STRING: {
      std::string scratch;
      const std::string& s = list ? r->GetRepeatedStringReference(m, &f, index, &scratch)
                                  : r->GetStringReference(m, &f, &scratch);
      return f.type() == F::TYPE_BYTES ? BytesNode(s) : Node::Scalar(YamlScalar(s));
    }
    case F::CPPTYPE_MESSAGE: {
      if (!list && !r->HasField(m, &f)) return Node::Scalar("null");
      const pb::Message& sub = list ? r->GetRepeatedMessage(m, &f, index) : r->GetMessage(m, &f);
      if (f.message_type()->full_name() == "google.protobuf.Timestamp") return TimestampNode(sub);
      return RecordNode(sub);
    }
  }
  return Node::Scalar("null");
}

Node ChoiceNode(const pb::Message& m, const pb::OneofDescriptor& oneof) {
  const pb::FieldDescriptor* set = m.GetReflection()->GetOneofFieldDescriptor(m, &oneof);
  if (set == nullptr) return Node::Scalar("null");
  Node map = Node::Map();
  map.pairs.emplace_back(YamlScalar(sys::ToLowerAscii(set->name())), ValueNode(m, *set, -1));
  return map;
}

// A map as a mapping of its entries in key order (MapEntries): texts as
// scalars, numbers and bools plain; a value record that an entry lacks is an
// empty record.
Node MapNode(const pb::Message& m, const pb::FieldDescriptor& f) {
  const pb::FieldDescriptor& key = *f.message_type()->map_key();
  const pb::FieldDescriptor& value = *f.message_type()->map_value();
  const bool text_keys = key.cpp_type() == pb::FieldDescriptor::CPPTYPE_STRING;
  Node map = Node::Map();
  for (const MapEntry& e : MapEntries(m, f)) {
    Node v;
    if (value.cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
      const pb::Message& sub = e.entry->GetReflection()->GetMessage(*e.entry, &value);
      v = value.message_type()->full_name() == "google.protobuf.Timestamp" ? TimestampNode(sub)
                                                                           : RecordNode(sub);
    } else {
      v = ValueNode(*e.entry, value, -1);
    }
    map.pairs.emplace_back(text_keys ? YamlScalar(e.key) : e.key, std::move(v));
  }
  return map.Close();
}

Node RecordNode(const pb::Message& m) {
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* r = m.GetReflection();
  Node map = Node::Map();
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor& f = *d->field(i);
    if (const pb::OneofDescriptor* o = f.real_containing_oneof()) {
      if (o->field(0) == &f) {
        map.pairs.emplace_back(YamlScalar(sys::ToLowerAscii(ChoiceKey(*o))), ChoiceNode(m, *o));
      }
      continue;
    }
    Node value;
    if (f.is_map()) {
      value = MapNode(m, f);
    } else if (f.is_repeated()) {
      value = Node::Seq();
      int n = r->FieldSize(m, &f);
      for (int k = 0; k < n; ++k) value.items.push_back(ValueNode(m, f, k));
      value.Close();
    } else {
      value = ValueNode(m, f, -1);
    }
    map.pairs.emplace_back(YamlScalar(sys::ToLowerAscii(f.name())), std::move(value));
  }
  map.pairs.emplace_back("xxx_nounkeyedliteral", Node::Scalar("{}"));
  map.pairs.emplace_back("xxx_unrecognized", BytesNode(UnknownBytes(m)));
  map.pairs.emplace_back("xxx_sizecache", Node::Scalar("0"));
  return map;
}

bool IsPlainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view(" _./()+=;^$@-").find(c) != std::string_view::npos;
}

// Words that a YAML 1.1 or 1.2 reader takes as a bool or null, in any case.
bool IsReservedWord(std::string_view s) {
  static constexpr std::string_view kWords[] = {"y",   "n",    "yes",   "no",  "on",
                                                "off", "true", "false", "null"};
  std::string lower = sys::ToLowerAscii(s);
  for (std::string_view w : kWords) {
    if (lower == w) return true;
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

std::string DoubleQuoted(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\0':
          out += "\\0";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            AppendEscape(&out, 'x', c, 2);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    sys::Utf8Rune r = sys::DecodeUtf8(s.substr(i));
    if (r.size == 0) {
      AppendEscape(&out, 'x', c, 2);  // not UTF-8: the byte's value
      ++i;
      continue;
    }
    // Outside YAML's printable set: C1 controls, line and paragraph
    // separators, the byte order mark, U+FFFE and U+FFFF.
    uint32_t u = r.code;
    if (u <= 0x9F || u == 0x2028 || u == 0x2029 || u == 0xFEFF || u == 0xFFFE || u == 0xFFFF) {
      AppendEscape(&out, 'u', u, 4);
    } else {
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  out += '"';
  return out;
}

}  // namespace

std::string YamlScalar(std::string_view text) {
  return CanBePlain(text) ? std::string(text) : DoubleQuoted(text);
}

std::string ToYaml(const pb::Message& record) { return Emitter().Emit(RecordNode(record)); }

std::string ToYamlList(const std::vector<const pb::Message*>& records) {
  Node seq = Node::Seq();
  for (const pb::Message* r : records) {
    seq.items.push_back(r != nullptr ? RecordNode(*r) : Node::Scalar("null"));
  }
  return Emitter().Emit(seq.Close());
}

}  // namespace wire
