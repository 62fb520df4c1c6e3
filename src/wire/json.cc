#include "wire/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "sys/utf8.h"

namespace wire {

Json::Key::Key(std::string_view text) : data_(nullptr), size_(0), flags_(0) {
  if (text.size() > UINT32_MAX) throw std::length_error("wire::Json: key too long");
  if (text.empty()) return;
  char* own = new char[text.size()];
  std::copy(text.begin(), text.end(), own);
  data_ = own;
  size_ = static_cast<uint32_t>(text.size());
  flags_ = kOwn;
}

Json::Key::Key(const Key& other) : Key(other.data_, other.size_, other.flags_ & ~kOwn) {
  if (other.flags_ & kOwn) *this = Key(other.view());
}

Json::Key& Json::Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    if (flags_ & kOwn) delete[] data_;
    data_ = other.data_;
    size_ = other.size_;
    flags_ = other.flags_;
    other.flags_ = 0;
  }
  return *this;
}

Json Json::String(std::string v) {
  Json j;
  j.kind_ = Kind::kString;
  new (&j.string_) std::string(std::move(v));
  return j;
}

Json Json::Array() {
  Json j;
  j.kind_ = Kind::kArray;
  new (&j.items_) std::vector<Json>();
  return j;
}

Json Json::Object() {
  Json j;
  j.kind_ = Kind::kObject;
  new (&j.members_) std::vector<Member>();
  return j;
}

Json::Json(const Json& other) : kind_(other.kind_), bits_(0) {
  switch (kind_) {
    case Kind::kString:
      new (&string_) std::string(other.string_);
      break;
    case Kind::kArray:
      new (&items_) std::vector<Json>(other.items_);
      break;
    case Kind::kObject:
      new (&members_) std::vector<Member>(other.members_);
      break;
    default:
      bits_ = other.bits_;
  }
}

Json& Json::operator=(const Json& other) {
  if (this != &other) *this = Json(other);
  return *this;
}

// Through a temporary: `other` may live inside this value.
Json& Json::operator=(Json&& other) noexcept {
  if (this == &other) return *this;
  Json taken(std::move(other));
  if (HoldsContainer()) DestroyHeld();
  kind_ = taken.kind_;
  if (HoldsContainer()) {
    MoveHeld(&taken);
  } else {
    bits_ = taken.bits_;
  }
  return *this;
}

void Json::MoveHeld(Json* other) {
  switch (kind_) {
    case Kind::kString:
      new (&string_) std::string(std::move(other->string_));
      break;
    case Kind::kArray:
      new (&items_) std::vector<Json>(std::move(other->items_));
      break;
    default:
      new (&members_) std::vector<Member>(std::move(other->members_));
  }
  other->DestroyHeld();
  other->kind_ = Kind::kNull;
  other->bits_ = 0;
}

void Json::DestroyHeld() {
  switch (kind_) {
    case Kind::kString:
      string_.~basic_string();
      break;
    case Kind::kArray:
      items_.~vector();
      break;
    default:
      members_.~vector();
  }
}

void Json::WrongKind() { throw std::logic_error("wire::Json: value of another kind"); }

Json& Json::Set(Key key, Json value) {
  Require(Kind::kObject);
  for (auto& m : members_) {
    if (m.first.view() == key.view()) {
      m.second = std::move(value);
      return m.second;
    }
  }
  return Append(std::move(key), std::move(value));
}

const Json* Json::Find(std::string_view key) const {
  for (const auto& m : members()) {
    if (m.first.view() == key) return &m.second;
  }
  return nullptr;
}

Json& Json::Reserve(size_t n) {
  if (kind_ == Kind::kArray) {
    items_.reserve(n);
  } else {
    Require(Kind::kObject);
    members_.reserve(n);
  }
  return *this;
}

namespace {

// The longest text of a number: a double in fixed form below 1e21 has at
// most 21 digits before the point and 17 significant ones after it.
constexpr size_t kNumberRoom = 64;

// The shortest digits of v laid out in fixed form: to_chars's own fixed form
// gives the exact binary value of a large number instead (123456792 for the
// float nearest to 123456789, which reads back from 123456790 as well).
template <typename F>
char* WriteFixed(char* p, F v) {
  char sci[32];
  const char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  const char* s = sci;
  if (*s == '-') *p++ = *s++;
  char digits[24];
  int count = 0;
  const char* e = s;
  for (; *e != 'e'; ++e) {
    if (*e != '.') digits[count++] = *e;
  }
  int exp = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exp);
  const int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    p = std::copy_n("0.", 2, p);
    p = std::fill_n(p, -point, '0');
    return std::copy_n(digits, count, p);
  }
  if (point >= count) {
    p = std::copy_n(digits, count, p);
    return std::fill_n(p, point - count, '0');
  }
  p = std::copy_n(digits, point, p);
  *p++ = '.';
  return std::copy_n(digits + point, count - point, p);
}

