#include "wire/json_reader.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "sys/ascii.h"
#include "sys/base64.h"
#include "wire/json_reader_scan.h"
#include "wire/writer_rules.h"

namespace wire {

namespace pb = google::protobuf;
using F = pb::FieldDescriptor;

bool ListPresence::Has(const pb::Message& record, const pb::FieldDescriptor& list) const {
  return present_.count({&record, &list}) > 0;
}

bool ListPresence::Has(const pb::Message& record, std::string_view list_name) const {
  const pb::FieldDescriptor* f = record.GetDescriptor()->FindFieldByName(std::string(list_name));
  return f != nullptr && Has(record, *f);
}

void ListPresence::Set(const pb::Message& record, const pb::FieldDescriptor& list, bool present) {
  if (present) {
    present_.insert({&record, &list});
  } else {
    present_.erase({&record, &list});
  }
}

namespace {

// What a key of a record names: a field, or a choice.
struct Target {
  const pb::FieldDescriptor* field = nullptr;
  const pb::OneofDescriptor* oneof = nullptr;
  bool found() const { return field != nullptr || oneof != nullptr; }
};

// The keys of one record type (or of one choice's members): exact names, and
// lowered names where the first field in schema order wins.
class KeyTable {
 public:
  void Add(const std::string& key, Target t) {
    exact_.emplace(key, t);
    folded_.emplace(sys::ToLowerAscii(key), t);
    longest_ = std::max(longest_, key.size());
  }

  // Folding keeps the length, so no longer key finds anything.
  size_t Longest() const { return longest_; }

  Target Find(const std::string& key, std::string* scratch) const {
    if (auto it = exact_.find(key); it != exact_.end()) return it->second;
    *scratch = key;
    for (char& c : *scratch) c = sys::LowerAscii(c);
    if (auto it = folded_.find(*scratch); it != folded_.end()) return it->second;
    return {};
  }

 private:
  std::unordered_map<std::string, Target> exact_;
  std::unordered_map<std::string, Target> folded_;
  size_t longest_ = 0;
};

// A number as the parser saw it.
struct Number {
  enum class Kind { kNegative, kUnsigned, kOther } kind;  // kOther: fraction, exponent or huge
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  std::string_view text;  // kOther only

  std::string Text() const {
    if (kind == Kind::kNegative) return std::to_string(i);
    if (kind == Kind::kUnsigned) return std::to_string(u);
    return std::string(text);
  }
};

// The value field of a map entry: error texts name the map instead.
bool IsMapValue(const pb::FieldDescriptor& f) {
  return f.containing_type() != nullptr && f.containing_type()->map_value() == &f;
}

std::string TypeName(const pb::FieldDescriptor& f, bool element) {
  if (f.is_map() && !element) {
    const pb::Descriptor* entry = f.message_type();
    return "map[" + TypeName(*entry->map_key(), false) + "]" + TypeName(*entry->map_value(), false);
  }
  std::string elem;
  switch (f.cpp_type()) {
    case F::CPPTYPE_INT32:
      elem = "int32";
      break;
    case F::CPPTYPE_INT64:
      elem = "int64";
      break;
    case F::CPPTYPE_UINT32:
      elem = "uint32";
      break;
    case F::CPPTYPE_UINT64:
      elem = "uint64";
      break;
    case F::CPPTYPE_BOOL:
      elem = "bool";
      break;
    case F::CPPTYPE_FLOAT:
      elem = "float32";
      break;
    case F::CPPTYPE_DOUBLE:
      elem = "float64";
      break;
    case F::CPPTYPE_ENUM:
      elem = f.enum_type()->full_name();
      break;
    case F::CPPTYPE_STRING:
      elem = f.type() == F::TYPE_BYTES ? "[]uint8" : "string";
      break;
    case F::CPPTYPE_MESSAGE:
      elem = f.message_type()->full_name();
      break;
  }
  return f.is_repeated() && !element ? "[]" + elem : elem;
}

// The SAX consumer: keeps a stack of the records, choices and lists being
// filled, and a depth counter for a value under a key that matched nothing,
// which is skipped whole.
class Filler : public json_scan::Events {
 public:
  static constexpr size_t kIntegerRoom = 4096;

