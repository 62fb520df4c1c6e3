// Replacing every occurrence of a text in another.
#pragma once

#include <string>
#include <string_view>

namespace sys {

// Every occurrence of `from` (not empty) in `text` replaced by `to`, left to
// right; an empty `from` leaves the text as it is.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace sys
