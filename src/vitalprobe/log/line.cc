/*
 * Builds one log line as text. FormatLine passes each pair to AppendPair, which writes the key as
 * given and sends the value through AppendValue, where NeedsQuotes chooses between the bare and
 * the quoted form. The functions keep no state and touch no file; the caller supplies the moment
 * and writes the result.
 */
#include "vitalprobe/log/line.h"

#include <ctime>

#include <fmt/format.h>

#include "sys/utf8.h"

namespace vitalprobe::log {

namespace {

bool IsBare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '/' || c == '@' || c == '^' || c == '_' || c == '+';
}

// An empty value needs no quotes, so it leaves just "key=" in the line.
bool NeedsQuotes(std::string_view value) {
  for (char c : value) {
    if (!IsBare(c)) return true;
  }
  return false;
}

// Escapes of one ASCII byte inside quotes, or nullptr when it is written as is.
const char* AsciiEscape(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    default: return nullptr;
  }
}

// Quoted text stays valid UTF-8 whatever the value holds: control
// characters and bytes that are not UTF-8 become escapes.
void AppendQuoted(std::string& out, std::string_view value) {
  out += '"';
  while (!value.empty()) {
    auto c = static_cast<unsigned char>(value.front());
    if (c < 0x80) {
      if (const char* esc = AsciiEscape(c)) {
        out += esc;
      } else if (c < 0x20 || c == 0x7f) {
        out += fmt::format("\\x{:02x}", c);
      } else {
        out += static_cast<char>(c);
      }
      value.remove_prefix(1);
      continue;
    }
    // ASCII was handled above, so this byte starts a multi-byte character or is not valid UTF-8.
    sys::Utf8Rune rune = sys::DecodeUtf8(value);
    if (rune.size == 0) {
      // Only the one undecodable byte is consumed, so a valid character right after it is still
      // read: a lone 0xff becomes \xff.
      out += fmt::format("\\x{:02x}", c);
      value.remove_prefix(1);
    } else if (rune.code <= 0x9f) {  // C1 control characters
      out += fmt::format("\\u{:04x}", rune.code);
      value.remove_prefix(rune.size);
    } else {
      out += value.substr(0, rune.size);
      value.remove_prefix(rune.size);
    }
  }
  out += '"';
}

void AppendPair(std::string& out, std::string_view key, std::string_view value) {
  // The blank goes in front of every pair but the first, so the line has none at either end.
  if (!out.empty()) out += ' ';
  out += key;
  out += '=';
  AppendValue(out, value);
}

std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string FormatTime(std::chrono::system_clock::time_point when) {
  // Rounding down first keeps the result from depending on how to_time_t treats fractions:
  // 10:11:12.900 gives second 12.
  std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(when));
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return "";
  std::string text = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  long offset_min = tm.tm_gmtoff / 60;
  if (offset_min == 0) return text + "Z";
  char sign = offset_min < 0 ? '-' : '+';
  // The sign is taken off before dividing, so hours and minutes both come out non-negative: an
  // offset of -12600 seconds is -210 minutes, written "-03:30".
  if (offset_min < 0) offset_min = -offset_min;
  return text + fmt::format("{}{:02d}:{:02d}", sign, offset_min / 60, offset_min % 60);
}

void AppendValue(std::string& out, std::string_view value) {
  if (NeedsQuotes(value)) {
    AppendQuoted(out, value);
  } else {
    out += value;
  }
}

// A line end inside the message or a field value is escaped by AppendValue, so the '\n' added last
// is the only one those values can lead to.
std::string FormatLine(std::chrono::system_clock::time_point when, Level level,
                       std::string_view message, std::span<const Field> fields,
                       const Caller& caller) {
  std::string line;
  // A message may be a whole answer: one allocation for it and its escapes.
  line.reserve(message.size() + message.size() / 4 + 256);
  AppendPair(line, "time", FormatTime(when));
  AppendPair(line, "level", LevelWord(level));
  AppendPair(line, "msg", message);
  for (const Field& field : fields) AppendPair(line, field.key, field.value);
  if (!caller.file.empty()) {
    AppendPair(line, "func", fmt::format("{}:{}", BaseName(caller.file), caller.line));
  }
  line += '\n';
  return line;
}

}  // namespace vitalprobe::log