  Filler(pb::Message* root, ListPresence* lists, ListVisitor* visitor)
      : root_(root), lists_(lists), visitor_(visitor) {}

  const std::string& error() const { return error_; }
  void SyntaxError(std::string text) { Fail(std::move(text)); }

  // A skipped value is only checked: a number of any size, a text of any
  // length, whatever its bytes.
  bool Wanted(bool key) override { return key ? skip_ == 0 : !SkipScalar(); }
  json_scan::Use StringUsage(bool key) override {
    using json_scan::Use;
    checking_ = false;
    if (!Wanted(key)) return Use::kSkip;
    if (key) return Use::kKeep;
    // A string where no text goes fails by its type alone: it is only checked.
    if (stack_.empty()) return Use::kCheck;
    const Slot s = NextSlot();
    if (!s.Scalar() || s.field->cpp_type() != F::CPPTYPE_STRING) return Use::kCheck;
    if (visitor_ == nullptr || visitor_->KeepTexts()) return Use::kKeep;
    checking_ = true;
    bytes_ = s.field->type() == F::TYPE_BYTES;
    if (bytes_) base64_ = sys::Base64Check();
    return Use::kCheck;
  }
  // A float takes a number of any length. Anywhere else a number's text is
  // only quoted, by an error: any integer longer than kIntegerRoom overflows
  // and any other number fails an integer field, so a longer one fails as
  // ever, quoted to that length.
  size_t NumberRoom() override {
    if (stack_.empty()) return kIntegerRoom;
    const Slot s = NextSlot();
    if (!s.Scalar()) return kIntegerRoom;
    const auto type = s.field->cpp_type();
    return type == F::CPPTYPE_FLOAT || type == F::CPPTYPE_DOUBLE ? static_cast<size_t>(-1)
                                                                 : kIntegerRoom;
  }
  bool string_part(std::string_view part) override {
    if (checking_ && bytes_) base64_.Add(part);
    return true;
  }
  // A map's keys are its data; a record's only name its fields.
  size_t KeyRoom() override {
    const Frame& f = stack_.back();
    return f.kind == Frame::kMap ? static_cast<size_t>(-1) : f.keys->Longest();
  }

  bool null() override {
    if (SkipScalar()) return true;
    if (stack_.empty()) return true;  // the whole text is null: an empty record
    Slot s = TakeSlot();
    if (s.element) return AddZero(s);
    const pb::Reflection* r = s.refl;
    if (s.oneof) {
      if (const pb::FieldDescriptor* set = r->GetOneofFieldDescriptor(*s.msg, s.oneof)) {
        ForgetUnder(*s.msg, *set);
      }
      r->ClearOneof(s.msg, s.oneof);
    } else if (s.field->is_repeated()) {
      Emptying(*s.msg, *s.field);
      r->ClearField(s.msg, s.field);
      if (lists_) lists_->Set(*s.msg, *s.field, false);
    } else if (s.field->cpp_type() == F::CPPTYPE_MESSAGE) {
      ForgetUnder(*s.msg, *s.field);
      r->ClearField(s.msg, s.field);
    }
    return true;
  }

  bool boolean(bool v) override {
    if (SkipScalar()) return true;
    if (stack_.empty()) return RootMismatch("bool");
    Slot s = TakeSlot();
    if (!s.Scalar() || s.field->cpp_type() != F::CPPTYPE_BOOL) return Mismatch(s, "bool");
    const pb::Reflection* r = s.refl;
    s.element ? r->AddBool(s.msg, s.field, v) : r->SetBool(s.msg, s.field, v);
    return Stored(s);
  }

  bool number_integer(int64_t v) override {
    return Num({Number::Kind::kNegative, v, 0, static_cast<double>(v), {}});
  }
  bool number_unsigned(uint64_t v) override {
    return Num({Number::Kind::kUnsigned, 0, v, static_cast<double>(v), {}});
  }
  bool number_float(double v, const std::string& text) override {
    return Num({Number::Kind::kOther, 0, 0, v, text});
  }