// Shortest round-trip digits; exponent form outside [1e-6, 1e21), with a
// one-digit negative exponent not padded ("1e-7", not "1e-07"). Writes at
// most kNumberRoom bytes at p and returns their end.
template <typename F>
char* WriteNumber(char* p, F v) {
  if (!std::isfinite(v)) return std::copy_n("null", 4, p);
  const F a = std::fabs(v);
  bool use_exponent;
  if constexpr (std::is_same_v<F, float>) {
    use_exponent = a != 0 && (a < 1e-6f || a >= 1e21f);
  } else {
    use_exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  }
  if (!use_exponent) return WriteFixed(p, v);
  char* end = std::to_chars(p, p + kNumberRoom, v, std::chars_format::scientific).ptr;
  if (end - p >= 4 && end[-4] == 'e' && end[-3] == '-' && end[-2] == '0') {
    end[-2] = end[-1];
    --end;
  }
  return end;
}

// Copies n bytes with fixed-size copies, which the compiler writes inline:
// most pieces of the text (line starts, keys, numbers) are this short.
inline void CopyShort(char* to, const char* from, size_t n) {
  if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + n - 2, from + n - 2, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

// The text being written. Pieces go into a buffer that starts on the stack
// and grows on the heap, or into the end of a caller's text, so that each
// piece costs a bounds check and a copy; Take gives the whole text.
class Output {
 public:
  Output() = default;
  // Appends to *target, which grows in steps and is cut to the text written
  // when the Output ends.
  explicit Output(std::string* target) : target_(target), base_(target->size()) {
    Bind(target->size());
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (target_ != nullptr) target_->resize(static_cast<size_t>(pos_ - begin_));
  }

  std::string Take() const { return std::string(begin_ + base_, pos_); }

  // Room for n more bytes at the end; Commit(end) keeps what was written.
  char* Room(size_t n) {
    if (static_cast<size_t>(end_ - pos_) < n) [[unlikely]] Grow(n);
    return pos_;
  }
  void Commit(char* end) { pos_ = end; }

  void Put(char c) {
    *Room(1) = c;
    ++pos_;
  }
  void Put(std::string_view s) {
    char* p = Room(s.size());
    if (s.size() <= 32) {
      CopyShort(p, s.data(), s.size());
    } else {
      std::memcpy(p, s.data(), s.size());
    }
    pos_ += s.size();
  }

  template <typename I>
  void PutInteger(I v) {
    char* p = Room(24);
    Commit(std::to_chars(p, p + 24, v).ptr);
  }
  template <typename F>
  void PutNumber(F v) {
    Commit(WriteNumber(Room(kNumberRoom), v));
  }

 private:
  // The target's bytes from `used` on are room: at least n, and kStep at a
  // time so that little of it is cleared for nothing. The target grows by
  // doubling when that passes its capacity.
  void Bind(size_t used, size_t n = 0) {
    constexpr size_t kStep = 2048;
    target_->resize(used + std::max(n, kStep));
    begin_ = target_->data();
    pos_ = begin_ + used;
    end_ = begin_ + target_->size();
  }

  [[gnu::noinline]] void Grow(size_t n) {
    const size_t size = static_cast<size_t>(pos_ - begin_);
    if (target_ != nullptr) {
      Bind(size, n);
      return;
    }
    const size_t capacity = std::max(2 * static_cast<size_t>(end_ - begin_), size + n);
    auto heap = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(heap.get(), begin_, size);
    heap_ = std::move(heap);
    begin_ = heap_.get();
    pos_ = begin_ + size;
    end_ = begin_ + capacity;
  }

  std::string* target_ = nullptr;
  size_t base_ = 0;  // where the text begins in the target
  char stack_[4096];
  std::unique_ptr<char[]> heap_;
  char* begin_ = stack_;
  char* pos_ = stack_;
  char* end_ = stack_ + sizeof stack_;
};

void PutHex4(Output* out, unsigned v) {
  static const char kHex[] = "0123456789abcdef";
  char buf[6] = {'\\', 'u'};
  for (int i = 0; i < 4; ++i) buf[2 + i] = kHex[(v >> (12 - 4 * i)) & 0xF];
  out->Put(std::string_view(buf, sizeof buf));
}

// Bytes that a JSON text cannot hold as they are, or that we escape anyway;
// bytes from 0x80 on start a UTF-8 sequence that must be checked.
constexpr std::array<bool, 256> kNeedsCare = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
  }
  return t;
}();

bool NeedsCare(char c) { return kNeedsCare[static_cast<unsigned char>(c)]; }

// The escape of one ASCII byte for which NeedsCare holds.
void PutAsciiEscape(Output* out, unsigned char c) {
  switch (c) {
    case '"':
      out->Put("\\\"");
      break;
    case '\\':
      out->Put("\\\\");
      break;
    case '\n':
      out->Put("\\n");
      break;
    case '\r':
      out->Put("\\r");
      break;
    case '\t':
      out->Put("\\t");
      break;
    default:
      PutHex4(out, c);  // '<', '>', '&' and other controls
  }
}

