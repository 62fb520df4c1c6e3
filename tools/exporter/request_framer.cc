/*
 * Walks through one request as a resumable state machine to learn its length. Scan reads the head
 * and, in the same call if it can, goes on to the body; when the bytes run out, the next call
 * resumes at the stored position. Head lines set the flags from which EndHead picks the body's
 * framing. A refusal is stored as a status and sticks, so later scans return it without reading
 * on. Positions count from the request's first byte, so an object serves a single request.
 */
#include "exporter/request_framer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "sys/ascii.h"

namespace sim {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Reads the number that `text` spells in `base` (10 or 16) into `out`: 0,
// or the status that refuses it: 400 when it holds no digit or something
// else, 413 when it passes `max`.
int ParseNumber(std::string_view text, int base, uint64_t max, uint64_t* out) {
  const char* end = text.data() + text.size();
  uint64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  // from_chars stops at the first character that is no digit, so "12a" gives 400, as do an empty
  // text and a sign. A number too large for 64 bits is still consumed to its end, so it passes
  // this test and gets 413 below.
  if (stop != end || error == std::errc::invalid_argument) return 400;
  if (error == std::errc::result_out_of_range || value > max) return 413;
  *out = value;
  return 0;
}

}  // namespace

std::string_view RequestFramer::NextLine(std::string_view bytes) {
  // Bytes already searched are not searched again when a long line arrives in pieces. With a line
  // starting at 40 and 100 bytes seen without a line feed, the next search starts at 100, but the
  // line returned still starts at 40.
  const size_t from = std::max(pos_, searched_);
  const void* nl = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
  if (!nl) {
    searched_ = bytes.size();
    return {};
  }
  const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - bytes.data()) + 1;
  return bytes.substr(pos_, end - pos_);
}

bool RequestFramer::Fail(int status) {
  status_ = status;
  return false;
}

RequestFramer::State RequestFramer::Scan(std::string_view bytes) {
  if (status_ == 0 && phase_ == Phase::kHead) ScanHead(bytes);
  if (status_ == 0 && phase_ != Phase::kHead && phase_ != Phase::kDone) ScanBody(bytes);
  if (status_ != 0) return State::kRefused;
  return phase_ == Phase::kDone ? State::kComplete : State::kNeedMore;
}

bool RequestFramer::ScanHead(std::string_view bytes) {
  while (phase_ == Phase::kHead) {
    const std::string_view line = NextLine(bytes);
    // Without a line end, all the bytes held belong to the head, so their count can be refused
    // before the line is complete. The check below catches a complete line that passes the limit.
    if (line.empty()) return bytes.size() > limits_.head ? Fail(431) : true;
    pos_ += line.size();
    if (pos_ > limits_.head) return Fail(431);
    if (first_line_) {
      first_line_ = false;  // the request line, parsed by the server
    } else if (line == kLineEnd) {
      if (!EndHead()) return false;
    } else if (!HeadLine(line)) {
      return false;
    }
  }
  return true;
}

bool RequestFramer::HeadLine(std::string_view line) {
  if (!line.ends_with(kLineEnd)) return true;  // skipped by the server as well
  line = line.substr(0, line.size() - kLineEnd.size());
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = Trim(line.substr(colon + 1));
  if (sys::EqualsIgnoreCaseAscii(name, "Transfer-Encoding") && !has_transfer_encoding_) {
    has_transfer_encoding_ = true;
    // Only the single word counts: "gzip, chunked" leaves this false, and EndHead then refuses
    // with 501.
    chunked_ = sys::EqualsIgnoreCaseAscii(value, "chunked");
  } else if (sys::EqualsIgnoreCaseAscii(name, "Content-Length") && !has_length_) {
    has_length_ = true;
    // A declared length over the limit is refused here, before any of the body is waited for.
    if (const int refused = ParseNumber(value, 10, limits_.body, &remaining_)) {
      return Fail(refused);
    }
  } else if (sys::EqualsIgnoreCaseAscii(name, "Content-Encoding") && !has_encoding_) {
    // A coded body would be held decoded, whatever its size as sent.
    has_encoding_ = !sys::EqualsIgnoreCaseAscii(value, "identity");
  }
  return true;
}

