#include "wire/json_value_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace wire {
namespace {

// Where the member of a compact object's members text that starts at `from`
// ends: at the comma after it, or at the end of the text.
std::size_t MemberEnd(std::string_view members, std::size_t from) {
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = from; i < members.size(); ++i) {
    char c = members[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      return i;
    }
  }
  return members.size();
}

int HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
}

// The next byte of a key as AppendQuoted wrote it, read from *p inside its
// quotes; -1 at its closing quote.
int KeyByte(const char*& p) {
  char c = *p++;
  if (c == '"') return -1;
  if (c != '\\') return static_cast<unsigned char>(c);
  switch (char e = *p++) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'u': {
      int v = 0;
      for (int i = 0; i < 4; ++i) v = v * 16 + HexDigit(*p++);
      return v;
    }
    default: return static_cast<unsigned char>(e);  // quotation mark, backslash
  }
}

// Byte order of the keys of two members, each given by its opening quote.
bool KeyLess(const char* a, const char* b) {
  ++a;
  ++b;
  for (;;) {
    int x = KeyByte(a), y = KeyByte(b);
    if (x != y) return x < y;
    if (x < 0) return false;
  }
}

// Appends the members text `members`, of `count` members, to *out in key
// order, each key once with its last value.
template <class Offset>
void AppendOrdered(const std::string& members, std::size_t count, sys::PieceText* out) {
  std::vector<Offset> starts;
  starts.reserve(count);
  for (std::size_t at = 0;; ++at) {
    starts.push_back(static_cast<Offset>(at));
    at = MemberEnd(members, at);
    if (at == members.size()) break;
  }
  const char* base = members.data();
  // By key, then in arrival order: the last of a key comes last among its equals.
  std::sort(starts.begin(), starts.end(), [base](Offset a, Offset b) {
    if (KeyLess(base + a, base + b)) return true;
    return !KeyLess(base + b, base + a) && a < b;
  });
  bool first = true;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (i + 1 < starts.size() && !KeyLess(base + starts[i], base + starts[i + 1])) continue;
    if (!first) out->push_back(',');
    first = false;
    out->append(std::string_view(members).substr(starts[i], MemberEnd(members, starts[i]) - starts[i]));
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
  frames_.push_back(Frame{object, out_.size(), 0, true, {}});
}

void ValueText::Close() {
  Frame& f = frames_.back();
  if (!f.ordered) {
    std::string members = out_.CopyFrom(f.start);
    out_.Truncate(f.start);
    if (members.size() <= UINT32_MAX) {
      AppendOrdered<uint32_t>(members, f.members, &out_);
    } else {
      AppendOrdered<std::size_t>(members, f.members, &out_);
    }
  }
  out_.push_back(f.object ? '}' : ']');
  frames_.pop_back();
}

}  // namespace wire
