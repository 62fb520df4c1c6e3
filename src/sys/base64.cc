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

// The value of each base64 digit; -1 for every other byte.
const std::array<int8_t, 256>& DigitTable() {
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) {
      t[static_cast<unsigned char>(kBase64Chars[i])] = static_cast<int8_t>(i);
    }
    return t;
  }();
  return table;
}

bool Fail(size_t pos, std::string* error) {
  if (error != nullptr) *error = "illegal base64 data at input byte " + std::to_string(pos);
  return false;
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
  const std::array<int8_t, 256>& kTable = DigitTable();
  auto fail = [&](size_t pos) { return Fail(pos, error); };
  std::string s;
  s.reserve(in.size());
  for (char c : in) {
    if (!Skipped(c, skip)) s += c;
  }
  out->clear();
  out->reserve(s.size() / 4 * 3);
  for (size_t q = 0; q < s.size(); q += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      size_t pos = q + k;
      if (pos >= s.size()) return fail(s.size());
      unsigned char c = static_cast<unsigned char>(s[pos]);
      // Padding only as the last one or two characters of the text.
      if (c == '=' && k >= 2 && q + 4 == s.size() && (k == 3 || s[q + 3] == '=')) {
        ++pad;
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

namespace sys {

void Base64Check::Add(std::string_view part) {
  const std::array<int8_t, 256>& table = DigitTable();
  for (char c : part) {
    if (failed_at_ != kNone) return;
    if (Skipped(c, skip_)) continue;
    size_t pos = kept_++;
    if (pad_at_ != kNone) {
      // Only a second '=' may follow a first one that stands third in its group.
      if (c != '=' || pad_at_ % 4 != 2 || pos != pad_at_ + 1) failed_at_ = pad_at_;
    } else if (c == '=') {
      if (pos % 4 < 2) {
        failed_at_ = pos;
      } else {
        pad_at_ = pos;
      }
    } else if (table[static_cast<unsigned char>(c)] < 0) {
      failed_at_ = pos;
    }
  }
}

bool Base64Check::Finish(std::string* error) const {
  if (failed_at_ != kNone) return Fail(failed_at_, error);
  if (pad_at_ != kNone) {
    // The padding ends the text only when it completes its group.
    return kept_ == pad_at_ - pad_at_ % 4 + 4 ? true : Fail(pad_at_, error);
  }
  return kept_ % 4 == 0 ? true : Fail(kept_, error);
}

}  // namespace sys
