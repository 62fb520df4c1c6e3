/*
 * Builds the text pieces of listings: padded labels, numbers, enumeration words and value lists.
 * Floats go through std::to_chars for their shortest digits, and ShortestLayout then rearranges
 * these into plain or exponent form. Widths and blank tests walk the text with sys::DecodeUtf8,
 * whose size of 0 marks a byte that starts no valid sequence. Apart from ValueList, which gathers
 * its line in a member, the functions keep no state.
 */
#include "corvadm/utils/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "sys/ascii.h"
#include "sys/replace.h"
#include "sys/utf8.h"
#include "wire/enum_text.h"

namespace corvadm::utils {
namespace {

// Unicode White_Space, the set that trimming removes.
bool IsWhiteSpace(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string NonFiniteText(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "+Inf" : "-Inf";
}

// Lays out the shortest digits of a value, given as to_chars writes them in
// scientific form ("-1.25e+07"), the way "%v" does.
std::string ShortestLayout(std::string_view sci) {
  // The value is digits[0].digits[1..] times ten to exp. "1.5e+03" has digits "15" and exp 3, so
  // point is 4 and two zeros follow: "1500". "1.5e-04" has point -3, which gives "0." and three
  // zeros: "0.00015". "1.25e+07" is past the limit and keeps its exponent form.
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits(1, sci[0]);
  // A single digit has no point ("1e+06", e is 1), so there is nothing more to append.
  if (e > 2) digits.append(sci.substr(2, e - 2));  // skips the point
  std::string_view exp_text = sci.substr(e + 1);
  bool exp_negative = exp_text.front() == '-';
  int exp = 0;
  // The sign is stepped over by hand because from_chars rejects a leading '+'.
  std::from_chars(exp_text.data() + 1, exp_text.data() + exp_text.size(), exp);
  if (exp_negative) exp = -exp;

  // The sign is already in out, so negative zero gives "-0".
  if (digits == "0") return out + "0";
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exp < 0 ? "e-" : "e+";
    int mag = std::abs(exp);
    if (mag < 10) out += '0';
    out += std::to_string(mag);
    return out;
  }
  int point = exp + 1;  // digits before the decimal point
  int count = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point));
  }
  return out;
}

// Kept generic so that a float reaches the float overload of to_chars: 0.1f gives "0.1", while
// widened to double it would show the extra digits of its binary value.
template <class F>
std::string ShortestText(F v) {
  // ShortestLayout relies on a digit and an 'e', which to_chars does not write for NaN or
  // infinity.
  if (!std::isfinite(v)) return NonFiniteText(v);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return ShortestLayout(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

}  // namespace

size_t RuneCount(std::string_view text) {
  size_t count = 0;
  while (!text.empty()) {
    size_t size = sys::DecodeUtf8(text).size;
    // An undecodable byte is stepped over alone, which also keeps the loop moving.
    text.remove_prefix(size == 0 ? 1 : size);
    ++count;
  }
  return count;
}

std::string PadRight(std::string_view text, size_t width) {
  std::string out(text);
  size_t count = RuneCount(text);
  // Without the test the unsigned difference would wrap for a text longer than width.
  if (count < width) out.append(width - count, ' ');
  return out;
}

std::string LabelLine(std::string_view label, size_t width, std::string_view value) {
  std::string out = PadRight(label, width);
  out += " : ";
  out += value;
  out += '\n';
  return out;
}

std::string FloatText(float v) { return ShortestText(v); }
std::string FloatText(double v) { return ShortestText(v); }

std::string FixedText(double v, int decimals) {
  if (!std::isfinite(v)) return NonFiniteText(v);
  if (decimals < 0) decimals = 0;
  // The integer part of a double has at most 309 digits.
  std::string out(320 + static_cast<size_t>(decimals), '\0');
  // The buffer holds a sign, 309 digits, the point and the decimals, so the result needs no error
  // check.
  auto res =
      std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed, decimals);
  out.resize(static_cast<size_t>(res.ptr - out.data()));
  return out;
}

std::string HexText(uint64_t v) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, v, 16);
  // Built from a pointer range, as to_chars writes no closing NUL; 16 digits hold the largest
  // value.
  return std::string(buf, res.ptr);
}

// A malformed byte makes the text not blank.
bool IsBlank(std::string_view text) {
  while (!text.empty()) {
    sys::Utf8Rune r = sys::DecodeUtf8(text);
    if (r.size == 0 || !IsWhiteSpace(r.code)) return false;
    text.remove_prefix(r.size);
  }
  return true;
}

std::string EnumWord(const google::protobuf::EnumDescriptor* e, int value, std::string_view prefix,
                     EnumCase letter_case) {
  // The prefix goes before the lowering, so callers must give it in the schema's own case.
  std::string word = sys::ReplaceAll(wire::EnumText(e, value), prefix, "");
  return letter_case == EnumCase::kLower ? sys::ToLowerAscii(word) : word;
}

void ValueList::AddValue(uint64_t value, std::string_view unit) {
  text_ += std::to_string(value);
  text_ += unit;
  text_ += ' ';
  has_value_ = true;
}

}  // namespace corvadm::utils
