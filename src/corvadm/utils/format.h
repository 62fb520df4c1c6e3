// Text helpers shared by the corvadm listings and tables. They follow the
// printf-like rules of the command line's output: widths count characters
// (each byte that is not part of valid UTF-8 counts as one), floats print as
// the shortest text that reads back at their own precision, and peer texts
// pass through byte for byte.
#pragma once

#include <google/protobuf/generated_enum_reflection.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace corvadm::utils {

// Number of characters in text: UTF-8 sequences count as one, and so does
// every byte that does not start a valid sequence.
size_t RuneCount(std::string_view text);

// "%-<width>s": text followed by blanks up to width characters; a longer text
// is kept whole.
std::string PadRight(std::string_view text, size_t width);

// "%-<width>s : %s\n": the usual label line of the listings.
std::string LabelLine(std::string_view label, size_t width, std::string_view value);

// "%v" of a float and of a double: the shortest decimal text that reads back
// as the same value at that precision, in exponent form (1e+06, 1.5e-05)
// when the decimal exponent is below -4 or at least 6; NaN, +Inf, -Inf.
std::string FloatText(float v);
std::string FloatText(double v);

// "%.<decimals>f": fixed notation, correctly rounded; NaN, +Inf, -Inf.
std::string FixedText(double v, int decimals);

// "%x": lower-case hexadecimal without prefix.
std::string HexText(uint64_t v);

// True when text is empty once white space (ASCII and Unicode white space)
// is trimmed from both ends.
bool IsBlank(std::string_view text);


enum class EnumCase {
  kAsDeclared,  // the schema's own (upper) case: PPT0, SYSTEM
  kLower,       // up, stable_min_mclk
};

// An enumeration value for people: its name (its decimal number when it has
// none) with every occurrence of prefix removed, in the case asked for.
std::string EnumWord(const google::protobuf::EnumDescriptor* e, int value, std::string_view prefix,
                     EnumCase letter_case);

template <class E>
std::string EnumLower(E value, std::string_view prefix) {
  return EnumWord(google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value), prefix,
                  EnumCase::kLower);
}

template <class E>
std::string EnumUpper(E value, std::string_view prefix) {
  return EnumWord(google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value), prefix,
                  EnumCase::kAsDeclared);
}

// The text of a list line ("N/A 7% N/A "): every element, a reading or a
// "N/A" for one that is not available, is followed by a blank.
class ValueList {
 public:
  explicit ValueList(std::string head) : text_(std::move(head)) {}

  void AddNotAvailable() { text_ += "N/A "; }
  // value in decimal, then unit (may be empty), then a blank.
  void AddValue(uint64_t value, std::string_view unit);
  // Raw text, such as a line break and the indentation of a wrapped list.
  void Append(std::string_view text) { text_ += text; }

  // True once at least one reading was added.
  bool has_value() const { return has_value_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool has_value_ = false;
};

}  // namespace corvadm::utils
