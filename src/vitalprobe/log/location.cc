/*
 * Builds an ordered list of candidate paths from the environment and takes the first that opens as
 * a regular file. A try may create folders, and a candidate that fails is passed over silently.
 */
#include "vitalprobe/log/location.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace vitalprobe::log {

namespace {

std::string EnvOrEmpty(const sys::Env& env, const char* name) {
  return env.Getenv(name).value_or("");
}

}  // namespace

sys::UniqueFd OpenLogFile(const std::string& path) {
  if (!MakeFolders(DirName(path))) return sys::UniqueFd();
  // O_NONBLOCK keeps a FIFO planted at the path from blocking the open.
  sys::UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
  if (!fd.valid()) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return sys::UniqueFd();
  if (!S_ISREG(st.st_mode)) {
    // The open and fstat succeeded, so errno has to be set by hand to give a reason.
    errno = EINVAL;
    return sys::UniqueFd();
  }
  int flags = ::fcntl(fd.get(), F_GETFL);
  // The flag served the open alone; clearing it gives later writes ordinary blocking behaviour.
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::optional<OpenedFile> OpenLogLocation(const std::string& folder, const std::string& name,
                                          bool fallbacks, const sys::Env& env) {
  std::vector<std::string> candidates;
  std::string logdir = EnvOrEmpty(env, "LOGDIR");
  // With LOGDIR=/data and name x.log the first candidate is /data/x.log, and folder is not tried.
  // LOGDIR is used as given, without going through env.Path.
  candidates.push_back(JoinPath(logdir.empty() ? env.Path(folder) : logdir, name));
  if (fallbacks) {
    if (std::string home = env.HomeDir(); !home.empty()) {
      candidates.push_back(JoinPath(JoinPath(home, ".zel"), name));
    }
    std::string tmp = EnvOrEmpty(env, "TMPDIR");
    candidates.push_back(JoinPath(tmp.empty() ? env.Path("/tmp") : tmp, name));
  }
  for (std::string& path : candidates) {
    if (sys::UniqueFd fd = OpenLogFile(path); fd.valid()) return OpenedFile{std::move(path), std::move(fd)};
  }
  return std::nullopt;
}

}  // namespace vitalprobe::log