  bool string(std::string& v) override {
    if (SkipScalar()) return true;
    if (stack_.empty()) return RootMismatch("string");
    Slot s = TakeSlot();
    if (!s.Scalar() || s.field->cpp_type() != F::CPPTYPE_STRING) return Mismatch(s, "string");
    std::string value;
    if (checking_) {
      // Only checked: the field reads as empty.
      checking_ = false;
      if (bytes_ && !base64_.Finish(&error_)) return false;
    } else if (s.field->type() == F::TYPE_BYTES) {
      if (!sys::DecodeBase64(v, &value, &error_)) return false;
    } else {
      value = std::move(v);
    }
    const pb::Reflection* r = s.refl;
    s.element ? r->AddString(s.msg, s.field, std::move(value))
              : r->SetString(s.msg, s.field, std::move(value));
    return Stored(s);
  }

  bool start_object(std::size_t) override {
    if (SkipStart()) return true;
    if (stack_.empty()) {
      stack_.push_back({Frame::kRecord, root_, nullptr, Keys(*root_->GetDescriptor()),
                        root_->GetReflection()});
      return true;
    }
    Slot s = TakeSlot();
    if (s.oneof) {
      stack_.push_back({Frame::kChoice, s.msg, nullptr, Keys(*s.oneof), s.refl});
      return true;
    }
    if (s.field->is_map() && !s.element) {
      // An object replaces the map.
      Emptying(*s.msg, *s.field);
      s.refl->ClearField(s.msg, s.field);
      stack_.push_back({Frame::kMap, s.msg, s.field, nullptr, s.refl});
      map_entries_.emplace_back();
      return true;
    }
    if (s.field->cpp_type() != F::CPPTYPE_MESSAGE || (s.field->is_repeated() && !s.element)) {
      return Mismatch(s, "object");
    }
    const pb::Reflection* r = s.refl;
    pb::Message* sub =
        s.element ? r->AddMessage(s.msg, s.field) : r->MutableMessage(s.msg, s.field);
    stack_.push_back(
        {Frame::kRecord, sub, s.field, Keys(*s.field->message_type()), sub->GetReflection()});
    return true;
  }

  bool key(std::string& k) override {
    if (skip_ > 0) return true;
    if (stack_.back().kind == Frame::kMap) return MapKey(k);
    pending_ = stack_.back().keys->Find(k, &scratch_);
    return true;
  }

  bool end_object() override { return End(); }

  bool start_array(std::size_t) override {
    if (SkipStart()) return true;
    if (stack_.empty()) return RootMismatch("array");
    Slot s = TakeSlot();
    if (s.oneof || s.element || !s.field->is_repeated() || s.field->is_map()) {
      return Mismatch(s, "array");
    }
    Emptying(*s.msg, *s.field);
    s.refl->ClearField(s.msg, s.field);
    if (lists_) lists_->Set(*s.msg, *s.field, true);
    stack_.push_back({Frame::kList, s.msg, s.field, nullptr, s.refl});
    return true;
  }

  bool end_array() override { return End(); }

 private:
  struct Frame {
    enum Kind { kRecord, kChoice, kList, kMap } kind;
    pb::Message* msg;
    const pb::FieldDescriptor* field;  // the field it was entered through (list, map: itself)
    const KeyTable* keys;              // record, choice
    const pb::Reflection* refl;        // msg's
  };

  // Where the value now being read goes.
  struct Slot {
    pb::Message* msg = nullptr;
    const pb::FieldDescriptor* field = nullptr;
    const pb::OneofDescriptor* oneof = nullptr;
    bool element = false;  // an element of the list `field`
    const pb::Reflection* refl = nullptr;  // msg's
    // A value that a scalar of `field` can take.
    bool Scalar() const {
      return oneof == nullptr && field->cpp_type() != F::CPPTYPE_MESSAGE &&
             (element || !field->is_repeated());
    }
  };

