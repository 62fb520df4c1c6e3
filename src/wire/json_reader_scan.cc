#include "wire/json_reader_scan.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "sys/replace.h"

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

// The most text kept for an error text since the last string or number
// began. Past it the text kept starts over at the next character boundary,
// and the error text quotes the last part of what was read only.
constexpr size_t kTailCap = size_t{1} << 20;

constexpr char kArray = 'a';
constexpr char kObject = 'o';

// The library's form of a quoted text: control characters as <U+XXXX>.
std::string Quoted(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x1F) {
      char code[9];
      std::snprintf(code, sizeof code, "<U+%.4X>", static_cast<unsigned char>(c));
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

class Scanner {
 public:
  Scanner(const JsonPieces& text, Events* events) : text_(text), ev_(events) {}

  // 1: the whole text read; 0: an event stopped it; -1: a syntax error.
  int Run() {
    if (!Bom()) return -1;
    for (;;) {
      Bound("", /*blank=*/true);
      Blanks();
      int c = Peek();
      switch (state_) {
        case kValueOrEnd:
          if (c == ']') {
            if (!Close()) return 0;
            state_ = kNext;
            break;
          }
          [[fallthrough]];
        case kValue: {
          int r = Value(c);
          if (r <= 0) return r;
          state_ = r == 2 ? kValueOrEnd : r == 3 ? kKeyOrEnd : kNext;
          break;
        }
        case kKeyOrEnd:
          if (c == '}') {
            if (!Close()) return 0;
            state_ = kNext;
            break;
          }
          [[fallthrough]];
        case kKey: {
          if (c != '"') return Unexpected(c);
          Reset();
          if (int r = StringToken(ev_->StringUsage(/*key=*/true), kColon); r <= 0) return r;
          if (!ev_->key(buffer_)) return 0;
          state_ = kColon;
          break;
        }
        case kColon:
          if (c != ':') return Unexpected(c);
          ++pos_;
          state_ = kValue;
          break;
        case kNext:
          if (depth_ == 0) return c == -1 ? 1 : Unexpected(c);
          if (c == ',') {
            ++pos_;
            state_ = stack_[depth_ - 1] == kArray ? kValue : kKey;
          } else if (c == (stack_[depth_ - 1] == kArray ? ']' : '}')) {
            if (!Close()) return 0;
          } else {
            return Unexpected(c);
          }
          break;
      }
    }
  }

  // The library's text for the error where the scan stopped. The parser
  // reads a whole token before it names an unexpected one, so while it fails
  // at the end of what it was given, it is given more.
  std::string SyntaxError() {
    if (!own_error_.empty()) return own_error_;
    Skeleton skeleton;
    if (have_reset_) skeleton = MakeSkeleton();
    std::string head = skeleton.text;
    if (have_reset_ && origin_.blank) head += '\n';
    std::string what;
    size_t look = 64;
    for (;;) {
      std::string text = head + tail_;
      const char* upto = pos_ + std::min<size_t>(look, static_cast<size_t>(end_ - pos_));
      if (mark_ != nullptr) text.append(mark_, upto);
      // The library would end the text at the NUL: it reads another control
      // character there, named back below.
      if (nul_) {
        if (size_t at = text.find('\0', head.size()); at != text.npos) text[at] = '\x01';
      }
      size_t at = 0;
      what = LibraryError(text, &at);
      if (at < text.size()) break;
      if (upto < end_) {
        look *= 2;
      } else if (!Fetch()) {
        break;
      }
    }
    if (nul_) what = sys::ReplaceAll(what, "<U+0001>", "<U+0000>");
    if (capped_) {
      // The quote begins with the skeleton's text: it goes on with the text
      // kept, the end of what the library would have quoted.
      std::string made = "; last read: '" +
                         Quoted(head.substr(std::min(skeleton.token, head.size())));
      constexpr size_t kLead = std::string_view("; last read: '").size();
      if (size_t at = what.find(made); at != what.npos) what.erase(at + kLead, made.size() - kLead);
    }
    return have_reset_ ? Reposition(what, skeleton.text.size()) : what;
  }

 private:
  enum State { kValue, kValueOrEnd, kKeyOrEnd, kKey, kColon, kNext };

  // 1: a scalar; 2: an array opened; 3: an object opened; 0 / -1 as Run.
  int Value(int c) {
    switch (c) {
      case '{':
        ++pos_;
        if (!Push(kObject)) return -1;
        return ev_->start_object(static_cast<std::size_t>(-1)) ? 3 : 0;
      case '[':
        ++pos_;
        if (!Push(kArray)) return -1;
        return ev_->start_array(static_cast<std::size_t>(-1)) ? 2 : 0;
      case '"': {
        Reset();
        if (int r = StringToken(ev_->StringUsage(/*key=*/false), kNext); r <= 0) return r;
        return ev_->string(buffer_) ? 1 : 0;
      }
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
          Reset();
          bool wanted = ev_->Wanted(/*key=*/false);
          number_room_ = wanted ? ev_->NumberRoom() : kNone;
          return Number(wanted);
        }
        return Unexpected(c);
    }
  }

  // A token that the state does not take starts at pos_. The library reads
  // it whole before it names it: a string or number is read here, so that
  // the library is given no more of it than the text kept.
  int Unexpected(int c) {
    if (c == 0) nul_ = true;
    if (c == '"') {
      Reset();
      String(nullptr, 0, Use::kCheck);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      Reset();
      bool integer, negative;
      LexNumber(/*keep=*/false, &integer, &negative);
    }
    return -1;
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
    for (;;) {
      if (pos_ == end_ && !Fetch()) return;
      char c = *pos_;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
      Bound("", /*blank=*/true);
      ++pos_;
      if (c == '\n') {
        ++lines_;
        line_start_ = Offset();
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

  // Bytes of text kept for an error text.
  size_t Kept() const { return tail_.size() + static_cast<size_t>(pos_ - mark_); }
  // How far a run of plain characters may go before Bound has work.
  const char* RunEnd() const {
    size_t room = bound_ + 1 - std::min(Kept(), bound_);
    return pos_ + std::min(room, static_cast<size_t>(end_ - pos_));
  }

  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Where the text kept starts, and the state of the scanner there.
  struct Origin {
    uint64_t lines = 0;   // line ends before it
    uint64_t column = 0;  // bytes before it on its line
    size_t depth = 0;     // containers open there
    size_t low = 0;       // the least depth since
    State state = kValue;
    const char* inside = "";  // the part of a token read, as a token of its own
    bool blank = true;    // between two tokens
    bool saved = false;   // the containers open there, copied before they were overwritten
    std::vector<char> stack;
  };

  // A text that leaves the parser where the scanner was at the last reset:
  // the containers open there that the text kept reaches, and the innermost
  // one in its state. `token`: where the parser's last string or number in
  // it begins (0 when there is none).
  struct Skeleton {
    std::string text;
    size_t token = 0;
  };
  Skeleton MakeSkeleton() const {
    Skeleton s;
    const Origin& o = origin_;
    const std::vector<char>& open = o.saved ? o.stack : stack_;
    size_t from = o.low > 0 ? o.low - 1 : 0;
    for (size_t i = from; i + 1 < o.depth; ++i) {
      if (open[i] == kArray) {
        s.text += '[';
      } else {
        s.token = s.text.size() + 1;
        s.text += "{\"\":";
      }
    }
    size_t token;
    std::string inner = Inner(o, open, &token);
    if (*o.inside != '\0') {
      token = inner.size();
      inner += o.inside;
    }
    if (token != std::string::npos) s.token = s.text.size() + token;
    s.text += inner;
    return s;
  }

  // The innermost container open at `o`, in its state, as text; *token as
  // in Skeleton, npos when it holds no string or number.
  static std::string Inner(const Origin& o, const std::vector<char>& open, size_t* token) {
    const State state = o.state;
    *token = std::string::npos;
    if (o.depth == 0) {
      if (state != kNext) return "";
      *token = 0;
      return "0";
    }
    if (open[o.depth - 1] == kArray) {
      switch (state) {
        case kValue: return *token = 1, "[0,";
        case kNext: return *token = 1, "[0";
        default: return "[";
      }
    }
    switch (state) {
      case kKeyOrEnd: return "{";
      case kKey: return *token = 4, "{\"\":0,";
      case kColon: return *token = 1, "{\"\"";
      case kNext: return *token = 4, "{\"\":0";
      default: return *token = 1, "{\"\":";
    }
  }

  // Where the text kept starts: pos_ now, where the scanner is in state_
  // with `inside` of a token read (empty between tokens).
  void Here(const char* inside, bool blank, Origin* o) const {
    o->lines = lines_;
    o->column = Offset() - line_start_;
    o->depth = o->low = depth_;
    o->state = state_;
    o->inside = inside;
    o->blank = blank;
    o->saved = false;
  }

  // A string or number starts at pos_: the parser's record of the text read
  // starts over there.
  void Reset() {
    have_reset_ = true;
    capped_ = false;
    Here("", /*blank=*/true, &origin_);
    tail_.clear();
    mark_ = pos_;
    next_at_ = kNone;
    bound_ = kTailCap / 2;
  }

  // At a character boundary: past kTailCap bytes kept, the text kept starts
  // over where a mark was set half as far, and the error text quotes what is
  // kept from there on. The mark is set at the first boundary past half the
  // cap.
  void Bound(const char* inside, bool blank) {
    if (Kept() > bound_) [[unlikely]] Rebound(inside, blank);
  }
  void Rebound(const char* inside, bool blank) {
    size_t kept = Kept();
    if (kept > kTailCap) {
      size_t drop = next_at_;
      if (drop == kNone) {
        drop = kept;
        Here(inside, blank, &next_);
      }
      std::swap(origin_, next_);
      if (drop <= tail_.size()) {
        tail_.erase(0, drop);
      } else {
        mark_ += drop - tail_.size();
        tail_.clear();
      }
      have_reset_ = capped_ = true;
      next_at_ = kNone;
      kept = Kept();
    }
    if (next_at_ == kNone && kept > kTailCap / 2) {
      Here(inside, blank, &next_);
      next_.stack.assign(stack_.begin(), stack_.begin() + static_cast<long>(depth_));
      next_.saved = true;
      next_at_ = kept;
    }
    bound_ = next_at_ == kNone ? kTailCap / 2 : kTailCap;
  }

  bool Push(char kind) {
    if (depth_ == kMaxDepth) {
      own_error_ = "parse error at line " + std::to_string(lines_ + 1) + ", column " +
                   std::to_string(Offset() - line_start_) + ": nesting deeper than " +
                   std::to_string(kMaxDepth) + " levels";
      return false;
    }
    if (depth_ < origin_.depth && !origin_.saved) {
      origin_.stack.assign(stack_.begin(), stack_.begin() + static_cast<long>(origin_.depth));
      origin_.saved = true;
    }
    if (depth_ == stack_.size()) stack_.push_back(kind);
    stack_[depth_++] = kind;
    return true;
  }
  // The innermost container ends at pos_.
  bool Close() {
    ++pos_;
    bool array = stack_[--depth_] == kArray;
    origin_.low = std::min(origin_.low, depth_);
    next_.low = std::min(next_.low, depth_);
    return array ? ev_->end_array() : ev_->end_object();
  }

  // "parse error at line L, column C: ..." of the small text, told of the
  // whole text: the text kept began after the skeleton, `skeleton` bytes on
  // its first line, or on a line of its own.
  std::string Reposition(const std::string& what, size_t skeleton) const {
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
    const Origin& o = origin_;
    const uint64_t first = o.blank ? 2 : 1;
    if (c.ec != std::errc() || line < first) return what;
    // Column 0 follows a line end the parser took back: it stays 0.
    uint64_t real_column = column;
    if (line == first && column != 0) {
      real_column = column + o.column - (o.blank ? 0 : std::min<uint64_t>(skeleton, column));
    }
    return std::string(kAt) + std::to_string(o.lines + 1 + line - first) +
           std::string(kColumn) + std::to_string(real_column) + std::string(c.ptr, end);
  }

  // --- tokens ---

  // A string token read as `use` says, into buffer_ (empty unless kept). A
  // skipped string with bytes or escapes that the library would refuse is
  // never shown to it: the text kept starts over after it, in state
  // `after`, as a quote that was capped, so that an error further on has the
  // library's text with the quote starting after that string. 1, or 0 / -1
  // as Run.
  int StringToken(Use use, State after) {
    size_t room = use == Use::kKeep && after == kColon ? ev_->KeyRoom() : kNone;
    std::string* out = use == Use::kKeep ? &buffer_ : use == Use::kCheck ? &part_ : nullptr;
    lenient_ = false;
    int r = String(out, room, use);
    if (use != Use::kKeep) buffer_.clear();
    if (r > 0 && lenient_) {
      state_ = after;
      Reset();
      capped_ = true;
    }
    return r;
  }

  // The most unescaped text of a checked string held before it goes to
  // string_part.
  static constexpr size_t kPartBytes = size_t{64} << 10;

  // Gives the parts of a checked string held in *out; false when the
  // consumer stops the scan.
  bool FlushPart(std::string* out) {
    if (out->empty()) return true;
    bool go_on = ev_->string_part(*out);
    out->clear();
    return go_on;
  }

  // A string from its opening quote at pos_, unescaped into *out (only
  // checked when out is null). kKeep: past `room` bytes out keeps one more
  // and no others. kCheck: out's text goes to string_part in parts. kSkip:
  // out is null, and bytes and escapes are not checked for an encoding
  // (lenient_ tells that one was let through). 1 when read, 0 when
  // string_part stopped the scan, -1 when it is no string.
  int String(std::string* out, size_t room, Use use) {
    const bool parts = use == Use::kCheck && out != nullptr;
    const bool lax = use == Use::kSkip;
    if (out != nullptr) out->clear();
    ++pos_;
    for (;;) {
      if (parts) {
        if (out->size() >= kPartBytes && !FlushPart(out)) return 0;
      } else if (out != nullptr && out->size() > room) {
        out->resize(room + 1);
        out = nullptr;
      }
      // Between two characters: the text kept may start over here.
      Bound("\"", /*blank=*/false);
      if (!More()) return -1;
      const char* run = pos_;
      const char* stop = RunEnd();
      while (pos_ < stop) {
        auto u = static_cast<unsigned char>(*pos_);
        if (u == '"' || u == '\\' || u < 0x20 || u >= 0x80) break;
        ++pos_;
      }
      if (out != nullptr) out->append(run, pos_);
      if (pos_ == stop) continue;
      auto u = static_cast<unsigned char>(*pos_);
      if (u == '"') {
        ++pos_;
        if (parts) return FlushPart(out) ? 1 : 0;
        if (out != nullptr && out->size() > room) out->resize(room + 1);
        return 1;
      }
      if (u < 0x20) return -1;
      if (u == '\\') {
        ++pos_;
        if (!Escape(out, lax)) return -1;
      } else if (lax) {
        ++pos_;  // any byte: out is null
        lenient_ = true;
      } else if (!Utf8(out)) {
        return -1;
      }
    }
  }

  // An escape after its backslash; `lax` lets a surrogate stand alone (out
  // is null then).
  bool Escape(std::string* out, bool lax) {
    char plain;
    switch (Get()) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': plain = 0; break;
      default: return false;
    }
    if (plain != 0) {
      if (out != nullptr) *out += plain;
      return true;
    }
    int cp = Hex4();
    if (cp < 0) return false;
    if (lax && cp >= 0xD800 && cp <= 0xDFFF) {
      lenient_ = true;
      return true;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (Get() != '\\' || Get() != 'u') return false;
      int low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    if (out != nullptr) AppendUtf8(cp, out);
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
    if (out != nullptr) *out += static_cast<char>(lead);
    for (int i = 0; i < more; ++i) {
      int c = Get();
      if (c < lo || c > hi) return false;
      if (out != nullptr) *out += static_cast<char>(c);
      lo = 0x80;
      hi = 0xBF;
    }
    return true;
  }

  // The digits that follow one read, in the part of a number that `inside`
  // (a number in that part) stands for.
  void Digits(bool keep, const char* inside) {
    for (;;) {
      Bound(inside, /*blank=*/false);
      const char* run = pos_;
      const char* stop = RunEnd();
      const char* p = pos_;
      while (p < stop && *p >= '0' && *p <= '9') ++p;
      pos_ = p;
      if (keep) KeepDigits(std::string_view(run, static_cast<size_t>(pos_ - run)));
      if (pos_ < end_ && pos_ < stop) return;
      if (pos_ == end_ && !Fetch()) return;
    }
  }
  bool Digit(bool keep) {
    int c = Peek();
    if (c < '0' || c > '9') return false;
    if (keep) KeepDigits(std::string_view(&*pos_, 1));
    ++pos_;
    return true;
  }
  void Keep(bool keep, char c) {
    if (keep) KeepDigits(std::string_view(&c, 1));
    ++pos_;
  }
  // Keeps the number's text up to its room, and one character more.
  void KeepDigits(std::string_view part) {
    if (number_.size() > number_room_) return;
    size_t left = number_room_ - number_.size();
    number_.append(left < part.size() ? part.substr(0, left + 1) : part);
  }

  // Reads a number from its first character at pos_, into number_ when
  // `keep`; false when it is not one.
  bool LexNumber(bool keep, bool* integer, bool* negative) {
    number_.clear();
    *negative = Peek() == '-';
    if (*negative) Keep(keep, '-');
    if (Peek() == '0') {
      Keep(keep, '0');
    } else {
      if (!Digit(keep)) return false;
      Digits(keep, "1");
    }
    *integer = true;
    if (Peek() == '.') {
      Keep(keep, '.');
      if (!Digit(keep)) return false;
      Digits(keep, "1.0");
      *integer = false;
    }
    if (int c = Peek(); c == 'e' || c == 'E') {
      Keep(keep, static_cast<char>(c));
      if (int s = Peek(); s == '+' || s == '-') Keep(keep, static_cast<char>(s));
      if (!Digit(keep)) return false;
      Digits(keep, "1e-0");
      *integer = false;
    }
    return true;
  }

  // A number from its first character at pos_: 1 or 0 / -1 as Run. One not
  // `wanted` is only checked, and given as 0.
  int Number(bool wanted) {
    bool integer, negative;
    if (!LexNumber(wanted, &integer, &negative)) return -1;
    if (!wanted) return ev_->number_unsigned(0) ? 1 : 0;
    if (number_.size() > number_room_) {
      number_.resize(number_room_);
      number_ += "...";
      if (integer) {
        own_error_ = "number overflow parsing '" + number_ + "'";
        return -1;
      }
      return ev_->number_float(std::numeric_limits<double>::quiet_NaN(), number_) ? 1 : 0;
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
    if (!std::isfinite(d)) {
      own_error_ = "number overflow parsing '" + number_ + "'";  // the library's text
      return -1;
    }
    return ev_->number_float(d, number_) ? 1 : 0;
  }

  const JsonPieces& text_;
  Events* ev_;

  const char* begin_ = nullptr;  // the current piece
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  uint64_t offset_ = 0;  // of begin_ in the whole text
  bool done_ = false;

  State state_ = kValue;     // what the next token may be
  std::vector<char> stack_;  // kinds of the open containers, [0, depth_)
  size_t depth_ = 0;
  std::string buffer_;
  std::string part_;      // of a checked string, not yet given
  bool lenient_ = false;  // the skipped string read last held what the library refuses
  std::string number_;
  size_t number_room_ = kNone;  // of the number being read

  // What an error text needs: the text kept, read since the last string or
  // number began (all of it before the first one) or since it was capped;
  // where it starts, and the containers open there.
  std::string tail_;             // up to begin_
  const char* mark_ = nullptr;   // where the tail goes on in the current piece
  bool have_reset_ = false;
  bool capped_ = false;          // the text kept starts after the parser's last reset
  uint64_t lines_ = 0;           // line ends read
  uint64_t line_start_ = 0;      // offset after the last line end
  Origin origin_;                // where the text kept starts
  Origin next_;                  // where it will start when capped
  size_t next_at_ = kNone;       // Kept() at next_
  size_t bound_ = kTailCap / 2;  // past it Bound has work
  bool nul_ = false;             // the scan stopped at a NUL outside a string
  std::string own_error_;        // an error that is the scanner's own
};

}  // namespace

bool Scan(const JsonPieces& text, Events* events, std::string* syntax_error) {
  Scanner scanner(text, events);
  int r = scanner.Run();
  if (r < 0 && syntax_error != nullptr) *syntax_error = scanner.SyntaxError();
  return r > 0;
}

}  // namespace wire::json_scan