bool RequestFramer::EndHead() {
  head_end_ = pos_;
  if (has_transfer_encoding_ && !chunked_) return Fail(501);
  const bool body = chunked_ || remaining_ > 0;
  if (body && has_encoding_) return Fail(415);
  // Chunked framing wins over a Content-Length. The length left in remaining_ does no harm, as the
  // first chunk size overwrites it before it is used.
  if (chunked_) {
    phase_ = Phase::kChunkSize;
  } else if (remaining_ > 0) {
    phase_ = Phase::kLength;
  } else {
    phase_ = Phase::kDone;
    end_ = head_end_;
  }
  return true;
}

bool RequestFramer::ScanBody(std::string_view bytes) {
  while (phase_ != Phase::kDone) {
    // Counts the bytes as sent, so tiny chunks cannot slip under the limit: one byte of data in a
    // chunk of its own costs 6 bytes.
    if (pos_ - head_end_ > limits_.body) return Fail(413);
    const size_t available = bytes.size() - pos_;
    switch (phase_) {
      case Phase::kLength:
      case Phase::kChunkData: {
        const size_t take = remaining_ < available ? static_cast<size_t>(remaining_) : available;
        pos_ += take;
        remaining_ -= take;
        // With 100 bytes left and 30 available, 70 remain for the next call; true here means only
        // that nothing was refused.
        if (remaining_ > 0) return true;
        phase_ = phase_ == Phase::kLength ? Phase::kDone : Phase::kChunkDataEnd;
        break;
      }
      case Phase::kChunkDataEnd:
        // A lone CR cannot be judged yet, so both bytes are awaited.
        if (available < kLineEnd.size()) return true;
        if (bytes.substr(pos_, kLineEnd.size()) != kLineEnd) return Fail(400);
        pos_ += kLineEnd.size();
        phase_ = Phase::kChunkSize;
        break;
      case Phase::kChunkSize:
      case Phase::kTrailer: {
        const std::string_view line = NextLine(bytes);
        if (line.empty()) return bytes.size() - head_end_ > limits_.body ? Fail(413) : true;
        pos_ += line.size();
        if (phase_ == Phase::kTrailer) {
          if (line == kLineEnd) phase_ = Phase::kDone;
        } else if (!ChunkSizeLine(line)) {
          return false;
        }
        break;
      }
      case Phase::kHead:
      case Phase::kDone:
        break;
    }
  }
  // The step that reaches kDone leaves the loop before the check at its top, so the total is
  // checked once more. size() stays 0 until the body has passed.
  if (pos_ - head_end_ > limits_.body) return Fail(413);
  end_ = pos_;
  return true;
}

// "<hex size>[;extensions]" CR LF; a size of 0 ends the chunks, and trailer
// lines up to an empty one follow.
bool RequestFramer::ChunkSizeLine(std::string_view line) {
  // Stricter than the head, where such a line is skipped: without a valid size the end of the
  // request cannot be found.
  if (!line.ends_with(kLineEnd)) return Fail(400);
  line = line.substr(0, line.size() - kLineEnd.size());
  // Without a semicolon, find gives npos and the whole line is taken. "1a;x=1" yields "1a", a
  // chunk of 26 bytes.
  const std::string_view size = Trim(line.substr(0, line.find(';')));
  uint64_t chunk = 0;
  if (const int refused = ParseNumber(size, 16, limits_.body, &chunk)) return Fail(refused);
  remaining_ = chunk;
  phase_ = chunk == 0 ? Phase::kTrailer : Phase::kChunkData;
  return true;
}

}  // namespace sim
