/*
 * Reads test settings from environment variables afresh on each call, so a change takes effect
 * without a restart. IntKnob, Record and MaybeThrow all go through TextKnob, which makes unset and
 * empty the same case. A value they cannot use ends in Misconfigured, which does not return.
 * Quoted and QuotedList only build text and touch no setting.
 */
#include "knobs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace standin {
namespace {

// Aborts instead of throwing, so no catch block in the code under test can turn a bad setting into
// an ordinary failure.
[[noreturn]] void Misconfigured(const char* name, const std::string& value, const char* why) {
  std::fprintf(stderr, "platform stand-in: %s=\"%s\": %s\n", name, value.c_str(), why);
  std::abort();
}

}  // namespace

std::string TextKnob(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int64_t IntKnob(const char* name, int64_t fallback, int64_t min, int64_t max) {
  const std::string value = TextKnob(name);
  // The fallback is returned as it is, without a check against min and max.
  if (value.empty()) return fallback;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // reject a good value.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(value.c_str(), &end, 10);
  // For "12x" the parse stops at the x, so *end is not the terminator and the value is refused.
  if (end == value.c_str() || *end != '\0' || errno == ERANGE)
    Misconfigured(name, value, "not an integer");
  if (parsed < min || parsed > max) Misconfigured(name, value, "out of range");
  return parsed;
}

void Record(std::string_view line) {
  const std::string path = TextKnob("ZEL_STANDIN_RECORD");
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) Misconfigured("ZEL_STANDIN_RECORD", path, "cannot open the record file");
  std::string out(line);
  out += '\n';
  // One write per line, so concurrent writers never interleave within a line.
  const ssize_t written = ::write(fd, out.data(), out.size());
  ::close(fd);
  if (written != static_cast<ssize_t>(out.size()))
    Misconfigured("ZEL_STANDIN_RECORD", path, "cannot write the record file");
}

void MaybeThrow() {
  const std::string kind = TextKnob("ZEL_STANDIN_THROW");
  if (kind.empty()) return;
  if (kind == "std") throw std::runtime_error(TextKnob("ZEL_STANDIN_THROW_MESSAGE"));
  // An int does not derive from std::exception, so it gets past handlers for that type.
  if (kind == "other") throw 42;
  Misconfigured("ZEL_STANDIN_THROW", kind, "expected \"std\" or \"other\"");
}

std::string Quoted(std::string_view text, std::string_view byte_escape) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a byte such as 0xe9 is negative; unsigned, it gives the indexes 14 and
    // 9, hence "e9".
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte > 0x7e) {
      out += byte_escape;
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string QuotedList(const std::vector<std::string>& metrics) {
  std::string out = "[";
  for (size_t i = 0; i < metrics.size(); ++i) {
    if (i) out += ',';
    out += Quoted(metrics[i]);
  }
  out += ']';
  return out;
}

}  // namespace standin