  // True when the value now starting lies under a key that matched nothing.
  bool UnderUnknownKey() const {
    if (stack_.empty()) return false;
    const Frame::Kind kind = stack_.back().kind;
    return (kind == Frame::kRecord || kind == Frame::kChoice) && !pending_.found();
  }
  bool SkipScalar() { return skip_ > 0 || UnderUnknownKey(); }
  bool SkipStart() {
    if (skip_ > 0 || UnderUnknownKey()) return ++skip_, true;
    return false;
  }
  bool End() {
    if (skip_ > 0) return --skip_, true;
    if (stack_.back().kind == Frame::kMap) map_entries_.pop_back();
    stack_.pop_back();
    pending_ = {};
    // A record that ends inside a list is one of its elements.
    if (!stack_.empty() && stack_.back().kind == Frame::kList) {
      ElementDone(stack_.back().msg, stack_.back().refl, *stack_.back().field);
    }
    return true;
  }

  // After a value was stored in the slot.
  bool Stored(const Slot& s) {
    if (s.element) ElementDone(s.msg, s.refl, *s.field);
    return true;
  }

  // The last element of list f of m is complete: the visitor keeps or drops it.
  void ElementDone(pb::Message* m, const pb::Reflection* r, const pb::FieldDescriptor& f) {
    if (visitor_ == nullptr) return;
    int index = r->FieldSize(*m, &f) - 1;
    if (visitor_->Keep(*m, f, index)) return;
    if (lists_ && f.cpp_type() == F::CPPTYPE_MESSAGE) {
      ForgetRecord(r->GetRepeatedMessage(*m, &f, index), /*notify=*/false);
    }
    r->RemoveLast(m, &f);
  }

  // List f of m is about to be cleared.
  void Emptying(const pb::Message& m, const pb::FieldDescriptor& f) {
    if (visitor_) visitor_->Emptied(m, f);
    ForgetUnder(m, f);
  }

  // The slot of the value now starting.
  Slot NextSlot() const {
    const Frame& top = stack_.back();
    if (top.kind == Frame::kList) return {top.msg, top.field, nullptr, true, top.refl};
    if (top.kind == Frame::kMap) {
      return {pending_entry_, top.field->message_type()->map_value(), nullptr, false,
              pending_entry_->GetReflection()};
    }
    return {top.msg, pending_.field, pending_.oneof, false, top.refl};
  }
  // The same, used: a key's slot is used once.
  Slot TakeSlot() {
    Slot s = NextSlot();
    if (stack_.back().kind == Frame::kMap) {
      pending_entry_ = nullptr;
    } else if (stack_.back().kind != Frame::kList) {
      pending_ = {};
    }
    return s;
  }

  // A key of a map: the entry of that key, new or (for a key given again)
  // emptied, takes the value that follows.
  bool MapKey(const std::string& text) {
    const Frame& top = stack_.back();
    const pb::FieldDescriptor& key_field = *top.field->message_type()->map_key();
    std::string canonical;
    if (!CanonicalMapKey(key_field, text, &canonical)) {
      const char* what = key_field.cpp_type() == F::CPPTYPE_BOOL ? "bool " : "number ";
      return Fail("json: cannot unmarshal " + std::string(what) + text + " into Go value of type " +
                  TypeName(key_field, false));
    }
    const pb::Reflection* r = top.msg->GetReflection();
    auto [it, fresh] = map_entries_.back().try_emplace(canonical, 0);
    pb::Message* entry;
    if (fresh) {
      it->second = r->FieldSize(*top.msg, top.field);
      entry = r->AddMessage(top.msg, top.field);
    } else {
      entry = r->MutableRepeatedMessage(top.msg, top.field, it->second);
      if (lists_ || visitor_) ForgetRecord(*entry);
      entry->Clear();
    }
    SetMapKey(entry, key_field, canonical);
    pending_entry_ = entry;
    return true;
  }

