// What the fuzz targets share: reporting a broken property, choosing a record
// type from a byte, and checking texts for UTF-8.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace fuzz {

namespace pb = google::protobuf;

// A broken property: says what, shows the bytes involved, and aborts so that
// libFuzzer keeps the input.
[[noreturn]] inline void Fail(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

// The top-level record types of the generated files, sorted by full name,
// so that a byte names the same type from run to run.
inline std::vector<const pb::Descriptor*> TopLevelTypes(const std::vector<std::string>& files) {
  std::vector<const pb::Descriptor*> types;
  for (const std::string& name : files) {
    const pb::FileDescriptor* f = pb::DescriptorPool::generated_pool()->FindFileByName(name);
    if (f == nullptr) Fail("schema file not linked", name);
    for (int i = 0; i < f->message_type_count(); ++i) types.push_back(f->message_type(i));
  }
  std::sort(types.begin(), types.end(), [](const pb::Descriptor* a, const pb::Descriptor* b) {
    return a->full_name() < b->full_name();
  });
  return types;
}

// The agent API's record types.
inline const std::vector<const pb::Descriptor*>& AgentTypes() {
  static const std::vector<const pb::Descriptor*> types = TopLevelTypes(
      {"types.proto", "gpu.proto", "gpu_watch.proto", "events.proto", "topo.proto", "debug.proto"});
  return types;
}

inline std::unique_ptr<pb::Message> NewRecord(const pb::Descriptor* type) {
  return std::unique_ptr<pb::Message>(
      pb::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

// The length of the UTF-8 sequence at text[i], or 0 when none starts there
// (a stray or missing continuation byte, an overlong form, a surrogate, or a
// code point above U+10FFFF).
inline size_t Utf8SequenceAt(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2, cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3, cp = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  if (text.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (byte(i + k) & 0x3f);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff))) return 0;
  if (cp >= 0xd800 && cp <= 0xdfff) return 0;
  return n;
}

inline bool ValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = Utf8SequenceAt(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The text with each byte that is not part of valid UTF-8 replaced by U+FFFD,
// as the writers show peer texts.
inline std::string ReplaceBadBytes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t n = Utf8SequenceAt(text, i);
    if (n == 0) {
      out += "\xef\xbf\xbd";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace fuzz
