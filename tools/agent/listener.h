// The simulated agent's listening socket. This process binds it and hands
// each accepted connection to the gRPC server, so gRPC never owns a path:
// at exit only the socket file this process made is removed, never one that
// another instance has made at the same path since.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

namespace grpc {
class Server;
}

namespace sim {

class Listener {
 public:
  // Listens on the Unix socket `path`. A socket file that nothing listens on
  // (left by an instance that was killed) is replaced, with `*note` set to a
  // line that says so; a socket in use and any other kind of file are
  // refused. nullptr with `*error` set when it cannot listen.
  static std::unique_ptr<Listener> OnSocket(const std::string& path, std::string* note,
                                            std::string* error);
  // Listens on TCP 127.0.0.1:`port` (0 picks a free port).
  static std::unique_ptr<Listener> OnPort(int port, std::string* error);

  // Stops, closes and removes the socket file while it is still ours.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // "unix:PATH" or "127.0.0.1:PORT".
  const std::string& address() const { return address_; }
  // Hands every accepted connection to the started `server`, from a thread
  // of its own, until Stop.
  void Start(grpc::Server* server);
  void Stop();
  // Shuts down every connection that is still open, so that calls blocked on
  // a client that stopped reading end at once. Call after Stop.
  void CloseConnections();

 private:
  Listener(int fd, std::string address);
  void Accept(grpc::Server* server);

  const int fd_;
  const std::string address_;
  int wake_ = -1;  // an eventfd that ends the accepting thread
  std::thread thread_;
  std::string path_;  // the socket file, when ours
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool tcp_ = false;
  // The socket inode of each descriptor that an accepted connection was given:
  // gRPC closes a descriptor when its connection ends, and a later connection
  // that gets the same number takes its entry.
  std::unordered_map<int, ino_t> conns_;
};

}  // namespace sim
