// Why a connect to the agent failed, told by one plain connect to the same
// address after the gRPC connect gave up.
#pragma once

#include <string>
#include <string_view>

namespace corvadm::utils {

// The reason that one connect to the address gives: "connection refused",
// "permission denied", "no such file", or the system's text for another
// failure, lower-cased. Empty when the connect succeeds or takes longer
// than a second.
std::string UnixConnectFailure(const std::string& path);
// The host must be a numeric address (in brackets or not); a name gives
// empty text, as resolving it could block.
std::string TcpConnectFailure(std::string_view host, const std::string& port);

}  // namespace corvadm::utils
