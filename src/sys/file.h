// Small file operations on descriptors that several units share: an owned
// descriptor, whole writes, and reads of a whole file up to a bound. What
// the caller may meet at a path (a symbolic link, a FIFO) is its choice, made
// visible at each call.
//
// Errors: functions that can fail give false, an invalid descriptor or a
// ReadStatus, with the errno of the failed call where there is one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace sys {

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

// Whether a symbolic link at the path itself is followed.
enum class Links { kFollow, kNoFollow };
// Whether opening may wait (for a FIFO's writer, say).
enum class Opening { kMayBlock, kNonBlocking };

// True when something lies at path (with kNoFollow, a dangling link counts).
bool PathExists(const std::string& path, Links links);

// Opens path for reading (close-on-exec); invalid with errno set on failure.
// With kNoFollow a link at the path fails with ELOOP.
UniqueFd OpenForReading(const std::string& path, Links links, Opening opening);

struct ReadStatus {
  enum Kind { kOk, kError, kTooLarge } kind = kOk;
  int error = 0;  // the errno of kError
};

// Appends the rest of fd's data to *content, failing with kTooLarge as soon
// as that would pass `limit` bytes.
ReadStatus ReadAll(int fd, size_t limit, std::string* content);

}  // namespace sys
