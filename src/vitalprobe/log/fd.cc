/*
 * Joins and splits paths as plain text, and creates folder chains from the top down.
 */
#include "vitalprobe/log/fd.h"

#include <sys/stat.h>

#include <cerrno>

namespace vitalprobe::log {

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string DirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool MakeFolders(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Searching from 1 skips the root slash: "/a/b" tries "/a", then, with pos at npos, the whole
  // "/a/b". EEXIST passes because a parent may be there already; the final stat decides whether
  // the result is a folder.
  for (size_t pos = folder.find('/', 1); ; pos = folder.find('/', pos + 1)) {
    std::string part = folder.substr(0, pos);
    if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (pos == std::string::npos) break;
  }
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vitalprobe::log
