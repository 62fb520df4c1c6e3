// The simulated agent's Unix socket file: refused when it exists (another
// agent may be listening, or a file that is not ours would be replaced), and
// removed at exit only while it is still the file that this process made.
#pragma once

#include <sys/types.h>

#include <string>

namespace sim {

// True when nothing exists at `path`; otherwise false with the reason.
bool SocketPathFree(const std::string& path, std::string* error);

class OwnedSocket {
 public:
  // Remembers the file now at `path` as ours (call once the server listens).
  explicit OwnedSocket(std::string path);
  // Removes the file if it is still the one remembered.
  void Remove() const;

 private:
  std::string path_;
  bool known_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

}  // namespace sim
