// A small JSON value that keeps the order of object members and the width of
// its numbers, and its text forms. A float prints as the shortest text that
// reads back as the same float, a double as the same double; 64-bit integers
// print exactly. Texts are byte strings: whatever they hold, the output is
// valid JSON.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wire {

class Json {
 public:
  enum class Kind { kNull, kBool, kInt, kUint, kFloat, kDouble, kString, kArray, kObject };

  // The key of an object member: a text of its own, or a borrowed view of a
  // text that outlives the value and every copy of it (the writers borrow
  // schema names from plans that live until exit). Moves copy no text.
  class Key {
   public:
    Key(std::string_view text);
    Key(const std::string& text) : Key(std::string_view(text)) {}
    Key(const char* text) : Key(std::string_view(text)) {}
    static Key Borrow(std::string_view text) { return Key(text.data(), text.size(), 0); }
    // A borrowed JSON string literal, quotes included, of a text that needs
    // no escapes ("Name", so at least two bytes): the key is the text between
    // the quotes, and the serializer copies the literal as it stands.
    static Key BorrowLiteral(std::string_view literal) {
      return Key(literal.data() + 1, literal.size() - 2, kLiteral);
    }

    Key(const Key& other);
    Key& operator=(const Key& other) { return *this = Key(other); }
    Key(Key&& other) noexcept : data_(other.data_), size_(other.size_), flags_(other.flags_) {
      other.flags_ = 0;
    }
    Key& operator=(Key&& other) noexcept;
    ~Key() {
      if (flags_ & kOwn) delete[] data_;
    }

    std::string_view view() const { return std::string_view(data_, size_); }
    // The key's JSON string literal when it is known, else empty.
    std::string_view literal() const {
      return flags_ & kLiteral ? std::string_view(data_ - 1, size_ + 2) : std::string_view();
    }

   private:
    enum : uint32_t { kOwn = 1, kLiteral = 2 };
    Key(const char* data, size_t size, uint32_t flags)
        : data_(data), size_(static_cast<uint32_t>(size)), flags_(flags) {}
    const char* data_;
    uint32_t size_;
    uint32_t flags_;  // kOwn: data_ is ours to delete; kLiteral: quotes around it
  };
  using Member = std::pair<Key, Json>;

  Json() : bits_(0) {}  // null
  static Json Bool(bool v) { return Json(Kind::kBool, v ? 1 : 0); }
  static Json Int(int64_t v) { return Json(Kind::kInt, static_cast<uint64_t>(v)); }
  static Json Uint(uint64_t v) { return Json(Kind::kUint, v); }
  static Json Float(float v) { return Json(Kind::kFloat, std::bit_cast<uint32_t>(v)); }
  static Json Double(double v) { return Json(Kind::kDouble, std::bit_cast<uint64_t>(v)); }
  static Json String(std::string v);
  static Json Array();
  static Json Object();

  Json(const Json& other);
  // A moved-from value is null.
  Json(Json&& other) noexcept : kind_(other.kind_), bits_(0) {
    if (HoldsContainer()) {
      MoveHeld(&other);
    } else {
      bits_ = other.bits_;
    }
  }
  Json& operator=(const Json& other);
  Json& operator=(Json&& other) noexcept;
  ~Json() {
    if (HoldsContainer()) DestroyHeld();
  }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind() == Kind::kNull; }

  // Scalars. A call on a value of another kind throws std::logic_error, as
  // do the array and object calls below.
  bool bool_value() const { return Require(Kind::kBool), bits_ != 0; }
  int64_t int_value() const { return Require(Kind::kInt), static_cast<int64_t>(bits_); }
  uint64_t uint_value() const { return Require(Kind::kUint), bits_; }
  float float_value() const {
    return Require(Kind::kFloat), std::bit_cast<float>(static_cast<uint32_t>(bits_));
  }
  double double_value() const { return Require(Kind::kDouble), std::bit_cast<double>(bits_); }
  const std::string& string_value() const { return Require(Kind::kString), string_; }

  // Arrays.
  const std::vector<Json>& items() const { return Require(Kind::kArray), items_; }
  Json& Push(Json item) {
    Require(Kind::kArray);
    return items_.emplace_back(std::move(item));
  }

  // Objects: members in insertion order. Set appends a new member, or
  // replaces the value of an existing one in its place. Append skips that
  // search: the caller knows that no member has the key yet.
  const std::vector<Member>& members() const { return Require(Kind::kObject), members_; }
  Json& Set(Key key, Json value);
  Json& Append(Key key, Json value) {
    Require(Kind::kObject);
    return members_.emplace_back(std::move(key), std::move(value)).second;
  }
  const Json* Find(std::string_view key) const;

  // Room for n elements or members of an array or object.
  Json& Reserve(size_t n);

 private:
  Json(Kind kind, uint64_t bits) : kind_(kind), bits_(bits) {}
  // Texts, arrays and objects own memory; the other kinds are their bits.
  bool HoldsContainer() const { return kind_ >= Kind::kString; }
  void Require(Kind kind) const {
    if (kind_ != kind) [[unlikely]] WrongKind();
  }
  [[noreturn]] static void WrongKind();
  void MoveHeld(Json* other);  // takes its container, leaving it null
  void DestroyHeld();

  Kind kind_ = Kind::kNull;
  union {
    uint64_t bits_;  // bool, integers, and the bits of a float or double
    std::string string_;
    std::vector<Json> items_;
    std::vector<Member> members_;
  };
};

// One line, no blanks: {"a":1,"b":[true,null]}.
std::string CompactJson(const Json& v);

// One member or element a line, each line after the first starting with
// `prefix` and one `indent` per level of nesting; ": " after keys; empty
// objects and arrays stay {} and []. No line break at the end.
std::string IndentedJson(const Json& v, std::string_view prefix, std::string_view indent);

// The same text appended to *out.
void AppendIndentedJson(std::string* out, const Json& v, std::string_view prefix,
                        std::string_view indent);

// The JSON string literal of a byte string, quotes included. '"', '\\' and
// control characters are escaped, so are '<', '>', '&', U+2028 and U+2029;
// each byte that is not part of valid UTF-8 becomes \ufffd.
std::string JsonQuote(std::string_view text);

// The JSON number of a float or double: the shortest text that reads back at
// that precision, in exponent form below 1e-6 and from 1e21 on ("1e-7",
// "1e+21"). A NaN or an infinity, which JSON cannot hold, is "null".
std::string JsonNumber(float v);
std::string JsonNumber(double v);

}  // namespace wire
