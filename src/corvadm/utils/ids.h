// GPU and watch identifiers: 16 bytes holding a UUID on the wire, UUID text
// on the command line and in every listing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/status.h"

namespace corvadm::utils {

// The output text of identifier bytes: "-" when they are empty or all zero
// (whatever their length), the lower-case canonical text
// (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx) for 16 bytes, and the canonical text
// of the all-zero identifier for any other length.
std::string IdToStr(std::string_view id);

// The 16 bytes of identifier text in one of the accepted forms: canonical
// (36 characters), 32 hexadecimal digits, canonical between "{" and "}", or
// "urn:uuid:" followed by the canonical form or by 32 digits. Digits may be
// of either case. Nothing for any other text.
std::optional<std::string> ParseUUID(std::string_view text);

// Success when ParseUUID accepts text, else the error "Incorrect id <text>".
cli::Status IsUUIDValid(std::string_view text);

// Identifier list text split at every "," (no trimming); each piece must be
// accepted by ParseUUID, else the error "Incorrect id <piece>". On success
// ids holds the 16 bytes of each piece in order; on failure it is untouched.
cli::Status ParseIdList(std::string_view text, std::vector<std::string>* ids);

}  // namespace corvadm::utils
