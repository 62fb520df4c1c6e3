/*
 * Converts identifiers between their 16 raw bytes and UUID text. ParseUUID picks the form by
 * length alone, strips braces or the URN prefix, and hands the rest to ParseDigits or
 * ParseCanonical, which read two digits per byte through HexByte. IsUUIDValid and ParseIdList
 * build on ParseUUID, so they accept the same forms. IdToStr goes the other way and never fails.
 */
#include "corvadm/utils/ids.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "corvadm/utils/utils.h"
#include "sys/ascii.h"

namespace corvadm::utils {
namespace {

constexpr size_t kIdBytes = 16;
constexpr std::string_view kUrnPrefix = "urn:uuid:";
// Where the two digits of each byte start in the canonical text.
constexpr size_t kCanonicalOffsets[kIdBytes] = {0,  2,  4,  6,  9,  11, 14, 16,
                                                19, 21, 24, 26, 28, 30, 32, 34};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the two digits at text[at], or nothing.
std::optional<char> HexByte(std::string_view text, size_t at) {
  // The caller must make sure that at + 1 lies inside text, as nothing is checked here.
  int hi = HexDigit(text[at]);
  int lo = HexDigit(text[at + 1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<char>(hi << 4 | lo);
}

// Needs at least 32 characters; ParseUUID checks the length first.
std::optional<std::string> ParseDigits(std::string_view text) {
  std::string id;
  for (size_t i = 0; i < kIdBytes; ++i) {
    std::optional<char> b = HexByte(text, 2 * i);
    if (!b) return std::nullopt;
    id += *b;
  }
  return id;
}

// Needs at least 36 characters, as the hyphen positions are read without a length check.
std::optional<std::string> ParseCanonical(std::string_view text) {
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
  std::string id;
  for (size_t at : kCanonicalOffsets) {
    std::optional<char> b = HexByte(text, at);
    if (!b) return std::nullopt;
    id += *b;
  }
  return id;
}

}  // namespace

std::string IdToStr(std::string_view id) {
  // all_of is true for an empty range, so empty bytes give "-" too.
  if (std::all_of(id.begin(), id.end(), [](char c) { return c == 0; })) return "-";
  // The length is passed explicitly because a view made from the bare literal would end at its
  // first NUL.
  if (id.size() != kIdBytes) id = std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", kIdBytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < kIdBytes; ++i) {
    // Hyphens before these bytes group the digits as 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    // A plain char may be signed, and a byte such as 0xA3 would then give a negative index into
    // kHex.
    auto b = static_cast<uint8_t>(id[i]);
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}

std::optional<std::string> ParseUUID(std::string_view text) {
  switch (text.size()) {
    case 32:
      return ParseDigits(text);
    case 36:
      return ParseCanonical(text);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return ParseCanonical(text.substr(1, 36));
    // The prefix has 9 characters, so 41 leaves 32 bare digits and 45 leaves the 36 of the
    // canonical form.
    case 41:
    case 45:
      // The URN scheme and namespace are case-insensitive.
      if (!sys::EqualsIgnoreCaseAscii(text.substr(0, kUrnPrefix.size()), kUrnPrefix)) {
        return std::nullopt;
      }
      text.remove_prefix(kUrnPrefix.size());
      return text.size() == 32 ? ParseDigits(text) : ParseCanonical(text);
    default:
      return std::nullopt;
  }
}

cli::Status IsUUIDValid(std::string_view text) {
  if (ParseUUID(text)) return cli::Status();
  return cli::Status::Error("Incorrect id " + std::string(text));
}

cli::Status ParseIdList(std::string_view text, std::vector<std::string>* ids) {
  std::vector<std::string> parsed;
  // An empty text yields one empty piece and so fails, as does a trailing comma. The results are
  // gathered aside so that ids changes only when every piece has parsed.
  for (const std::string& piece : SplitAtCommas(text)) {
    std::optional<std::string> id = ParseUUID(piece);
    if (!id) return cli::Status::Error("Incorrect id " + piece);
    parsed.push_back(std::move(*id));
  }
  *ids = std::move(parsed);
  return cli::Status();
}

}  // namespace corvadm::utils
