// Hex text of byte strings, for tests and wirecheck.
#pragma once

#include <string>
#include <string_view>

namespace wiretest {

// The bytes spelled by `hex`: pairs of hex digits (either case), blanks
// between them ignored. False on any other character or an odd digit count.
inline bool FromHex(std::string_view hex, std::string* out) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out->clear();
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    int d = digit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      out->push_back(static_cast<char>(high << 4 | d));
      high = -1;
    }
  }
  return high < 0;
}

// Lower-case hex, two digits a byte, separated by `sep` when it is not 0.
inline std::string ToHex(std::string_view bytes, char sep = 0) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (sep != 0 && i != 0) out.push_back(sep);
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace wiretest
