// Strict conversions of flag texts to values. Nothing is trimmed: a blank, a
// sign where none is allowed or a trailing character is a syntax error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

enum class ParseError { kNone, kSyntax, kRange };

// "invalid syntax" or "value out of range" ("" for kNone).
const char* Reason(ParseError error);

// 1, t, T, TRUE, true, True and 0, f, F, FALSE, false, False.
ParseError ParseBool(std::string_view text, bool* out);

// Decimal, or with a prefix 0x/0X (hexadecimal), 0o/0O or a bare leading 0
// (octal), 0b/0B (base two); "010" is eight. Signed types take one leading
// "+" or "-", unsigned types none. *out is written only on success.
ParseError ParseInt(std::string_view text, int32_t* out);
ParseError ParseInt(std::string_view text, int64_t* out);
ParseError ParseInt(std::string_view text, uint32_t* out);
ParseError ParseInt(std::string_view text, uint64_t* out);

// Decimal with an optional fraction and exponent ("1.5", ".5", "2e-3"), an
// optional sign, and the words inf, infinity (signed or not) and nan, letter
// case ignored. A finite text whose value lies beyond the double range is
// kRange.
ParseError ParseFloat(std::string_view text, double* out);

// `text` in double quotes as parser messages show it: \" and \\ escaped,
// control characters written as \n, \t or \xNN.
std::string Quote(std::string_view text);

// The shortest text that reads back as `value` ("1.5", "1e+20", "NaN", "+Inf").
std::string FormatFloat(double value);

}  // namespace cli
