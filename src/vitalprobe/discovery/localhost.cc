/*
 * Derives the exporter's URL on this host from its configuration file. The file is read and
 * parsed, ServerPort is turned into text and tested, and the result becomes the base URL to which
 * WithPath adds the endpoint's path. Failures are logged where they occur and returned; WithPath
 * logs them once more as a failed endpoint lookup.
 */
#include "vitalprobe/discovery/localhost.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "sys/ascii.h"
#include "vitalprobe/discovery/paths.h"
#include "vitalprobe/http/credentials.h"
#include "vitalprobe/log/log.h"

namespace vitalprobe::discovery {

namespace {

using nlohmann::json;

constexpr std::string_view kPortNotFound = "server port not found in config file";

// Shortest text that reads back as the same double; exponent form (at least
// two exponent digits) when the decimal exponent is below -4 or 6 and above.
std::string FloatText(double v) {
  // NaN and the infinities must leave first: their text has no exponent, which the parsing below
  // relies on.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, end);
  size_t e = sci.find('e');
  // The scientific form serves to find the exponent: 5000 gives "5e+03", so 3, and goes on to the
  // fixed form "5000"; 1000000 gives "1e+06", so 6, and keeps the exponent form.
  int exp = std::stoi(sci.substr(e + 1));
  if (exp < -4 || exp >= 6) {
    std::string mantissa = sci.substr(0, e);
    std::string digits = std::to_string(std::abs(exp));
    // The sign is written separately, so only the digits are padded: 6 becomes "06", while 12
    // stays as it is.
    if (digits.size() < 2) digits.insert(0, "0");
    return mantissa + "e" + (exp < 0 ? "-" : "+") + digits;
  }
  auto [fend, fec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fend);
}

std::string ValueText(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "<nil>";
    case json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case json::value_t::string:
      return v.get<std::string>();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      // Integers go through double as well, so 5000 and 5000.0 both read "5000"; integers beyond
      // 2^53 may be rounded.
      return FloatText(v.get<double>());
    case json::value_t::array: {
      std::string out = "[";
      // The blank goes before each element but the first: [1,"a",null] becomes "[1 a <nil>]".
      for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + ValueText(v[i]);
      return out + "]";
    }
    case json::value_t::object: {
      std::string out = "map[";  // nlohmann keeps keys sorted
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        out += (first ? "" : " ") + key + ":" + ValueText(item);
        first = false;
      }
      return out + "]";
    }
    // A discarded value, which a parse without exceptions yields for malformed text, comes here
    // and gives an empty text.
    default:
      return "";
  }
}

// Characters that would move the port into another part of the URL.
bool SafePortText(std::string_view text) {
  // Bytes are taken as unsigned, since those from 0x80 up could be negative as plain char and
  // would then pass for control characters.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f || c == '@' || c == '/' || c == '?' || c == '#') return false;
  }
  return true;
}

Result<std::string> WithPath(const sys::Env& host, std::string_view path) {
  Result<std::string> base = GetEndpointURLLocalhost(host);
  if (!base.ok()) {
    log::Log(log::Level::kInfo, "unable to get endpoint url. error:" + base.error());
    return base;
  }
  return *base + std::string(path);
}

}  // namespace

std::string JsonValueText(std::string_view json_value) {
  // Exceptions are turned off, so malformed input gives "" instead of throwing.
  return ValueText(json::parse(json_value, nullptr, false));
}

Result<std::string> GetEndpointURLLocalhost(const sys::Env& host) {
  std::string path = host.Path(kExporterConfigFile);
  Result<std::string> text = http::ReadSmallFile(path);
  if (!text.ok()) {
    log::Log(log::Level::kInfo, "unable to read config file. error:" + text.error());
    return text;
  }
  json config;
  std::string err;
  try {
    config = json::parse(*text);
    // A null document is let through here and ends below as a missing port, not as a parse error.
    if (!config.is_object() && !config.is_null()) err = "the configuration is not a JSON object";
  } catch (const json::exception& e) {
    err = e.what();
  }
  if (!err.empty()) {
    log::Log(log::Level::kInfo, "unable to parse config file. error:" + err);
    return Result<std::string>::Failure(err);
  }
  // A null document holds no keys. The key's letter case must match.
  auto it = config.is_object() ? config.find("ServerPort") : config.end();
  // The number 5000 and the string " 5000 " both give "5000". Trimming comes before the test, so
  // blanks around the port do no harm but one inside it is refused.
  std::string port = it != config.end() ? sys::TrimSpace(ValueText(*it)) : "";
  if (port.empty() || !SafePortText(port)) {
    log::Log(log::Level::kInfo, std::string(kPortNotFound));
    return Result<std::string>::Failure(std::string(kPortNotFound));
  }
  return "http://localhost:" + port;
}

Result<std::string> GetMetricsEndpointURLLocalhost(const sys::Env& host) {
  return WithPath(host, kMetricsPath);
}

Result<std::string> GetInbandRASErrorsEndpointURLLocalhost(const sys::Env& host) {
  return WithPath(host, kInbandRASErrorsPath);
}

}  // namespace vitalprobe::discovery
