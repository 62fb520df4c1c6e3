#include "wire/json_reader_scan.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace wire::json_scan {
namespace {

// Takes the library parser's error text of a (small) text.
struct ErrorOnly {
  std::string what;
  std::size_t at = 0;  // characters read when it failed
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(nlohmann::json::number_integer_t) { return true; }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(nlohmann::json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    at = position;
    what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (size_t end = what.find("] "); what.rfind("[json.exception.", 0) == 0 && end != what.npos) {
      what.erase(0, end + 2);
    }
    return false;
  }
};

// The parser's error text for `text`; *at tells where it failed, the size of
// the text or more when it failed at its end.
std::string LibraryError(const std::string& text, std::size_t* at) {
  ErrorOnly sax;
  if (nlohmann::json::sax_parse(text, &sax) || sax.what.empty()) {
    *at = text.size();
    return "syntax error";
  }
  *at = sax.at;
  return sax.what;
}

// The most text kept for an error text between two strings or numbers; past
// it the text starts over at the next value, so the error text then names the
// last part of what was read only.
constexpr size_t kTailCap = size_t{1} << 20;

constexpr char kArray = 'a';
constexpr char kObject = 'o';

class Scanner {
 public:
  Scanner(const JsonPieces& text, Events* events) : text_(text), ev_(events) {}

  // 1: the whole text read; 0: an event stopped it; -1: a syntax error.
  int Run() {
    if (!Bom()) return -1;
    enum State { kValue, kValueOrEnd, kKeyOrEnd, kKey, kColon, kNext } state = kValue;
    for (;;) {
      Blanks();
      int c = Peek();
      switch (state) {
        case kValueOrEnd:
          if (c == ']') {
            if (!Close()) return 0;
            state = kNext;
            break;
          }
          [[fallthrough]];
        case kValue: {
          int r = Value(c, /*key_position=*/false);
          if (r <= 0) return r;
          state = r == 2 ? kValueOrEnd : r == 3 ? kKeyOrEnd : kNext;
          break;
        }
        case kKeyOrEnd:
          if (c == '}') {
            if (!Close()) return 0;
            state = kNext;
            break;
          }
          [[fallthrough]];
        case kKey:
          if (c != '"') return -1;
          Reset(/*key_position=*/true);
          if (!String(&buffer_)) return -1;
          if (!ev_->key(buffer_)) return 0;
          state = kColon;
          break;
        case kColon:
          if (c != ':') return -1;
          ++pos_;
          state = kValue;
          break;
        case kNext:
          if (depth_ == 0) return c == -1 || c == 0 ? 1 : -1;
          if (c == ',') {
            ++pos_;
            state = stack_[depth_ - 1] == kArray ? kValue : kKey;
          } else if (c == (stack_[depth_ - 1] == kArray ? ']' : '}')) {
            if (!Close()) return 0;
          } else {
            return -1;
          }
          break;
      }
      if (state == kNext && depth_ == 0) {
        Blanks();
        int end = Peek();
        return end == -1 || end == 0 ? 1 : -1;
      }
    }
  }

  // The library's text for the error where the scan stopped. The parser
  // reads a whole token before it names an unexpected one, so while it fails
  // at the end of what it was given, it is given more.
  std::string SyntaxError() {
    for (;;) {
      std::string text = have_reset_ ? Skeleton() + '\n' : std::string();
      text += tail_;
      if (mark_ != nullptr) text.append(mark_, end_);
      size_t at = 0;
      std::string what = LibraryError(text, &at);
      if (at < text.size() || !Fetch()) return have_reset_ ? Reposition(what) : what;
    }
  }

 private:
  // 1: a scalar; 2: an array opened; 3: an object opened; 0 / -1 as Run.
  int Value(int c, bool key_position) {
    if (tail_.size() + static_cast<size_t>(pos_ - mark_) > kTailCap) Reset(key_position);
    switch (c) {
      case '{':
        ++pos_;
        Push(kObject);
        return ev_->start_object(static_cast<std::size_t>(-1)) ? 3 : 0;
      case '[':
        ++pos_;
        Push(kArray);
        return ev_->start_array(static_cast<std::size_t>(-1)) ? 2 : 0;
      case '"':
        Reset(key_position);
        if (!String(&buffer_)) return -1;
        return ev_->string(buffer_) ? 1 : 0;
      case 't':
        if (!Literal("true")) return -1;
        return ev_->boolean(true) ? 1 : 0;
      case 'f':
        if (!Literal("false")) return -1;
        return ev_->boolean(false) ? 1 : 0;
      case 'n':
        if (!Literal("null")) return -1;
        return ev_->null() ? 1 : 0;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          Reset(key_position);
          return Number();
        }
        return -1;
    }
  }

