#include "wire/json_value_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace wire {
namespace {

int HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
}

// Reads the bytes of text held in pieces from a position on.
class PieceReader {
 public:
  // `ends[i]` is where piece i ends in the whole.
  PieceReader(const std::vector<std::string>& pieces, const std::vector<std::size_t>& ends, std::size_t at)
      : pieces_(pieces) {
    piece_ = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin());
    offset_ = at - (piece_ == 0 ? 0 : ends[piece_ - 1]);
  }
  char operator()() {
    while (offset_ == pieces_[piece_].size()) {
      ++piece_;
      offset_ = 0;
    }
    return pieces_[piece_][offset_++];
  }

 private:
  const std::vector<std::string>& pieces_;
  std::size_t piece_, offset_;
};

// The next byte of a key as AppendQuoted wrote it, read inside its quotes;
// -1 at its closing quote.
int KeyByte(PieceReader& next) {
  char c = next();
  if (c == '"') return -1;
  if (c != '\\') return static_cast<unsigned char>(c);
  switch (char e = next()) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'u': {
      int v = 0;
      for (int i = 0; i < 4; ++i) v = v * 16 + HexDigit(next());
      return v;
    }
    default: return static_cast<unsigned char>(e);  // quotation mark, backslash
  }
}

// The members of an object taken out of its text, to be put back in key order.
class Members {
 public:
  // `starts`: where each member starts, from the start of `pieces`.
  Members(std::vector<std::string> pieces, const std::size_t* starts, std::size_t count)
      : pieces_(std::move(pieces)), starts_(starts), count_(count) {
    std::size_t end = 0;
    ends_.reserve(pieces_.size());
    for (const std::string& piece : pieces_) ends_.push_back(end += piece.size());
  }

  // Byte order of the keys of members a and b, each starting at its opening quote.
  bool KeyLess(std::size_t a, std::size_t b) const {
    PieceReader x(pieces_, ends_, starts_[a] + 1), y(pieces_, ends_, starts_[b] + 1);
    for (;;) {
      int p = KeyByte(x), q = KeyByte(y);
      if (p != q) return p < q;
      if (p < 0) return false;
    }
  }

  // Appends member i to *out: the pieces it covers whole are moved, the rest copied.
  void MoveTo(std::size_t i, sys::PieceText* out) {
    const std::size_t from = starts_[i];
    const std::size_t to = i + 1 < count_ ? starts_[i + 1] - 1 : ends_.empty() ? 0 : ends_.back();
    std::size_t p = static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), from) - ends_.begin());
    for (; p < pieces_.size(); ++p) {
      const std::size_t begin = p == 0 ? 0 : ends_[p - 1];
      if (begin >= to) break;
      const std::size_t lo = std::max(from, begin), hi = std::min(to, ends_[p]);
      if (lo == begin && hi == ends_[p]) {
        out->AppendPiece(std::move(pieces_[p]));
      } else {
        out->append(std::string_view(pieces_[p]).substr(lo - begin, hi - lo));
      }
    }
  }

 private:
  std::vector<std::string> pieces_;
  std::vector<std::size_t> ends_;
  const std::size_t* starts_;
  std::size_t count_;
};

// Appends the members to *out in key order, each key once with its last value.
template <class Index>
void AppendOrdered(Members& members, std::size_t count, sys::PieceText* out) {
  std::vector<Index> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<Index>(i);
  // By key, then in arrival order: the last of a key comes last among its equals.
  std::sort(order.begin(), order.end(), [&members](Index a, Index b) {
    if (members.KeyLess(a, b)) return true;
    return !members.KeyLess(b, a) && a < b;
  });
  bool first = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 < count && !members.KeyLess(order[i], order[i + 1])) continue;
    if (!first) out->push_back(',');
    first = false;
    members.MoveTo(order[i], out);
  }
}

template <class Out>
void Quote(Out* out, std::string_view text) {
  out->push_back('"');
  for (char c : text) {
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\b': *out += "\\b"; break;
      case '\f': *out += "\\f"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char code[7];
          std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
          *out += code;
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

}  // namespace

void AppendQuoted(std::string* out, std::string_view text) { Quote(out, text); }

void AppendQuoted(sys::PieceText* out, std::string_view text) { Quote(out, text); }

void ValueText::Clear() {
  out_.clear();
  frames_.clear();
  starts_.clear();
}

void ValueText::BeginValue() {
  if (frames_.empty() || frames_.back().object) return;  // a key came first
  if (frames_.back().members++ > 0) out_.push_back(',');
}

void ValueText::Key(const std::string& key) {
  Frame& f = frames_.back();
  if (f.members++ > 0) {
    out_.push_back(',');
    if (f.ordered && !(f.last_key < key)) {
      f.ordered = false;
      f.last_key.clear();
      f.last_key.shrink_to_fit();
    }
  }
  if (f.ordered) f.last_key = key;
  starts_.push_back(out_.size());
  AppendQuoted(&out_, key);
  out_.push_back(':');
}

void ValueText::Scalar(const json_walk::Scalar& v) {
  BeginValue();
  char digits[24];
  switch (v.kind) {
    case json_walk::Scalar::kNull: out_ += "null"; break;
    case json_walk::Scalar::kBool: out_ += v.boolean ? "true" : "false"; break;
    case json_walk::Scalar::kInteger:
      out_.append(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, v.integer).ptr));
      break;
    case json_walk::Scalar::kUnsigned:
      out_.append(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, v.unsigned_).ptr));
      break;
    case json_walk::Scalar::kFloat: out_ += nlohmann::json(v.number).dump(); break;
    case json_walk::Scalar::kString: AppendQuoted(&out_, *v.text); break;
    case json_walk::Scalar::kUnread: out_ += "null"; break;  // not given by callers
  }
}

void ValueText::Open(bool object) {
  BeginValue();
  out_.push_back(object ? '{' : '[');
  frames_.push_back(Frame{object, out_.size(), 0, starts_.size(), true, {}});
}

void ValueText::Order(const Frame& f) {
  for (std::size_t i = f.first; i < starts_.size(); ++i) starts_[i] -= f.start;
  Members members(out_.TakeFrom(f.start), starts_.data() + f.first, f.members);
  if (f.members <= UINT32_MAX) {
    AppendOrdered<uint32_t>(members, f.members, &out_);
  } else {
    AppendOrdered<std::size_t>(members, f.members, &out_);
  }
}

void ValueText::Close() {
  const Frame& f = frames_.back();
  if (!f.ordered) Order(f);
  out_.push_back(f.object ? '}' : ']');
  starts_.resize(f.first);
  frames_.pop_back();
}

}  // namespace wire