  // The text of a map key in its one form (integers in decimal without
  // leading zeros), or false when the key's type cannot take it.
  static bool CanonicalMapKey(const pb::FieldDescriptor& key, const std::string& text,
                              std::string* canonical) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    switch (key.cpp_type()) {
      case F::CPPTYPE_INT32:
      case F::CPPTYPE_INT64: {
        int64_t v;
        auto res = std::from_chars(begin, end, v);
        if (res.ec != std::errc() || res.ptr != end) return false;
        if (key.cpp_type() == F::CPPTYPE_INT32 && (v < std::numeric_limits<int32_t>::min() ||
                                                   v > std::numeric_limits<int32_t>::max())) {
          return false;
        }
        *canonical = std::to_string(v);
        return true;
      }
      case F::CPPTYPE_UINT32:
      case F::CPPTYPE_UINT64: {
        uint64_t v;
        auto res = std::from_chars(begin, end, v);
        if (res.ec != std::errc() || res.ptr != end) return false;
        if (key.cpp_type() == F::CPPTYPE_UINT32 && v > std::numeric_limits<uint32_t>::max()) {
          return false;
        }
        *canonical = std::to_string(v);
        return true;
      }
      case F::CPPTYPE_BOOL:
        *canonical = text;
        return text == "true" || text == "false";
      default:  // a text: the only other kind a map key can have
        *canonical = text;
        return true;
    }
  }

  static void SetMapKey(pb::Message* entry, const pb::FieldDescriptor& key,
                        const std::string& canonical) {
    const pb::Reflection* r = entry->GetReflection();
    switch (key.cpp_type()) {
      case F::CPPTYPE_INT32:
        r->SetInt32(entry, &key, static_cast<int32_t>(std::stoll(canonical)));
        break;
      case F::CPPTYPE_INT64:
        r->SetInt64(entry, &key, std::stoll(canonical));
        break;
      case F::CPPTYPE_UINT32:
        r->SetUInt32(entry, &key, static_cast<uint32_t>(std::stoull(canonical)));
        break;
      case F::CPPTYPE_UINT64:
        r->SetUInt64(entry, &key, std::stoull(canonical));
        break;
      case F::CPPTYPE_BOOL:
        r->SetBool(entry, &key, canonical == "true");
        break;
      default:
        r->SetString(entry, &key, canonical);
    }
  }

  bool Num(const Number& n) {
    if (SkipScalar()) return true;
    if (stack_.empty()) return RootMismatch("number");
    Slot s = TakeSlot();
    if (!s.Scalar()) return Mismatch(s, "number");
    const pb::Reflection* r = s.refl;
    pb::Message* m = s.msg;
    const pb::FieldDescriptor* f = s.field;
    const bool add = s.element;
    switch (f->cpp_type()) {
      case F::CPPTYPE_INT32:
      case F::CPPTYPE_ENUM: {
        int64_t v;
        if (!SignedIn(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                      &v)) {
          return Mismatch(s, "number " + n.Text());
        }
        auto v32 = static_cast<int32_t>(v);
        if (f->cpp_type() == F::CPPTYPE_ENUM) {
          add ? r->AddEnumValue(m, f, v32) : r->SetEnumValue(m, f, v32);
        } else {
          add ? r->AddInt32(m, f, v32) : r->SetInt32(m, f, v32);
        }
        return Stored(s);
      }
      case F::CPPTYPE_INT64: {
        int64_t v;
        if (!SignedIn(n, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                      &v)) {
          return Mismatch(s, "number " + n.Text());
        }
        add ? r->AddInt64(m, f, v) : r->SetInt64(m, f, v);
        return Stored(s);
      }
      case F::CPPTYPE_UINT32: {
        uint64_t v;
        if (!UnsignedOf(n, &v) || v > std::numeric_limits<uint32_t>::max()) {
          return Mismatch(s, "number " + n.Text());
        }
        add ? r->AddUInt32(m, f, static_cast<uint32_t>(v))
            : r->SetUInt32(m, f, static_cast<uint32_t>(v));
        return Stored(s);
      }
      case F::CPPTYPE_UINT64: {
        uint64_t v;
        if (!UnsignedOf(n, &v)) return Mismatch(s, "number " + n.Text());
        add ? r->AddUInt64(m, f, v) : r->SetUInt64(m, f, v);
        return Stored(s);
      }
      case F::CPPTYPE_FLOAT: {
        float v;
        if (!FloatOf(n, &v)) return Mismatch(s, "number " + n.Text());
        add ? r->AddFloat(m, f, v) : r->SetFloat(m, f, v);
        return Stored(s);
      }
      case F::CPPTYPE_DOUBLE:
        add ? r->AddDouble(m, f, n.d) : r->SetDouble(m, f, n.d);
        return Stored(s);
      default:
        return Mismatch(s, "number");
    }
  }

