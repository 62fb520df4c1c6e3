// Word utilities shared by the handlers. The identifier utilities
// (IsUUIDValid, IdToStr, ParseUUID, ParseIdList) are in ids.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/status.h"
#include "corvadm/utils/ids.h"

namespace corvadm::utils {

// The word lowered: "enable" gives true, "disable" false; anything else
// fails with "Unexpected string".
cli::Status EnableDisableToBool(std::string_view word, bool* on);

// Pieces of text split at every ",", untrimmed; the empty text gives one
// empty piece.
std::vector<std::string> SplitAtCommas(std::string_view text);

}  // namespace corvadm::utils
