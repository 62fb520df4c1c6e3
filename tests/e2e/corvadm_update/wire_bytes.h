// Hand-made wire bytes, so that the tests state exactly what the agent sends
// and what corvadm must send back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvadm_update {

// The GPU of the tests, as text and as its 16 bytes.
inline constexpr char kId[] = "00112233-4455-6677-8899-aabbccddeeff";
inline const std::string kIdBytes(
    "\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);

inline std::string Varint(uint64_t v) {
  std::string out;
  do {
    uint8_t byte = v & 0x7f;
    v >>= 7;
    out.push_back(static_cast<char>(v != 0 ? byte | 0x80 : byte));
  } while (v != 0);
  return out;
}

// A varint field and a length-delimited field.
inline std::string Num(int field, uint64_t v) {
  return Varint(static_cast<uint64_t>(field) << 3) + Varint(v);
}
inline std::string Len(int field, const std::string& body) {
  return Varint(static_cast<uint64_t>(field) << 3 | 2) + Varint(body.size()) + body;
}

// The bytes of hexadecimal text (lower-case digits, two a byte).
inline std::string FromHex(std::string_view hex) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(digit(hex[i]) << 4 | digit(hex[i + 1])));
  }
  return out;
}

}  // namespace corvadm_update
