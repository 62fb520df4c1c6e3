// Finds where one HTTP/1.1 request ends in the bytes a connection has sent,
// so that a server holds at most a bounded request and reads a pipelined one
// after it. The head ends at its first empty line; the body is framed by
// Transfer-Encoding: chunked or by Content-Length, for any method. Header
// lines follow the rules of the server that parses the request afterwards: a
// line that does not end in CR LF is skipped, a name is matched without case
// up to the colon, and the first of repeated headers counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sim {

class RequestFramer {
 public:
  struct Limits {
    size_t head;  // bytes from the request line to the empty line, both included
    size_t body;  // body bytes as sent, chunk sizes and line ends included
  };
  enum class State { kNeedMore, kComplete, kRefused };

  explicit RequestFramer(Limits limits) : limits_(limits) {}

  // Scans `bytes`, which start with the request and, between calls, only
  // grow at their end. kComplete: the request is the first size() bytes.
  // kRefused: status() says why (400, 413, 415, 431 or 501); the request
  // is not to be read further.
  State Scan(std::string_view bytes);
  size_t size() const { return end_; }
  int status() const { return status_; }

 private:
  enum class Phase { kHead, kLength, kChunkSize, kChunkData, kChunkDataEnd, kTrailer, kDone };

  // The line that starts at pos_, its line feed included, or an empty view
  // while it is not complete.
  std::string_view NextLine(std::string_view bytes);
  // Each step below returns false once the request is refused.
  bool Fail(int status);
  bool ScanHead(std::string_view bytes);
  // One line of the head, its line end included.
  bool HeadLine(std::string_view line);
  bool EndHead();
  bool ScanBody(std::string_view bytes);
  bool ChunkSizeLine(std::string_view line);

  const Limits limits_;
  Phase phase_ = Phase::kHead;
  size_t pos_ = 0;       // bytes scanned so far; where the next line starts
  size_t searched_ = 0;  // bytes searched for a line feed
  size_t head_end_ = 0;
  size_t end_ = 0;
  uint64_t remaining_ = 0;  // body bytes left (kLength) or chunk bytes left (kChunkData)
  int status_ = 0;
  bool first_line_ = true;
  bool chunked_ = false;
  bool has_length_ = false;
  bool has_encoding_ = false;
  bool has_transfer_encoding_ = false;
};

}  // namespace sim
