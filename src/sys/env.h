// The seam between the tools and the host: environment variables, fixed
// system paths, the clock and the host name. Production code reaches the
// host only through an Env that it is given (the program's main makes the
// real one); tests pass their own.
//
// Errors in this unit: what may be missing comes as std::optional (or, for
// the host name, an empty text), and a decoder that can fail returns bool and
// sets the text of its error when asked for it (base64.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

class Env {
 public:
  virtual ~Env() = default;

  // The value of an environment variable, or nothing when it is not set.
  virtual std::optional<std::string> Getenv(const std::string& name) const = 0;

  // The host name, or an empty text when it cannot be read.
  virtual std::string Hostname() const = 0;

  // The user's home directory, or an empty text when there is none.
  virtual std::string HomeDir() const = 0;

  virtual std::chrono::system_clock::time_point Now() const = 0;

  // Where a fixed system path ("/etc/metrics/config.json", "/var/log", ...)
  // lies on this host. Production answers the path itself; tests answer a
  // path below a temporary directory.
  virtual std::string Path(std::string_view fixed) const = 0;
};

// The real host. A program makes one in main and passes it down.
class HostEnv : public Env {
 public:
  std::optional<std::string> Getenv(const std::string& name) const override;
  std::string Hostname() const override;
  std::string HomeDir() const override;
  std::chrono::system_clock::time_point Now() const override;
  std::string Path(std::string_view fixed) const override;
};

}  // namespace sys
