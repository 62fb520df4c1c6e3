/*
 * Lowers code points through a table of runs and applies that to UTF-8 text. ToLowerUtf8 handles
 * ASCII bytes directly, decodes the rest, maps each code point with LowerRune and encodes it again
 * with AppendUtf8.
 */
#include "sys/unicode_case.h"

#include <algorithm>
#include <iterator>

#include "sys/ascii.h"
#include "sys/utf8.h"

namespace sys {
namespace {

// Covers every step-th code from first to last, each lowered by adding offset. With first 0x100,
// step 2 and offset 1, 0x102 would give 0x103 and 0x101 would stay. The binary search needs the
// runs sorted by first.
struct LowerRun {
  uint32_t first, last;
  int32_t offset;
  uint32_t step;
};

constexpr LowerRun kLowerRuns[] = {
#include "sys/unicode_lower_table.inc"
};

void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
    return;
  }
  char buf[4];
  int n;
  if (code < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (code >> 6));
    n = 2;
  } else if (code < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (code >> 12));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (code >> 18));
    n = 4;
  }
  // Each further byte carries six bits, highest first: 0x3C3 gives 0xCF 0x83.
  for (int i = 1; i < n; ++i) {
    buf[i] = static_cast<char>(0x80 | ((code >> (6 * (n - 1 - i))) & 0x3F));
  }
  out->append(buf, static_cast<size_t>(n));
}

}  // namespace

uint32_t LowerRune(uint32_t code) {
  if (code < 0x80) return static_cast<unsigned char>(LowerAscii(static_cast<char>(code)));
  // The last run that starts at or before code.
  const LowerRun* run = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), code,
                                         [](uint32_t c, const LowerRun& r) { return c < r.first; });
  if (run == std::begin(kLowerRuns)) return code;
  --run;
  if (code > run->last || (code - run->first) % run->step != 0) return code;
  // Widened to a signed type because offset may be negative.
  return static_cast<uint32_t>(static_cast<int64_t>(code) + run->offset);
}

std::string ToLowerUtf8(std::string_view text) {
  std::string out;
  // Only a hint, as lowering can change the length: U+0130 takes two bytes and its 'i' one.
  out.reserve(text.size());
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) {
      out += LowerAscii(text[0]);
      text.remove_prefix(1);
      continue;
    }
    Utf8Rune r = DecodeUtf8(text);
    // Only one byte is copied, so decoding can resume at the next.
    if (r.size == 0) {
      out += text[0];
      text.remove_prefix(1);
      continue;
    }
    AppendUtf8(LowerRune(r.code), &out);
    text.remove_prefix(r.size);
  }
  return out;
}

}  // namespace sys
