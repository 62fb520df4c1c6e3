/*
 * Encodes and decodes base64 by moving 24 bits at a time through one integer: three bytes on one
 * side, four 6-bit characters on the other. The decoder derives its reverse table from the
 * encoder's alphabet, so the two cannot drift apart. It first copies the kept characters and then
 * decodes whole groups, so dropped characters may fall inside a group.
 */
#include "sys/base64.h"

#include <array>
#include <cstdint>

namespace sys {

namespace {

constexpr char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool Skipped(char c, Base64Skip skip) {
  if (c == '\r' || c == '\n') return true;
  return skip == Base64Skip::kWhiteSpace && (c == ' ' || c == '\t' || c == '\v' || c == '\f');
}

}  // namespace

std::string Base64(std::string_view bytes) {
  std::string out;
  // Every started group of three bytes takes four characters: 4 bytes give 6 / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kBase64Chars[v >> 18];
    out += kBase64Chars[(v >> 12) & 63];
    out += kBase64Chars[(v >> 6) & 63];
    out += kBase64Chars[v & 63];
  }
  size_t rest = bytes.size() - i;
  // One byte left gives two characters and "==", two bytes give three and "=". The missing low
  // bits count as zero.
  if (rest > 0) {
    uint32_t v = at(i) << 16;
    if (rest == 2) v |= at(i + 1) << 8;
    out += kBase64Chars[v >> 18];
    out += kBase64Chars[(v >> 12) & 63];
    out += rest == 2 ? kBase64Chars[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool DecodeBase64(std::string_view in, std::string* out, std::string* error, Base64Skip skip) {
  static const auto kTable = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) {
      t[static_cast<unsigned char>(kBase64Chars[i])] = static_cast<int8_t>(i);
    }
    return t;
  }();
  auto fail = [&](size_t pos) {
    if (error != nullptr) *error = "illegal base64 data at input byte " + std::to_string(pos);
    return false;
  };
  std::string s;
  s.reserve(in.size());
  for (char c : in) {
    if (!Skipped(c, skip)) s += c;
  }
  // Output is appended group by group, so after a failure out holds the groups decoded before it.
  out->clear();
  out->reserve(s.size() / 4 * 3);
  for (size_t q = 0; q < s.size(); q += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      size_t pos = q + k;
      // The text ended inside a group; the reported position is the number of kept characters.
      if (pos >= s.size()) return fail(s.size());
      unsigned char c = static_cast<unsigned char>(s[pos]);
      // Padding only as the last one or two characters of the text.
      if (c == '=' && k >= 2 && q + 4 == s.size() && (k == 3 || s[q + 3] == '=')) {
        ++pad;
        // Padding still shifts, so the real bits keep their places: "TQ==" gives v = 0x4D0000, and
        // only the top byte, 'M', is written.
        v <<= 6;
        continue;
      }
      if (kTable[c] < 0 || pad > 0) return fail(pos);
      v = (v << 6) | static_cast<uint32_t>(kTable[c]);
    }
    out->push_back(static_cast<char>(v >> 16));
    if (pad < 2) out->push_back(static_cast<char>((v >> 8) & 0xFF));
    if (pad < 1) out->push_back(static_cast<char>(v & 0xFF));
  }
  return true;
}

}  // namespace sys