  // --- input ---

  bool More() { return pos_ < end_ || Fetch(); }
  int Peek() { return More() ? static_cast<unsigned char>(*pos_) : -1; }
  int Get() { return More() ? static_cast<unsigned char>(*pos_++) : -1; }

  bool Fetch() {
    if (done_) return false;
    if (mark_ != nullptr) tail_.append(mark_, end_);
    offset_ += static_cast<uint64_t>(end_ - begin_);
    std::string_view piece;
    while (text_(&piece)) {
      if (piece.empty()) continue;
      begin_ = pos_ = mark_ = piece.data();
      end_ = begin_ + piece.size();
      return true;
    }
    done_ = true;
    begin_ = pos_ = mark_ = end_;
    return false;
  }

  uint64_t Offset() const { return offset_ + static_cast<uint64_t>(pos_ - begin_); }

  bool Bom() {
    if (Peek() != 0xEF) return true;
    ++pos_;
    return Get() == 0xBB && Get() == 0xBF;
  }

  void Blanks() {
    while (More()) {
      char c = *pos_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '\n') {
        ++pos_;
        ++lines_;
        line_start_ = Offset();
      } else {
        return;
      }
    }
  }

  bool Literal(std::string_view word) {
    for (char w : word) {
      if (Get() != static_cast<unsigned char>(w)) return false;
    }
    return true;
  }

  // --- the state an error text needs ---

  // A text that leaves the parser where it was at the last token that
  // restarted its record of the text read: the containers open there.
  std::string Skeleton() const {
    std::string text;
    const std::vector<char>& open = saved_ ? saved_stack_ : stack_;
    for (size_t i = 0; i < reset_depth_; ++i) {
      if (open[i] == kArray) {
        text += '[';
      } else {
        text += (i + 1 < reset_depth_ || !reset_key_) ? "{\"\":" : "{";
      }
    }
    return text;
  }

  // A string or number starts at pos_: the parser's record of the text read
  // starts over there.
  void Reset(bool key_position) {
    have_reset_ = true;
    tail_.clear();
    mark_ = pos_;
    reset_lines_ = lines_;
    reset_column_ = Offset() - line_start_;
    reset_depth_ = depth_;
    reset_key_ = key_position;
    saved_ = false;
  }

  void Push(char kind) {
    if (depth_ < reset_depth_ && !saved_) {
      saved_stack_.assign(stack_.begin(), stack_.begin() + static_cast<long>(reset_depth_));
      saved_ = true;
    }
    if (depth_ == stack_.size()) stack_.push_back(kind);
    stack_[depth_++] = kind;
  }
  // The innermost container ends at pos_.
  bool Close() {
    ++pos_;
    bool array = stack_[--depth_] == kArray;
    return array ? ev_->end_array() : ev_->end_object();
  }

  // "parse error at line L, column C: ..." of the small text, told of the
  // whole text: that one began a line below, at the token of Reset.
  std::string Reposition(const std::string& what) const {
    static constexpr std::string_view kAt = "parse error at line ";
    if (what.rfind(kAt, 0) != 0) return what;
    uint64_t line = 0, column = 0;
    const char* p = what.data() + kAt.size();
    const char* end = what.data() + what.size();
    auto l = std::from_chars(p, end, line);
    static constexpr std::string_view kColumn = ", column ";
    if (l.ec != std::errc() || std::string_view(l.ptr, end - l.ptr).rfind(kColumn, 0) != 0) {
      return what;
    }
    auto c = std::from_chars(l.ptr + kColumn.size(), end, column);
    if (c.ec != std::errc() || line < 2) return what;
    // Column 0 follows a line end the parser took back: it stays 0.
    uint64_t real_column = line == 2 && column != 0 ? column + reset_column_ : column;
    return std::string(kAt) + std::to_string(reset_lines_ + line - 1) + std::string(kColumn) +
           std::to_string(real_column) + std::string(c.ptr, end);
  }

  // --- tokens ---

  // A string from its opening quote at pos_, unescaped into *out.
  bool String(std::string* out) {
    out->clear();
    ++pos_;
    for (;;) {
      if (!More()) return false;
      const char* run = pos_;
      while (pos_ < end_) {
        auto u = static_cast<unsigned char>(*pos_);
        if (u == '"' || u == '\\' || u < 0x20 || u >= 0x80) break;
        ++pos_;
      }
      out->append(run, pos_);
      if (pos_ == end_) continue;
      auto u = static_cast<unsigned char>(*pos_);
      if (u == '"') {
        ++pos_;
        return true;
      }
      if (u < 0x20) return false;
      if (u == '\\') {
        ++pos_;
        if (!Escape(out)) return false;
      } else if (!Utf8(out)) {
        return false;
      }
    }
  }

  bool Escape(std::string* out) {
    switch (Get()) {
      case '"': *out += '"'; return true;
      case '\\': *out += '\\'; return true;
      case '/': *out += '/'; return true;
      case 'b': *out += '\b'; return true;
      case 'f': *out += '\f'; return true;
      case 'n': *out += '\n'; return true;
      case 'r': *out += '\r'; return true;
      case 't': *out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    int cp = Hex4();
    if (cp < 0) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (Get() != '\\' || Get() != 'u') return false;
      int low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    AppendUtf8(cp, out);
    return true;
  }

  int Hex4() {
    int cp = 0;
    for (int i = 0; i < 4; ++i) {
      int c = Get();
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return -1;
      cp = cp * 16 + d;
    }
    return cp;
  }

  static void AppendUtf8(int cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // One well-formed UTF-8 sequence from its lead byte at pos_.
  bool Utf8(std::string* out) {
    int lead = Get();
    int lo = 0x80, hi = 0xBF, more;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    *out += static_cast<char>(lead);
    for (int i = 0; i < more; ++i) {
      int c = Get();
      if (c < lo || c > hi) return false;
      *out += static_cast<char>(c);
      lo = 0x80;
      hi = 0xBF;
    }
    return true;
  }

  void Digits() {
    for (;;) {
      const char* run = pos_;
      while (pos_ < end_ && *pos_ >= '0' && *pos_ <= '9') ++pos_;
      number_.append(run, pos_);
      if (pos_ < end_ || !Fetch()) return;
    }
  }
  bool Digit() {
    int c = Peek();
    if (c < '0' || c > '9') return false;
    number_ += static_cast<char>(c);
    ++pos_;
    return true;
  }

  // A number from its first character at pos_: 1 or 0 / -1 as Run.
  int Number() {
    number_.clear();
    bool negative = Peek() == '-';
    if (negative) {
      number_ += '-';
      ++pos_;
    }
    if (Peek() == '0') {
      number_ += '0';
      ++pos_;
    } else {
      if (!Digit()) return -1;
      Digits();
    }
    bool integer = true;
    if (Peek() == '.') {
      number_ += '.';
      ++pos_;
      if (!Digit()) return -1;
      Digits();
      integer = false;
    }
    if (int c = Peek(); c == 'e' || c == 'E') {
      number_ += static_cast<char>(c);
      ++pos_;
      if (int s = Peek(); s == '+' || s == '-') {
        number_ += static_cast<char>(s);
        ++pos_;
      }
      if (!Digit()) return -1;
      Digits();
      integer = false;
    }
    const char* b = number_.data();
    const char* e = b + number_.size();
    if (integer && negative) {
      int64_t v;
      auto r = std::from_chars(b, e, v);
      if (r.ec == std::errc() && r.ptr == e) return ev_->number_integer(v) ? 1 : 0;
    } else if (integer) {
      uint64_t v;
      auto r = std::from_chars(b, e, v);
      if (r.ec == std::errc() && r.ptr == e) return ev_->number_unsigned(v) ? 1 : 0;
    }
    double d = std::strtod(number_.c_str(), nullptr);
    if (!std::isfinite(d)) return -1;  // the parser reports the overflow
    return ev_->number_float(d, number_) ? 1 : 0;
  }

  const JsonPieces& text_;
  Events* ev_;

  const char* begin_ = nullptr;  // the current piece
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  uint64_t offset_ = 0;  // of begin_ in the whole text
  bool done_ = false;

  std::vector<char> stack_;  // kinds of the open containers, [0, depth_)
  size_t depth_ = 0;
  std::string buffer_;
  std::string number_;

  // What an error text needs: the text read since the last string or number
  // began (all of it before the first one), where that token was, and the
  // containers open there.
  std::string tail_;             // up to begin_
  const char* mark_ = nullptr;   // where the tail goes on in the current piece
  bool have_reset_ = false;
  uint64_t lines_ = 0;           // line ends read
  uint64_t line_start_ = 0;      // offset after the last line end
  uint64_t reset_lines_ = 0;
  uint64_t reset_column_ = 0;
  size_t reset_depth_ = 0;
  bool reset_key_ = false;
  bool saved_ = false;           // the containers of reset_depth_ were overwritten: a copy
  std::vector<char> saved_stack_;
};

}  // namespace

bool Scan(const JsonPieces& text, Events* events, std::string* syntax_error) {
  Scanner scanner(text, events);
  int r = scanner.Run();
  if (r < 0 && syntax_error != nullptr) *syntax_error = scanner.SyntaxError();
  return r > 0;
}

}  // namespace wire::json_scan
