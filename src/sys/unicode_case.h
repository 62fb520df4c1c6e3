// Unicode letter case of UTF-8 text by the simple case mappings of the
// Unicode character database, independent of the locale and of any
// environment variable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

// The simple lower-case mapping of a code point ('A' gives 'a', U+03A3 gives
// U+03C3, U+0130 gives 'i'); the code point itself when it has none.
uint32_t LowerRune(uint32_t code);

// Every code point of text lowered by LowerRune. Bytes that are not part of
// valid UTF-8 are kept as they are.
std::string ToLowerUtf8(std::string_view text);

}  // namespace sys
