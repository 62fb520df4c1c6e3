/*
 * Escapes text for queries and paths, joins hosts with ports, hides passwords in URLs and takes a
 * base URL apart. Both public escapers run the same byte loop and differ in one flag. The parser
 * strips the scheme, cuts host from port and tests each piece with the small predicates, giving
 * nullopt at the first misfit.
 */
#include "vitalprobe/http/url.h"

#include <cctype>

namespace vitalprobe::http {

namespace {

bool Unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

std::string Escape(std::string_view text, bool blank_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned matters: a signed char above 127 would be negative, which isalnum does not accept and
  // which would index kHex out of range.
  for (unsigned char c : text) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && blank_as_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High four bits first: "/" is 0x2F and becomes %2F.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool AllDigits(std::string_view s) {
  // Keeps an empty port away from std::stoi, which throws on text without digits.
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!std::isdigit(c)) return false;
  }
  return true;
}

bool ValidHostName(std::string_view host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

bool ValidIPv6(std::string_view host) {
  if (host.find(':') == std::string_view::npos) return false;
  for (unsigned char c : host) {
    if (!std::isxdigit(c) && c != ':' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::string QueryEscape(std::string_view text) { return Escape(text, true); }

std::string PathEscape(std::string_view text) { return Escape(text, false); }

std::string JoinHostPort(std::string_view host, std::string_view port) {
  std::string out;
  if (host.find(':') != std::string_view::npos) {
    out.append("[").append(host).append("]");
  } else {
    out.append(host);
  }
  out.append(":").append(port);
  return out;
}

std::string RedactURL(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  size_t auth_start = scheme_end + 3;
  size_t auth_end = url.find_first_of("/?#", auth_start);
  if (auth_end == std::string_view::npos) auth_end = url.size();
  std::string_view authority = url.substr(auth_start, auth_end - auth_start);
  // The last "@" ends the user part, so a raw "@" inside a password stays in the hidden piece.
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string_view user = authority.substr(0, at);
  size_t colon = user.find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, auth_start));
  out.append(user.substr(0, colon)).append(":xxxxx");
  out.append(url.substr(auth_start + at));
  return out;
}

std::optional<BaseURL> ParseBaseURL(std::string_view url) {
  BaseURL base;
  if (url.starts_with("http://")) {
    base.scheme = "http";
    url.remove_prefix(7);
  } else if (url.starts_with("https://")) {
    base.scheme = "https";
    url.remove_prefix(8);
  } else {
    return std::nullopt;
  }
  std::string_view port;
  if (url.starts_with("[")) {
    size_t close = url.find(']');
    if (close == std::string_view::npos || url.substr(close + 1, 1) != ":") return std::nullopt;
    base.host = std::string(url.substr(1, close - 1));
    if (!ValidIPv6(base.host)) return std::nullopt;
    port = url.substr(close + 2);
  } else {
    size_t colon = url.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    base.host = std::string(url.substr(0, colon));
    // The cut was at the last colon, so an unbracketed IPv6 address still has colons here and is
    // refused.
    if (!ValidHostName(base.host)) return std::nullopt;
    port = url.substr(colon + 1);
  }
  // Five digits at most keep std::stoi within int; 99999 passes here and fails the range check.
  if (!AllDigits(port) || port.size() > 5) return std::nullopt;
  base.port = std::stoi(std::string(port));
  if (base.port < 1 || base.port > 65535) return std::nullopt;
  return base;
}

}  // namespace vitalprobe::http
