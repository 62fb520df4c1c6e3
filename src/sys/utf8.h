// UTF-8 decoding: peer strings are not checked for an encoding, so the text
// writers walk them rune by rune and replace or escape what is not valid
// UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sys {

struct Utf8Rune {
  uint32_t code = 0;
  size_t size = 0;  // 0: the first byte does not start a valid sequence
};

// The rune at the start of s (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF).
inline Utf8Rune DecodeUtf8(std::string_view s) {
  if (s.empty()) return {};
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  size_t n;
  uint32_t code;
  uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, code = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, code = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, code = c & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (s.size() < n) return {};
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (b(i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, n};
}

// True when every byte of s belongs to a valid rune.
inline bool IsValidUtf8(std::string_view s) {
  while (!s.empty()) {
    const size_t size = DecodeUtf8(s).size;
    if (size == 0) return false;
    s.remove_prefix(size);
  }
  return true;
}

}  // namespace sys