  // The number as a signed integer in [lo, hi]; false when it is not one.
  static bool SignedIn(const Number& n, int64_t lo, int64_t hi, int64_t* v) {
    if (n.kind == Number::Kind::kNegative) {
      *v = n.i;
    } else if (n.kind == Number::Kind::kUnsigned && n.u <= static_cast<uint64_t>(hi)) {
      *v = static_cast<int64_t>(n.u);
    } else {
      return false;
    }
    return *v >= lo && *v <= hi;
  }

  // The number as an unsigned integer ("-0" is 0); false when it is not one.
  static bool UnsignedOf(const Number& n, uint64_t* v) {
    if (n.kind == Number::Kind::kUnsigned) return *v = n.u, true;
    if (n.kind == Number::Kind::kNegative && n.i == 0) return *v = 0, true;
    return false;
  }

  // The float nearest to the number's text; false when it overflows.
  static bool FloatOf(const Number& n, float* v) {
    if (n.kind == Number::Kind::kNegative) return *v = static_cast<float>(n.i), true;
    if (n.kind == Number::Kind::kUnsigned) return *v = static_cast<float>(n.u), true;
    auto res = std::from_chars(n.text.data(), n.text.data() + n.text.size(), *v);
    if (res.ec == std::errc::result_out_of_range) {
      if (std::fabs(n.d) >= 1) return false;  // overflow
      *v = static_cast<float>(n.d);           // underflow: zero or subnormal
      return true;
    }
    return res.ec == std::errc() && std::isfinite(*v);
  }

  // Drops what `lists_` holds about the records under field f of m before
  // they are cleared (protobuf reuses cleared records at the same address),
  // and, with `notify`, tells the visitor of the lists that go with them.
  void ForgetUnder(const pb::Message& m, const pb::FieldDescriptor& f, bool notify = true) {
    if ((lists_ == nullptr && visitor_ == nullptr) || f.cpp_type() != F::CPPTYPE_MESSAGE) return;
    const pb::Reflection* r = m.GetReflection();
    if (f.is_repeated()) {
      for (int i = 0; i < r->FieldSize(m, &f); ++i) {
        ForgetRecord(r->GetRepeatedMessage(m, &f, i), notify);
      }
    } else if (r->HasField(m, &f)) {
      ForgetRecord(r->GetMessage(m, &f), notify);
    }
  }

  void ForgetRecord(const pb::Message& m, bool notify = true) {
    const pb::Descriptor* d = m.GetDescriptor();
    for (int i = 0; i < d->field_count(); ++i) {
      const pb::FieldDescriptor& f = *d->field(i);
      if (f.is_repeated()) {
        if (lists_) lists_->Set(m, f, false);
        if (visitor_ && notify) visitor_->Emptied(m, f);
      }
      ForgetUnder(m, f, notify);
    }
  }

  bool AddZero(const Slot& s) {
    const pb::Reflection* r = s.refl;
    pb::Message* m = s.msg;
    const pb::FieldDescriptor* f = s.field;
    switch (f->cpp_type()) {
      case F::CPPTYPE_INT32:
        r->AddInt32(m, f, 0);
        break;
      case F::CPPTYPE_INT64:
        r->AddInt64(m, f, 0);
        break;
      case F::CPPTYPE_UINT32:
        r->AddUInt32(m, f, 0);
        break;
      case F::CPPTYPE_UINT64:
        r->AddUInt64(m, f, 0);
        break;
      case F::CPPTYPE_BOOL:
        r->AddBool(m, f, false);
        break;
      case F::CPPTYPE_FLOAT:
        r->AddFloat(m, f, 0);
        break;
      case F::CPPTYPE_DOUBLE:
        r->AddDouble(m, f, 0);
        break;
      case F::CPPTYPE_ENUM:
        r->AddEnumValue(m, f, 0);
        break;
      case F::CPPTYPE_STRING:
        r->AddString(m, f, std::string());
        break;
      case F::CPPTYPE_MESSAGE:
        r->AddMessage(m, f);
        break;
    }
    return Stored(s);
  }

