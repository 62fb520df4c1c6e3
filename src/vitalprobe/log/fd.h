// An owned file descriptor and the small file operations the log shares.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vitalprobe::log {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes all of data, retrying short writes and interrupted calls.
bool WriteAll(int fd, std::string_view data);

// path joined with name by one "/", as a folder and a file in it.
std::string JoinPath(std::string_view folder, std::string_view name);

// The folder part of a path ("." when it has none).
std::string DirName(std::string_view path);

// Creates the folder and every missing parent with mode 0755 (less the
// file-creation mask). True when it exists afterwards.
bool MakeFolders(const std::string& folder);

// True when something (a file, folder or link) lies at path.
bool Exists(const std::string& path);

}  // namespace vitalprobe::log
