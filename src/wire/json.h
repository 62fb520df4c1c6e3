// A small JSON value that keeps the order of object members and the width of
// its numbers, and its text forms. A float prints as the shortest text that
// reads back as the same float, a double as the same double; 64-bit integers
// print exactly. Texts are byte strings: whatever they hold, the output is
// valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace wire {

class Json {
 public:
  enum class Kind { kNull, kBool, kInt, kUint, kFloat, kDouble, kString, kArray, kObject };
  using Member = std::pair<std::string, Json>;

  Json() = default;  // null
  static Json Bool(bool v) { return Json(Value(std::in_place_index<1>, v)); }
  static Json Int(int64_t v) { return Json(Value(std::in_place_index<2>, v)); }
  static Json Uint(uint64_t v) { return Json(Value(std::in_place_index<3>, v)); }
  static Json Float(float v) { return Json(Value(std::in_place_index<4>, v)); }
  static Json Double(double v) { return Json(Value(std::in_place_index<5>, v)); }
  static Json String(std::string v) { return Json(Value(std::in_place_index<6>, std::move(v))); }
  static Json Array() { return Json(Value(std::in_place_index<7>)); }
  static Json Object() { return Json(Value(std::in_place_index<8>)); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }

  // Scalars; each must only be called on a value of its kind.
  bool bool_value() const { return std::get<1>(value_); }
  int64_t int_value() const { return std::get<2>(value_); }
  uint64_t uint_value() const { return std::get<3>(value_); }
  float float_value() const { return std::get<4>(value_); }
  double double_value() const { return std::get<5>(value_); }
  const std::string& string_value() const { return std::get<6>(value_); }

  // Arrays.
  const std::vector<Json>& items() const { return std::get<7>(value_); }
  Json& Push(Json item);

  // Objects: members in insertion order. Set appends a new member, or
  // replaces the value of an existing one in its place.
  const std::vector<Member>& members() const { return std::get<8>(value_); }
  Json& Set(std::string key, Json value);
  const Json* Find(std::string_view key) const;

 private:
  using Value = std::variant<std::monostate, bool, int64_t, uint64_t, float, double, std::string,
                             std::vector<Json>, std::vector<Member>>;
  explicit Json(Value v) : value_(std::move(v)) {}
  Value value_;
};

// One line, no blanks: {"a":1,"b":[true,null]}.
std::string CompactJson(const Json& v);

// One member or element a line, each line after the first starting with
// `prefix` and one `indent` per level of nesting; ": " after keys; empty
// objects and arrays stay {} and []. No line break at the end.
std::string IndentedJson(const Json& v, std::string_view prefix, std::string_view indent);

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
