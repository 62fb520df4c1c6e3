// Varint and fixed-width primitives of the wire format. The writer works back
// to front; readers work forward against a limit and report the two ways a
// varint can fail.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace wire::internal {

enum WireType : uint8_t {
  kWireVarint = 0,
  kWireFixed64 = 1,
  kWireBytes = 2,
  kWireStartGroup = 3,
  kWireEndGroup = 4,
  kWireFixed32 = 5,
};

// Bytes taken by the varint of v: (significant bits of v|1 + 6) / 7.
inline size_t VarintLen(uint64_t v) {
  return (static_cast<size_t>(64 - __builtin_clzll(v | 1)) + 6) / 7;
}

inline uint64_t ZigZag32(int32_t v) {
  return static_cast<uint32_t>((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
}
inline uint64_t ZigZag64(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
inline int32_t UnZigZag32(uint32_t v) {
  return static_cast<int32_t>((v >> 1) ^ (~(v & 1) + 1));
}
inline int64_t UnZigZag64(uint64_t v) {
  return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1));
}

// Back-to-front writer. Each write stores its bytes so that they end where
// the previous write began. The storage grows toward the front when full (the
// bytes written so far move to the new end), so positions are counted from
// the end: Written() before and after a body gives the body's length.
class BackWriter {
 public:
  // Writes into *storage, reusing its allocation; *storage is scratch until
  // the writer is done.
  explicit BackWriter(std::string* storage)
      : s_(storage), begin_(storage->data()), end_(begin_ + storage->size()), p_(end_) {}

  size_t Written() const { return static_cast<size_t>(end_ - p_); }
  std::string_view Result() const { return std::string_view(p_, Written()); }

  void Bytes(const void* data, size_t n) {
    char* q = Front(n);
    if (n != 0) std::memcpy(q, data, n);
  }
  void Varint(uint64_t v) { PutVarint(Front(VarintLen(v)), v); }
  void Fixed32(uint32_t v) { PutFixed(Front(4), v, 4); }
  void Fixed64(uint64_t v) { PutFixed(Front(8), v, 8); }

  // A tag and then a value, with one check for room.
  void TagVarint(const char* tag, uint8_t tag_len, uint64_t v) {
    char* q = Front(tag_len + VarintLen(v));
    PutShort(q, tag, tag_len);
    PutVarint(q + tag_len, v);
  }
  void TagFixed(const char* tag, uint8_t tag_len, uint64_t v, int width) {
    char* q = Front(tag_len + width);
    PutShort(q, tag, tag_len);
    PutFixed(q + tag_len, v, width);
  }

 private:
  // Room for n bytes in front of what is written; returns where they begin.
  char* Front(size_t n) {
    if (static_cast<size_t>(p_ - begin_) < n) Grow(n);
    p_ -= n;
    return p_;
  }
  static void PutShort(char* q, const char* data, uint8_t n) {
    for (uint8_t i = 0; i < n; ++i) q[i] = data[i];
  }
  static void PutVarint(char* q, uint64_t v) {
    while (v >= 0x80) {
      *q++ = static_cast<char>(v | 0x80);
      v >>= 7;
    }
    *q = static_cast<char>(v);
  }
  static void PutFixed(char* q, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) q[i] = static_cast<char>(v >> (8 * i));
  }
  [[gnu::noinline]] void Grow(size_t n) {
    const size_t written = Written();
    std::string bigger(std::max(2 * s_->size(), written + n + 256), '\0');
    char* new_end = bigger.data() + bigger.size();
    if (written != 0) std::memcpy(new_end - written, p_, written);
    s_->swap(bigger);
    begin_ = s_->data();
    end_ = begin_ + s_->size();
    p_ = end_ - written;
  }

  std::string* s_;
  char* begin_;
  char* end_;
  char* p_;
};

enum class VarintStatus : uint8_t { kOk, kEof, kOverflow };

// Reads one varint at *p, not reading at or past `limit`. An eleventh byte is
// an overflow (reported before looking for it); bits beyond bit 63 are dropped.
inline VarintStatus ReadVarint(const uint8_t** p, const uint8_t* limit, uint64_t* out) {
  const uint8_t* q = *p;
  if (q < limit && *q < 0x80) {
    *out = *q;
    *p = q + 1;
    return VarintStatus::kOk;
  }
  uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (shift >= 70) return VarintStatus::kOverflow;
    if (q >= limit) return VarintStatus::kEof;
    uint8_t b = *q++;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) break;
  }
  *out = v;
  *p = q;
  return VarintStatus::kOk;
}

inline uint32_t LoadFixed32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t LoadFixed64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadFixed32(p)) | static_cast<uint64_t>(LoadFixed32(p + 4)) << 32;
}

}  // namespace wire::internal
