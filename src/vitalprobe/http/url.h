// URL pieces shared by the clients: encoding, host:port joining, and the
// base-URL form http(s)://host:port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vitalprobe::http {

// Encodes a query parameter name or value: letters, digits and - _ . ~ stay,
// a blank becomes "+", every other byte %XX.
std::string QueryEscape(std::string_view text);

// Encodes one path segment: letters, digits and - _ . ~ stay, every other
// byte %XX.
std::string PathEscape(std::string_view text);

// "host:port", with an IPv6 host in brackets.
std::string JoinHostPort(std::string_view host, std::string_view port);

// The URL with any password in its user part replaced by "xxxxx", for
// error texts and logs.
std::string RedactURL(std::string_view url);

struct BaseURL {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // without brackets
  int port = 0;
};

// Parses exactly scheme://host:port: scheme http or https, a host name, an
// IPv4 address or a bracketed IPv6 address, a port of 1 to 65535, nothing
// else (no user part, path, query or fragment).
std::optional<BaseURL> ParseBaseURL(std::string_view url);

}  // namespace vitalprobe::http
