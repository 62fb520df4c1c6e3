// A loopback HTTP peer that answers every request with scripted bytes, as
// they stand, then closes the connection: for answers no HTTP server would
// send (a header block cut short, headers that contradict each other).
//
//   fake::RawPeer peer;
//   peer.Reply("HTTP/1.1 200 OK\r\nContent-Le");
//   ... "http://" + peer.Address() + "/gpumetrics" ...
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace fake {

class RawPeer {
 public:
  RawPeer();  // on 127.0.0.1, a port the system picks; throws when it cannot listen
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  void Reply(std::string bytes);
  std::string Address() const;  // 127.0.0.1:port
  int requests() const { return requests_; }

 private:
  void Serve();
  void Answer(int fd);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mu_;
  std::string reply_;
  std::thread thread_;  // last: started once the rest is set up
};

}  // namespace fake
