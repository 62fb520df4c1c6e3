// Standard base64 (RFC 4648 alphabet) with padding.
#pragma once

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

}  // namespace sys
