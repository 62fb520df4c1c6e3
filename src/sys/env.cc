#include "sys/env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace sys {

std::optional<std::string> HostEnv::Getenv(const std::string& name) const {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string HostEnv::Hostname() const {
  char buf[256];
  if (gethostname(buf, sizeof buf) != 0) return "";
  // A truncated name may come back without its closing NUL.
  buf[sizeof buf - 1] = '\0';
  return buf;
}

std::string HostEnv::HomeDir() const {
  // An unset or empty HOME falls back to the user's password entry.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

std::chrono::system_clock::time_point HostEnv::Now() const {
  return std::chrono::system_clock::now();
}

std::string HostEnv::Path(std::string_view fixed) const { return std::string(fixed); }

}  // namespace sys
