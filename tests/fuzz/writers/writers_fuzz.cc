// The JSON and YAML writers on agent records decoded from the input (first
// byte: the type, as in the decoder target). Every form must be valid UTF-8;
// the JSON must parse strictly and the YAML must load; and the texts of the
// record must read back from both as they were (a byte that is not UTF-8 as
// U+FFFD), while a plain YAML scalar holding a text must not read as a bool,
// number or null.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "fuzz/fuzz_support.h"
#include "sys/ascii.h"
#include "wire/codec.h"
#include "wire/json_writer.h"
#include "wire/writer_rules.h"
#include "wire/yaml_writer.h"

namespace {

using fuzz::pb::FieldDescriptor;
using fuzz::pb::Message;

// Tests the declared type and not the C++ type, because a bytes field shares CPPTYPE_STRING with
// texts and must not be compared as text.
bool IsText(const FieldDescriptor& f) { return f.type() == FieldDescriptor::TYPE_STRING; }

// The walks below descend only into fields accepted here. A map has the message C++ type through
// its entries, and Timestamp is a message as well, so both are excluded by name or kind; their
// values are not compared.
bool IsRecord(const FieldDescriptor& f) {
  return f.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !f.is_map() &&
         f.message_type()->full_name() != "google.protobuf.Timestamp";
}

// Walks a record and its JSON form together. Keys are the schema names; a
// zero text or absent record is left out, a choice sits under its key.
class JsonCheck {
 public:
  // Follows the descriptor, not the JSON keys, and calls itself for nested records. Only texts,
  // records and choices are judged; numbers, enumerations and bytes are passed over.
  void Record(const Message& m, const nlohmann::json& j) {
    if (!j.is_object()) fuzz::Fail("a record is not a JSON object", j.dump());
    const auto* d = m.GetDescriptor();
    const auto* r = m.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor& f = *d->field(i);
      // real_containing_oneof() is null for the synthetic oneof behind a proto3 optional field,
      // which is therefore checked as an ordinary field. For a choice of a, b and c, Choice runs
      // once, when f is a; b and c are skipped.
      if (const auto* o = f.real_containing_oneof()) {
        if (o->field(0) == &f) Choice(m, *o, j);
        continue;
      }
      const auto it = j.find(f.name());
      if (f.is_repeated()) {
        if (f.is_map() || r->FieldSize(m, &f) == 0 || it == j.end()) continue;
        for (int k = 0; k < r->FieldSize(m, &f); ++k) {
          // at() throws when the value is not an array or ends too early. Nothing here catches
          // that, so such a list stops the target too.
          if (IsText(f)) Text(r->GetRepeatedString(m, &f, k), it->at(k));
          if (IsRecord(f)) Record(r->GetRepeatedMessage(m, &f, k), it->at(k));
        }
      } else if (IsText(f)) {
        const std::string s = r->GetString(m, &f);
        // Fails in both directions: an empty text whose key is there, and a non-empty text whose
        // key is not. The dereference below depends on this check, and on Fail not returning.
        if (s.empty() != (it == j.end())) {
          fuzz::Fail("a text's key is wrongly there or missing", f.name());
        }
        if (!s.empty()) Text(s, *it);
      } else if (IsRecord(f)) {
        if (r->HasField(m, &f) != (it != j.end())) {
          fuzz::Fail("a record's key is wrongly there or missing", f.name());
        }
        if (it != j.end()) Record(r->GetMessage(m, &f), *it);
      }
    }
  }

 private:
  // The key is required even when no member is set. Unset must give null; a text member t holding
  // "x" gives {"t": "x"}; a member left out as zero gives an object without it, which is accepted.
  void Choice(const Message& m, const fuzz::pb::OneofDescriptor& o, const nlohmann::json& j) {
    const auto it = j.find(wire::ChoiceKey(o));
    if (it == j.end()) fuzz::Fail("a choice's key is missing", wire::ChoiceKey(o));
    const FieldDescriptor* set = m.GetReflection()->GetOneofFieldDescriptor(m, &o);
    if ((set == nullptr) != it->is_null()) {
      fuzz::Fail("a choice is wrongly null", wire::ChoiceKey(o));
    }
    if (set == nullptr) return;
    const auto member = it->find(set->name());
    if (member == it->end()) return;  // a zero member is left out
    if (IsText(*set)) Text(m.GetReflection()->GetString(m, set), *member);
    if (IsRecord(*set)) Record(m.GetReflection()->GetMessage(m, set), *member);
  }

  static void Text(const std::string& s, const nlohmann::json& j) {
    // The kind is tested first, since get<std::string>() throws on a value that is not a string.
    if (!j.is_string() || j.get<std::string>() != fuzz::ReplaceBadBytes(s)) {
      fuzz::Fail("a text does not read back from JSON", j.dump());
    }
  }
};

