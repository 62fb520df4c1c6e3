#include "vitalprobe/log/rotating_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "vitalprobe/log/location.h"

namespace vitalprobe::log {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The new, empty file after a rotation. Another run may have made it first;
// then both append to it.
sys::UniqueFd OpenFresh(const std::string& path) {
  sys::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0644));
  if (!fd.valid() && errno == EEXIST) return OpenLogFile(path);
  return fd;
}

}  // namespace

RotatingFile::RotatingFile(std::string path, sys::UniqueFd fd, std::uint64_t max_bytes,
                           BackupPolicy policy, const sys::Env& env)
    : path_(std::move(path)),
      fd_(std::move(fd)),
      max_bytes_(max_bytes),
      policy_(policy),
      names_(path_),
      env_(env) {}

bool RotatingFile::Write(std::string_view record) {
  if (!Takes(record.size())) return false;
  FollowPath();
  struct stat st {};
  if (::fstat(fd_.get(), &st) == 0 &&
      static_cast<std::uint64_t>(st.st_size) + record.size() > max_bytes_) {
    Rotate();  // on failure the record still goes to the current file
  }
  return sys::WriteAll(fd_.get(), record);
}

void RotatingFile::FollowPath() {
  struct stat ours {}, named {};
  if (::fstat(fd_.get(), &ours) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
      SameFile(ours, named)) {
    return;
  }
  if (sys::UniqueFd fd = OpenLogFile(path_); fd.valid()) fd_ = std::move(fd);
}

bool RotatingFile::Rotate() {
  TimePoint now = env_.Now();
  if (MoveToBackup(path_, names_, now).empty()) return false;
  sys::UniqueFd fresh = OpenFresh(path_);
  // Without a new file, writing on into the backup loses nothing; it is
  // left uncompressed until a later rotation.
  if (!fresh.valid()) return false;
  fd_ = std::move(fresh);
  TidyBackups(names_, policy_, now);
  return true;
}

}  // namespace vitalprobe::log
