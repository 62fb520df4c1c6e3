/*
 * Turns flag texts into typed values, and text and floats into printable form. Integers of every
 * width go through one unsigned 64-bit reader, after which the sign and the limits of the target
 * type are applied. Finite floats must match a small grammar here before the library converts
 * them, so the library does not decide which spellings are accepted. Failures come back as codes,
 * and the output is written only on success.
 */
#include "cli/values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "sys/ascii.h"

namespace cli {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than every base in use, so the single comparison with the base rejects foreign
  // characters as well as digits too big for it, such as 8 in octal.
  return 99;
}

// Reads an unsigned magnitude with its base prefix. Syntax is checked over
// the whole text before overflow is reported.
ParseError ParseMagnitude(std::string_view text, uint64_t* out) {
  int base = 10;
  // A lone "0" is too short to have a prefix and is read as decimal zero.
  if (text.size() >= 2 && text[0] == '0') {
    switch (text[1]) {
      case 'x':
      case 'X':
        base = 16;
        text.remove_prefix(2);
        break;
      case 'o':
      case 'O':
        base = 8;
        text.remove_prefix(2);
        break;
      case 'b':
      case 'B':
        base = 2;
        text.remove_prefix(2);
        break;
      // The leading 0 itself is the octal mark here: "017" is read as "17" in base 8, giving 15,
      // and "09" is a syntax error.
      default:
        base = 8;
        text.remove_prefix(1);
        break;
    }
  }
  // Covers a prefix with nothing behind it, such as "0x", as well as an empty text.
  if (text.empty()) return ParseError::kSyntax;
  for (char c : text) {
    if (DigitValue(c) >= base) return ParseError::kSyntax;
  }
  uint64_t value = 0;
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  for (char c : text) {
    const auto digit = static_cast<uint64_t>(DigitValue(c));
    // Tested before multiplying, because unsigned arithmetic would wrap silently. At
    // 1844674407370955161 in base 10 a further 5 still fits, but for a 6 the quotient is
    // 1844674407370955160 and the text is out of range.
    if (value > (max - digit) / static_cast<uint64_t>(base)) return ParseError::kRange;
    value = value * static_cast<uint64_t>(base) + digit;
  }
  *out = value;
  return ParseError::kNone;
}

template <class T>
ParseError ParseIntegerOf(std::string_view text, T* out) {
  bool negative = false;
  // Unsigned types leave a sign in place, and ParseMagnitude then refuses it as a non-digit.
  if constexpr (std::is_signed_v<T>) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
      negative = text[0] == '-';
      text.remove_prefix(1);
    }
  }
  uint64_t magnitude = 0;
  if (ParseError e = ParseMagnitude(text, &magnitude); e != ParseError::kNone) return e;
  const auto max = static_cast<uint64_t>(std::numeric_limits<T>::max());
  if constexpr (std::is_signed_v<T>) {
    if (negative) {
      // The negative side reaches one further than the positive. For int32_t, "-2147483648" has a
      // magnitude of max + 1 and maps straight to the minimum, since T has no positive counterpart
      // that could be negated.
      if (magnitude > max + 1) return ParseError::kRange;
      *out = magnitude == max + 1 ? std::numeric_limits<T>::min()
                                  : static_cast<T>(-static_cast<T>(magnitude));
      return ParseError::kNone;
    }
  }
  if (magnitude > max) return ParseError::kRange;
  *out = static_cast<T>(magnitude);
  return ParseError::kNone;
}

// digits [. digits] | . digits, then an optional exponent.
bool IsDecimalFloat(std::string_view t) {
  size_t i = 0, digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." fails.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

}  // namespace

const char* Reason(ParseError error) {
  switch (error) {
    case ParseError::kNone: return "";
    case ParseError::kSyntax: return "invalid syntax";
    case ParseError::kRange: return "value out of range";
  }
  return "";
}

ParseError ParseBool(std::string_view text, bool* out) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (auto word : kTrue) {
    if (text == word) return *out = true, ParseError::kNone;
  }
  for (auto word : kFalse) {
    if (text == word) return *out = false, ParseError::kNone;
  }
  return ParseError::kSyntax;
}

ParseError ParseInt(std::string_view text, int32_t* out) { return ParseIntegerOf(text, out); }
ParseError ParseInt(std::string_view text, int64_t* out) { return ParseIntegerOf(text, out); }
ParseError ParseInt(std::string_view text, uint32_t* out) { return ParseIntegerOf(text, out); }
ParseError ParseInt(std::string_view text, uint64_t* out) { return ParseIntegerOf(text, out); }

ParseError ParseFloat(std::string_view text, double* out) {
  // Compared with the sign still on, so "-nan" does not match here and ends as a syntax error.
  if (sys::EqualsIgnoreCaseAscii(text, "nan")) {
    *out = std::numeric_limits<double>::quiet_NaN();
    return ParseError::kNone;
  }
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (sys::EqualsIgnoreCaseAscii(body, "inf") || sys::EqualsIgnoreCaseAscii(body, "infinity")) {
    *out = negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
    return ParseError::kNone;
  }
  // The sign is already gone, so "--5" arrives as "-5"; from_chars would accept that, this test
  // does not.
  if (!IsDecimalFloat(body)) return ParseError::kSyntax;
  double value = 0;
  auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) return ParseError::kRange;
  if (ec != std::errc() || end != body.data() + body.size()) return ParseError::kSyntax;
  *out = negative ? -value : value;
  return ParseError::kNone;
}

std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string q = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // as unsigned values they fall through unchanged, which keeps UTF-8 text readable.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (c == '\n') {
      q += "\\n";
    } else if (c == '\t') {
      q += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      q += "\\x";
      q += kHex[u >> 4];
      q += kHex[u & 0xf];
    } else {
      q += c;
    }
  }
  return q + "\"";
}

std::string FormatFloat(double value) {
  // Handled apart because to_chars spells these in lower case and puts no plus sign before
  // infinity.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace cli