// Walks a record and its YAML form together: keys are the field names lowered
// (or the member name, lowered: Size_ for Size), every field is there.
class YamlCheck {
 public:
  // Works like JsonCheck::Record but under stricter rules for keys: a zero text, an absent record
  // and an empty list must have theirs too.
  void Record(const Message& m, const YAML::Node& y) {
    if (!y.IsMap()) fuzz::Fail("a record is not a YAML mapping");
    const auto* d = m.GetDescriptor();
    const auto* r = m.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor& f = *d->field(i);
      if (const auto* o = f.real_containing_oneof()) {
        if (o->field(0) == &f) Choice(m, *o, y);
        continue;
      }
      // Looked up before the kind of the field matters, so a missing key is reported for numbers
      // and maps as well, although their values are not examined.
      YAML::Node v = Value(y, f.name());
      if (f.is_map()) continue;
      if (f.is_repeated()) {
        const int n = r->FieldSize(m, &f);
        if (n == 0) continue;
        // The size is settled before the loop because indexing a yaml-cpp node past its end does
        // not fail by itself.
        if (!v.IsSequence() || static_cast<int>(v.size()) != n) {
          fuzz::Fail("a list is not a sequence of its size", f.name());
        }
        for (int k = 0; k < n; ++k) {
          if (IsText(f)) Text(r->GetRepeatedString(m, &f, k), v[k]);
          if (IsRecord(f)) Record(r->GetRepeatedMessage(m, &f, k), v[k]);
        }
      } else if (IsText(f)) {
        Text(r->GetString(m, &f), v);
      } else if (IsRecord(f)) {
        if (!r->HasField(m, &f)) {
          if (!v.IsNull()) fuzz::Fail("an absent record is not null", f.name());
        } else {
          Record(r->GetMessage(m, &f), v);
        }
      }
    }
  }

 private:
  // Tries the bare lowered name first, then the one with an underscore. y is const, so a failed
  // lookup yields an undefined node and adds nothing to the mapping.
  static YAML::Node Value(const YAML::Node& y, const std::string& name) {
    for (const std::string& key : {sys::ToLowerAscii(name), sys::ToLowerAscii(name) + "_"}) {
      if (YAML::Node v = y[key]; v.IsDefined()) return v;
    }
    // Must not return: there is no node to hand back here.
    fuzz::Fail("a field's key is missing from YAML", name);
  }

  void Choice(const Message& m, const fuzz::pb::OneofDescriptor& o, const YAML::Node& y) {
    YAML::Node v = Value(y, wire::ChoiceKey(o));
    const FieldDescriptor* set = m.GetReflection()->GetOneofFieldDescriptor(m, &o);
    if ((set == nullptr) != v.IsNull()) fuzz::Fail("a choice is wrongly null", wire::ChoiceKey(o));
    if (set == nullptr) return;
    // Unlike in JSON, the key of the set member is demanded even when the member holds its zero
    // value.
    YAML::Node member = Value(v, set->name());
    if (IsText(*set)) Text(m.GetReflection()->GetString(m, set), member);
    if (IsRecord(*set)) Record(m.GetReflection()->GetMessage(m, set), member);
  }

  static void Text(const std::string& s, const YAML::Node& y) {
    if (!y.IsScalar()) fuzz::Fail("a text is not a YAML scalar");
    const std::string& got = y.Scalar();
    if (got != fuzz::ReplaceBadBytes(s)) {
      fuzz::Fail("a text does not read back from YAML", got);
    }
    // yaml-cpp tags a plain scalar "?" and a quoted one "!". A quoted "true" stays a text and
    // returns here; a plain true goes on to the test below and fails.
    if (y.Tag() != "?") return;  // quoted
    bool b;
    double x;
    // The library's own conversions decide what counts as a bool or number, so plain yes, 1e3 and
    // .nan are refused. An empty text must be quoted as well.
    if (got.empty() || got == "~" || YAML::convert<bool>::decode(y, b) ||
        YAML::convert<double>::decode(y, x) || sys::ToLowerAscii(got) == "null") {
      fuzz::Fail("a plain YAML text reads as another kind", got);
    }
  }
};

// Takes either JSON form, so the compact and the indented text are held to the same rules. A parse
// error is turned into a failure that shows the text.
void CheckJson(const Message& record, const std::string& text) {
  if (!fuzz::ValidUtf8(text)) fuzz::Fail("JSON is not valid UTF-8", text);
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    fuzz::Fail("JSON does not parse", std::string(e.what()) + "\n" + text);
  }
  JsonCheck().Record(record, parsed);
}

// Hands the loaded node back instead of walking it, because the caller loads two shapes: a single
// record and a list.
void CheckYaml(const std::string& text, YAML::Node* loaded) {
  if (!fuzz::ValidUtf8(text)) fuzz::Fail("YAML is not valid UTF-8", text);
  try {
    *loaded = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    fuzz::Fail("YAML does not load", std::string(e.what()) + "\n" + text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& types = fuzz::AgentTypes();
  // The remainder keeps the index in range: with 5 types, byte 12 selects type 2. An input of one
  // byte leaves an empty encoding.
  auto record = fuzz::NewRecord(types[data[0] % types.size()]);
  std::string error;
  if (!wire::Decode(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
                    record.get(), &error)) {
    return 0;
  }

  CheckJson(*record, wire::ToJson(*record));
  CheckJson(*record, wire::ToJsonIndented(*record, "  ", "\t"));

  YAML::Node one;
  CheckYaml(wire::ToYaml(*record), &one);
  YamlCheck().Record(*record, one);

  YAML::Node list;
  // The null pointer must come out as a null element, and the record before it must pass the same
  // walk as when it is written alone.
  CheckYaml(wire::ToYamlList(std::vector<const Message*>{record.get(), nullptr}), &list);
  if (!list.IsSequence() || list.size() != 2 || !list[1].IsNull()) {
    fuzz::Fail("a list of records is not a sequence of two");
  }
  YamlCheck().Record(*record, list[0]);
  return 0;
}