  // "json: cannot unmarshal string into Go struct field
  //  GPUGetResponse.Response.Stats.PackagePower of type uint64"
  bool Mismatch(const Slot& s, const std::string& what) {
    std::string path = root_->GetDescriptor()->name();
    for (const Frame& f : stack_) {
      if (f.field != nullptr && f.kind != Frame::kList && !IsMapValue(*f.field)) {
        path += "." + f.field->name();
      }
    }
    std::string type;
    if (s.oneof != nullptr) {
      path += "." + ChoiceKey(*s.oneof);
      type = "oneof " + s.oneof->name();
    } else {
      if (!IsMapValue(*s.field)) path += "." + s.field->name();
      type = TypeName(*s.field, s.element);
    }
    return Fail("json: cannot unmarshal " + what + " into Go struct field " + path + " of type " +
                type);
  }

  bool RootMismatch(const std::string& what) {
    return Fail("json: cannot unmarshal " + what + " into Go value of type " +
                root_->GetDescriptor()->full_name());
  }

  // Also the scanner's text for a text that is not JSON.
  bool Fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  const KeyTable* Keys(const pb::Descriptor& d) {
    auto [it, fresh] = tables_.try_emplace(&d);
    if (fresh) {
      it->second = std::make_unique<KeyTable>();
      for (int i = 0; i < d.field_count(); ++i) {
        const pb::FieldDescriptor* f = d.field(i);
        if (const pb::OneofDescriptor* o = f->real_containing_oneof()) {
          if (o->field(0) == f) it->second->Add(ChoiceKey(*o), {nullptr, o});
        } else {
          it->second->Add(f->name(), {f, nullptr});
        }
      }
    }
    return it->second.get();
  }

  const KeyTable* Keys(const pb::OneofDescriptor& o) {
    auto [it, fresh] = tables_.try_emplace(&o);
    if (fresh) {
      it->second = std::make_unique<KeyTable>();
      for (int i = 0; i < o.field_count(); ++i) {
        it->second->Add(o.field(i)->name(), {o.field(i), nullptr});
      }
    }
    return it->second.get();
  }

  pb::Message* root_;
  ListPresence* lists_;
  ListVisitor* visitor_;
  std::vector<Frame> stack_;
  Target pending_;   // what the last key named
  pb::Message* pending_entry_ = nullptr;  // the map entry whose key was read last
  // For each map being read, its entries by key: the index in the list.
  std::vector<std::unordered_map<std::string, int>> map_entries_;
  size_t skip_ = 0;  // depth inside a skipped object or array
  // The string now read is only checked; as base64 when `bytes_`.
  bool checking_ = false;
  bool bytes_ = false;
  sys::Base64Check base64_;
  std::string scratch_;
  std::string error_;
  std::unordered_map<const void*, std::unique_ptr<KeyTable>> tables_;
};


}  // namespace

bool ReadJson(std::string_view text, pb::Message* record, std::string* error, ListPresence* lists,
              ListVisitor* visitor) {
  bool given = false;
  return ReadJson(
      [&](std::string_view* piece) {
        if (given) return false;
        given = true;
        *piece = text;
        return true;
      },
      record, error, lists, visitor);
}

bool ReadJson(const JsonPieces& text, pb::Message* record, std::string* error,
              ListPresence* lists, ListVisitor* visitor) {
  Filler filler(record, lists, visitor);
  std::string syntax;
  bool ok = json_scan::Scan(text, &filler, &syntax);
  if (!syntax.empty()) filler.SyntaxError(std::move(syntax));
  if (!ok && error != nullptr) *error = filler.error();
  return ok;
}

}  // namespace wire
