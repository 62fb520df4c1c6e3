#include "corvadm/utils/utils.h"

#include "sys/ascii.h"

namespace corvadm::utils {

cli::Status EnableDisableToBool(std::string_view word, bool* on) {
  std::string lower = sys::ToLowerAscii(word);
  if (lower == "enable") {
    *on = true;
  } else if (lower == "disable") {
    *on = false;
  } else {
    // On this path *on is not written, so the caller's value stays.
    return cli::Status::Error("Unexpected string");
  }
  return {};
}

std::vector<std::string> SplitAtCommas(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) break;
    pieces.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  // The rest after the last comma is added even when empty: "a,,b" gives "a", "", "b", and "a,"
  // gives "a", "".
  pieces.emplace_back(text.substr(start));
  return pieces;
}

}  // namespace corvadm::utils
