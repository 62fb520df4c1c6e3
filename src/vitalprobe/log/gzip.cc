/*
 * Streams a backup through zlib in 64 KiB reads into a new file beside it, and removes the source
 * as the last step.
 */
#include "vitalprobe/log/gzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <vector>

#include "sys/file.h"
#include "vitalprobe/log/fd.h"

namespace vitalprobe::log {

namespace {

// Copies in to out through gzip. out stays open for the caller.
bool Deflate(int in, int out) {
  // gzclose closes the descriptor it was given, so zlib gets a duplicate and the caller can still
  // fsync out.
  int gz_fd = ::dup(out);
  if (gz_fd < 0) return false;
  gzFile gz = ::gzdopen(gz_fd, "wb");
  if (gz == nullptr) {
    ::close(gz_fd);
    return false;
  }
  std::vector<char> buf(64 * 1024);
  bool ok = true;
  while (ok) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = ::gzwrite(gz, buf.data(), static_cast<unsigned>(n)) == n;
  }
  // gzclose writes out what zlib still holds, so its result counts too; it also runs after a
  // failed read, to free the stream.
  return ::gzclose(gz) == Z_OK && ok;
}

}  // namespace

bool CompressFile(const std::string& src) {
  sys::UniqueFd in(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string dst = src + ".gz";
  // O_EXCL makes an existing .gz end the call here, before the unlink below could remove it.
  sys::UniqueFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.valid()) return false;
  // The backup goes only once its compressed copy is on disk.
  if (!Deflate(in.get(), out.get()) || ::fsync(out.get()) != 0) {
    ::unlink(dst.c_str());
    return false;
  }
  return ::unlink(src.c_str()) == 0;
}

}  // namespace vitalprobe::log
