#include "vitalprobe/log/line.h"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "sys/utf8.h"

namespace vitalprobe::log {

namespace {

bool IsBare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '/' || c == '@' || c == '^' || c == '_' || c == '+';
}

bool NeedsQuotes(std::span<const std::string_view> parts) {
  for (std::string_view part : parts) {
    for (char c : part) {
      if (!IsBare(c)) return true;
    }
  }
  return false;
}

// Reads a text given in parts as one: a rune that spans parts is seen whole.
class PartsReader {
 public:
  explicit PartsReader(std::span<const std::string_view> parts) : parts_(parts) { Settle(); }

  bool empty() const { return rest_.empty(); }
  unsigned char front() const { return static_cast<unsigned char>(rest_.front()); }
  // The next bytes, up to four (a rune's longest), contiguous in `buf` when
  // they span parts.
  std::string_view Window(char (&buf)[4]) const {
    if (rest_.size() >= sizeof buf || next_ == parts_.size()) return rest_;
    std::size_t n = rest_.copy(buf, sizeof buf);
    for (std::size_t i = next_; i < parts_.size() && n < sizeof buf; ++i) {
      n += parts_[i].copy(buf + n, sizeof buf - n);
    }
    return std::string_view(buf, n);
  }
  void Skip(std::size_t n) {
    while (n > 0) {
      std::size_t step = std::min(n, rest_.size());
      rest_.remove_prefix(step);
      n -= step;
      Settle();
    }
  }

 private:
  // Moves past parts that are used up.
  void Settle() {
    while (rest_.empty() && next_ < parts_.size()) rest_ = parts_[next_++];
  }

  std::span<const std::string_view> parts_;
  std::size_t next_ = 0;
  std::string_view rest_;
};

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
void PutQuoted(LineOut& out, std::span<const std::string_view> parts) {
  out.Put('"');
  for (PartsReader value(parts); !value.empty();) {
    auto c = value.front();
    if (c < 0x80) {
      if (const char* esc = AsciiEscape(c)) {
        out.Put(esc);
      } else if (c < 0x20 || c == 0x7f) {
        PutCode(out, 'x', c, 2);
      } else {
        out.Put(static_cast<char>(c));
      }
      value.Skip(1);
      continue;
    }
    char buf[4];
    std::string_view window = value.Window(buf);
    sys::Utf8Rune rune = sys::DecodeUtf8(window);
    if (rune.size == 0) {
      PutCode(out, 'x', c, 2);
      value.Skip(1);
    } else if (rune.code <= 0x9f) {  // C1 control characters
      PutCode(out, 'u', rune.code, 4);
      value.Skip(rune.size);
    } else {
      out.Put(window.substr(0, rune.size));
      value.Skip(rune.size);
    }
  }
  out.Put('"');
}

// The quoting decision sees the whole value, all of its parts.
void PutValue(LineOut& out, std::span<const std::string_view> parts) {
  if (NeedsQuotes(parts)) {
    PutQuoted(out, parts);
  } else {
    for (std::string_view part : parts) out.Put(part);
  }
}

void PutValue(LineOut& out, std::string_view value) { PutValue(out, std::span(&value, 1)); }

void PutPair(LineOut& out, bool first, std::string_view key, std::span<const std::string_view> value) {
  if (!first) out.Put(' ');
  out.Put(key);
  out.Put('=');
  PutValue(out, value);
}

void PutPair(LineOut& out, bool first, std::string_view key, std::string_view value) {
  PutPair(out, first, key, std::span(&value, 1));
}

std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void PutLine(LineOut& out, std::chrono::system_clock::time_point when, Level level,
             const Message& message, std::span<const Field> fields, const Caller& caller) {
  PutPair(out, /*first=*/true, "time", FormatTime(when));
  PutPair(out, false, "level", LevelWord(level));
  PutPair(out, false, "msg", message.parts());
  for (const Field& field : fields) PutPair(out, false, field.key, field.value);
  if (!caller.file.empty()) {
    PutPair(out, false, "func", fmt::format("{}:{}", BaseName(caller.file), caller.line));
  }
  out.Put('\n');
  out.Finish();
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
  LineOut to(&out);
  PutValue(to, value);
}

std::string FormatLine(std::chrono::system_clock::time_point when, Level level,
                       const Message& message, std::span<const Field> fields,
                       const Caller& caller) {
  std::string line;
  LineOut to(&line);
  PutLine(to, when, level, message, fields, caller);
  return line;
}

void WriteLine(const LineSink& out, std::chrono::system_clock::time_point when, Level level,
               const Message& message, std::span<const Field> fields, const Caller& caller) {
  LineOut to(out);
  PutLine(to, when, level, message, fields, caller);
}

void WriteLine(std::FILE* out, std::chrono::system_clock::time_point when, Level level,
               const Message& message, std::span<const Field> fields, const Caller& caller) {
  WriteLine([out](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), out); },
            when, level, message, fields, caller);
  std::fflush(out);
}

}  // namespace vitalprobe::log
