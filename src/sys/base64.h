// Standard base64 (RFC 4648 alphabet) with padding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sys {

// The padded base64 text of `bytes`.
std::string Base64(std::string_view bytes);

// Which characters the decoder drops before decoding.
enum class Base64Skip {
  kLineBreaks,  // '\r' and '\n'
  kWhiteSpace,  // space, '\t', '\n', '\v', '\f' and '\r'
};

// Decodes padded base64 text into `out` after dropping the characters named
// by `skip`. The text must be whole groups of four, padding only as the last
// one or two characters. On failure `error` (when given) is set to "illegal
// base64 data at input byte N", N counting the kept characters.
bool DecodeBase64(std::string_view in, std::string* out, std::string* error = nullptr,
                  Base64Skip skip = Base64Skip::kLineBreaks);

// Checks a text given in parts by the rules of DecodeBase64, holding none of
// it: Finish tells what DecodeBase64 of the whole text would.
class Base64Check {
 public:
  explicit Base64Check(Base64Skip skip = Base64Skip::kLineBreaks) : skip_(skip) {}
  void Add(std::string_view part);
  // Whether the text given decodes; when not, *error (when given) is set to
  // DecodeBase64's text.
  bool Finish(std::string* error = nullptr) const;

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  Base64Skip skip_;
  size_t kept_ = 0;             // characters kept so far
  size_t failed_at_ = kNone;
  size_t pad_at_ = kNone;       // the first '=', which must end the text with its group
};

}  // namespace sys