void PutQuoted(Output* out, std::string_view text) {
  out->Put('"');
  size_t i = 0;
  while (i < text.size()) {
    // Copy the run of bytes that stay as they are in one go.
    size_t run = i;
    while (run < text.size() && !NeedsCare(text[run])) ++run;
    out->Put(text.substr(i, run - i));
    i = run;
    if (i == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      PutAsciiEscape(out, c);
      ++i;
      continue;
    }
    sys::Utf8Rune r = sys::DecodeUtf8(text.substr(i));
    if (r.size == 0) {
      out->Put("\\ufffd");
      ++i;
    } else if (r.code == 0x2028 || r.code == 0x2029) {
      PutHex4(out, r.code);
      i += r.size;
    } else {
      out->Put(text.substr(i, r.size));
      i += r.size;
    }
  }
  out->Put('"');
}

// Writes a value. Between elements and members goes a separator: in
// indented form ",\n", the prefix and the indents of the depth, cut from a
// line text that grows with the deepest level seen (the first one of a
// container without the comma); in compact form "," or nothing.
class Writer {
 public:
  Writer(Output* out, std::string_view prefix, std::string_view indent, bool pretty)
      : out_(out), indent_(indent), colon_(pretty ? ": " : ":") {
    line_ = pretty ? ",\n" : ",";
    if (pretty) line_ += prefix;
    line_start_ = line_.size();
    pretty_ = pretty;
  }

  void Write(const Json& v, int depth) {
    switch (v.kind()) {
      case Json::Kind::kNull:
        out_->Put("null");
        break;
      case Json::Kind::kBool:
        out_->Put(v.bool_value() ? "true" : "false");
        break;
      case Json::Kind::kInt:
        out_->PutInteger(v.int_value());
        break;
      case Json::Kind::kUint:
        out_->PutInteger(v.uint_value());
        break;
      case Json::Kind::kFloat:
        out_->PutNumber(v.float_value());
        break;
      case Json::Kind::kDouble:
        out_->PutNumber(v.double_value());
        break;
      case Json::Kind::kString:
        PutQuoted(out_, v.string_value());
        break;
      case Json::Kind::kArray:
        WriteArray(v.items(), depth);
        break;
      case Json::Kind::kObject:
        WriteObject(v.members(), depth);
        break;
    }
  }

 private:
  void WriteArray(const std::vector<Json>& items, int depth) {
    if (items.empty()) {
      out_->Put("[]");
      return;
    }
    out_->Put('[');
    for (size_t i = 0; i < items.size(); ++i) {
      Separator(depth + 1, i > 0);
      Write(items[i], depth + 1);
    }
    Separator(depth, false);
    out_->Put(']');
  }

  void WriteObject(const std::vector<Json::Member>& members, int depth) {
    if (members.empty()) {
      out_->Put("{}");
      return;
    }
    out_->Put('{');
    for (size_t i = 0; i < members.size(); ++i) {
      Separator(depth + 1, i > 0);
      const Json::Key& key = members[i].first;
      if (std::string_view literal = key.literal(); !literal.empty()) {
        out_->Put(literal);
      } else {
        PutQuoted(out_, key.view());
      }
      out_->Put(colon_);
      Write(members[i].second, depth + 1);
    }
    Separator(depth, false);
    out_->Put('}');
  }

  void Separator(int depth, bool comma) {
    if (!pretty_) {
      if (comma) out_->Put(',');
      return;
    }
    const size_t end = line_start_ + static_cast<size_t>(depth) * indent_.size();
    while (line_.size() < end) line_ += indent_;
    const size_t begin = comma ? 0 : 1;
    out_->Put(std::string_view(line_.data() + begin, end - begin));
  }

  Output* out_;
  std::string_view indent_;
  std::string_view colon_;
  bool pretty_;
  std::string line_;   // ",\n", the prefix, then as many indents as needed so far
  size_t line_start_;  // where the indents begin
};

std::string Text(const Json& v, std::string_view prefix, std::string_view indent, bool pretty) {
  Output out;
  Writer(&out, prefix, indent, pretty).Write(v, 0);
  return out.Take();
}

template <typename F>
std::string NumberText(F v) {
  char buf[kNumberRoom];
  return std::string(buf, WriteNumber(buf, v));
}

}  // namespace

std::string CompactJson(const Json& v) { return Text(v, "", "", false); }

std::string IndentedJson(const Json& v, std::string_view prefix, std::string_view indent) {
  return Text(v, prefix, indent, true);
}

void AppendIndentedJson(std::string* out, const Json& v, std::string_view prefix,
                        std::string_view indent) {
  Output target(out);
  Writer(&target, prefix, indent, true).Write(v, 0);
}

std::string JsonQuote(std::string_view text) {
  Output out;
  PutQuoted(&out, text);
  return out.Take();
}

std::string JsonNumber(float v) { return NumberText(v); }
std::string JsonNumber(double v) { return NumberText(v); }

}  // namespace wire
