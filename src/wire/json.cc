#include "wire/json.h"

#include <charconv>
#include <cmath>

#include "wire/utf8.h"

namespace wire {

Json& Json::Push(Json item) {
  auto& v = std::get<7>(value_);
  v.push_back(std::move(item));
  return v.back();
}

Json& Json::Set(std::string key, Json value) {
  auto& members = std::get<8>(value_);
  for (auto& m : members) {
    if (m.first == key) {
      m.second = std::move(value);
      return m.second;
    }
  }
  members.emplace_back(std::move(key), std::move(value));
  return members.back().second;
}

const Json* Json::Find(std::string_view key) const {
  for (const auto& m : members()) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

namespace {

// Shortest round-trip digits; exponent form outside [1e-6, 1e21), with a
// one-digit negative exponent not padded ("1e-7", not "1e-07").
template <typename F>
std::string FloatText(F v, bool use_exponent) {
  char buf[64];
  auto fmt = use_exponent ? std::chars_format::scientific : std::chars_format::fixed;
  auto res = std::to_chars(buf, buf + sizeof buf, v, fmt);
  std::string out(buf, res.ptr);
  size_t n = out.size();
  if (use_exponent && n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') {
    out.erase(n - 2, 1);
  }
  return out;
}

void AppendHex4(std::string* out, unsigned v) {
  static const char kHex[] = "0123456789abcdef";
  out->append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHex[(v >> shift) & 0xF]);
}

class Writer {
 public:
  Writer(std::string_view prefix, std::string_view indent, bool pretty)
      : prefix_(prefix), indent_(indent), pretty_(pretty) {}

  void Write(const Json& v, int depth) {
    switch (v.kind()) {
      case Json::Kind::kNull:
        out_ += "null";
        break;
      case Json::Kind::kBool:
        out_ += v.bool_value() ? "true" : "false";
        break;
      case Json::Kind::kInt:
        AppendInteger(v.int_value());
        break;
      case Json::Kind::kUint:
        AppendInteger(v.uint_value());
        break;
      case Json::Kind::kFloat:
        out_ += JsonNumber(v.float_value());
        break;
      case Json::Kind::kDouble:
        out_ += JsonNumber(v.double_value());
        break;
      case Json::Kind::kString:
        out_ += JsonQuote(v.string_value());
        break;
      case Json::Kind::kArray:
        WriteArray(v.items(), depth);
        break;
      case Json::Kind::kObject:
        WriteObject(v.members(), depth);
        break;
    }
  }

  std::string Take() { return std::move(out_); }

 private:
  template <typename I>
  void AppendInteger(I v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
  }

  void WriteArray(const std::vector<Json>& items, int depth) {
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_ += ',';
      NewLine(depth + 1);
      Write(items[i], depth + 1);
    }
    NewLine(depth);
    out_ += ']';
  }

  void WriteObject(const std::vector<Json::Member>& members, int depth) {
    if (members.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    for (size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out_ += ',';
      NewLine(depth + 1);
      out_ += JsonQuote(members[i].first);
      out_ += pretty_ ? ": " : ":";
      Write(members[i].second, depth + 1);
    }
    NewLine(depth);
    out_ += '}';
  }

  void NewLine(int depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_ += prefix_;
    for (int i = 0; i < depth; ++i) out_ += indent_;
  }

  std::string_view prefix_;
  std::string_view indent_;
  bool pretty_;
  std::string out_;
};

}  // namespace

std::string CompactJson(const Json& v) {
  Writer w("", "", false);
  w.Write(v, 0);
  return w.Take();
}

std::string IndentedJson(const Json& v, std::string_view prefix, std::string_view indent) {
  Writer w(prefix, indent, true);
  w.Write(v, 0);
  return w.Take();
}

std::string JsonQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          AppendHex4(&out, c);
          break;
        default:
          if (c < 0x20) {
            AppendHex4(&out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    Utf8Rune r = DecodeUtf8(text.substr(i));
    if (r.size == 0) {
      out += "\\ufffd";
      ++i;
    } else if (r.code == 0x2028 || r.code == 0x2029) {
      AppendHex4(&out, r.code);
      i += r.size;
    } else {
      out.append(text.substr(i, r.size));
      i += r.size;
    }
  }
  out += '"';
  return out;
}

std::string JsonNumber(float v) {
  if (!std::isfinite(v)) return "null";
  float a = std::fabs(v);
  return FloatText(v, a != 0 && (a < 1e-6f || a >= 1e21f));
}

std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  double a = std::fabs(v);
  return FloatText(v, a != 0 && (a < 1e-6 || a >= 1e21));
}

}  // namespace wire
