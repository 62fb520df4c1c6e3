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

bool NeedsQuotes(std::string_view value) {
  for (char c : value) {
    if (!IsBare(c)) return true;
  }
  return false;
}

// Where a line goes as it is made: into a text, or in pieces to a sink, so
// that a line of any length is never held whole.
class LineOut {
 public:
  explicit LineOut(std::string* text) : text_(text) {}
  explicit LineOut(const LineSink& sink) : text_(&piece_), sink_(&sink) {}

  void Put(std::string_view part) {
    *text_ += part;
    Spill();
  }
  void Put(char c) {
    *text_ += c;
    Spill();
  }
  // Hands on what is held.
  void Finish() {
    if (sink_ != nullptr && !piece_.empty()) (*sink_)(piece_);
    piece_.clear();
  }

 private:
  static constexpr size_t kPiece = size_t{64} << 10;
  void Spill() {
    if (sink_ != nullptr && piece_.size() >= kPiece) Finish();
  }

  std::string* text_;
  const LineSink* sink_ = nullptr;
  std::string piece_;
};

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

// "\\x" or "\\u" and the code in `digits` lower-case hexadecimal digits.
void PutCode(LineOut& out, char kind, unsigned code, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  char text[6] = {'\\', kind};
  for (int i = 0; i < digits; ++i) text[2 + i] = kHex[(code >> (4 * (digits - 1 - i))) & 0xF];
  out.Put(std::string_view(text, 2 + static_cast<size_t>(digits)));
}

// Quoted text stays valid UTF-8 whatever the value holds: control
// characters and bytes that are not UTF-8 become escapes.
void PutQuoted(LineOut& out, std::string_view value) {
  out.Put('"');
  while (!value.empty()) {
    auto c = static_cast<unsigned char>(value.front());
    if (c < 0x80) {
      if (const char* esc = AsciiEscape(c)) {
        out.Put(esc);
      } else if (c < 0x20 || c == 0x7f) {
        PutCode(out, 'x', c, 2);
      } else {
        out.Put(static_cast<char>(c));
      }
      value.remove_prefix(1);
      continue;
    }
    sys::Utf8Rune rune = sys::DecodeUtf8(value);
    if (rune.size == 0) {
      PutCode(out, 'x', c, 2);
      value.remove_prefix(1);
    } else if (rune.code <= 0x9f) {  // C1 control characters
      PutCode(out, 'u', rune.code, 4);
      value.remove_prefix(rune.size);
    } else {
      out.Put(value.substr(0, rune.size));
      value.remove_prefix(rune.size);
    }
  }
  out.Put('"');
}

void PutValue(LineOut& out, std::string_view value) {
  if (NeedsQuotes(value)) {
    PutQuoted(out, value);
  } else {
    out.Put(value);
  }
}

void PutPair(LineOut& out, bool first, std::string_view key, std::string_view value) {
  if (!first) out.Put(' ');
  out.Put(key);
  out.Put('=');
  PutValue(out, value);
}

std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void PutLine(LineOut& out, std::chrono::system_clock::time_point when, Level level,
             std::string_view message, std::span<const Field> fields, const Caller& caller) {
  PutPair(out, /*first=*/true, "time", FormatTime(when));
  PutPair(out, false, "level", LevelWord(level));
  PutPair(out, false, "msg", message);
  for (const Field& field : fields) PutPair(out, false, field.key, field.value);
  if (!caller.file.empty()) {
    PutPair(out, false, "func", fmt::format("{}:{}", BaseName(caller.file), caller.line));
  }
  out.Put('\n');
  out.Finish();
}

}  // namespace

std::string FormatTime(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(when));
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return "";
  std::string text = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  long offset_min = tm.tm_gmtoff / 60;
  if (offset_min == 0) return text + "Z";
  char sign = offset_min < 0 ? '-' : '+';
  if (offset_min < 0) offset_min = -offset_min;
  return text + fmt::format("{}{:02d}:{:02d}", sign, offset_min / 60, offset_min % 60);
}

void AppendValue(std::string& out, std::string_view value) {
  LineOut to(&out);
  PutValue(to, value);
}

std::string FormatLine(std::chrono::system_clock::time_point when, Level level,
                       std::string_view message, std::span<const Field> fields,
                       const Caller& caller) {
  std::string line;
  LineOut to(&line);
  PutLine(to, when, level, message, fields, caller);
  return line;
}

void WriteLine(const LineSink& out, std::chrono::system_clock::time_point when, Level level,
               std::string_view message, std::span<const Field> fields, const Caller& caller) {
  LineOut to(out);
  PutLine(to, when, level, message, fields, caller);
}

void WriteLine(std::FILE* out, std::chrono::system_clock::time_point when, Level level,
               std::string_view message, std::span<const Field> fields, const Caller& caller) {
  WriteLine([out](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), out); },
            when, level, message, fields, caller);
  std::fflush(out);
}

}  // namespace vitalprobe::log
