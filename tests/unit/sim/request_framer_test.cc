// Where the simulated exporter finds the end of a request, and what it refuses.
#include "exporter/request_framer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sim::RequestFramer;
using State = RequestFramer::State;

// Both limits are inclusive, and the blank line that ends the head counts towards the first: the
// case at its limit is 19 bytes, 1001 times "a" and 4 bytes of line ends, which makes 1024. The
// cases spell 4096, 4097 and hex 1001 out, so changing a limit here means changing them too.
constexpr RequestFramer::Limits kLimits = {.head = 1024, .body = 4096};

struct Outcome {
  State state;
  size_t size;  // kComplete: the request's length
  int status;   // kRefused
};

// Feeds `bytes` in pieces of `step` bytes, as a connection might deliver
// them, and returns what the framer says at the end.
Outcome Frame(const std::string& bytes, size_t step) {
  // One framer serves the whole loop, so whatever it keeps between calls to Scan is carried from
  // piece to piece.
  RequestFramer framer(kLimits);
  State state = State::kNeedMore;
  // The step must not be 0, or n would stay at 0 while the framer asks for more.
  for (size_t n = std::min(step, bytes.size()); state == State::kNeedMore; n += step) {
    // Scan gets everything from the request's first byte on, not just the new piece. With 10 bytes
    // and a step of 7 it sees 7 bytes, then 10.
    state = framer.Scan(std::string_view(bytes).substr(0, std::min(n, bytes.size())));
    if (n >= bytes.size()) break;
  }
  // Both numbers are copied whatever the state is, so a test has to check the state before it
  // relies on either.
  return {state, framer.size(), framer.status()};
}

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(RequestFramer, FindsTheEndOfEachRequestShape) {
  const std::string get = "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n";
  // Stands behind a request to show that its bytes are not counted in the size of the one before.
  const std::string next = "GET /gpumetrics HTTP/1.1\r\n\r\n";
  struct Case {
    const char* name;
    std::string request, after;
  };
  // Each expected size is that of the request alone. In "chunked over length" the chunks decide
  // and the 999 is ignored: hex A is 10 bytes, the next chunk's two data bytes are themselves a
  // CRLF, and the trailer belongs to the request. A framer that searched for line ends instead of
  // counting data would stop too early there.
  const Case cases[] = {
      {"no body", get, ""},
      {"no headers", "GET / HTTP/1.1\r\n\r\n", ""},
      {"pipelined", get, next + next},
      {"length", "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", next},
      {"length on a GET", "GET /x HTTP/1.1\r\ncontent-length: 3\r\n\r\nabc", next},
      {"zero length", "POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", next},
      {"first length counts",
       "POST /x HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 9\r\n\r\nab", next},
      {"chunked", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       next},
      {"chunked over length",
       "POST /x HTTP/1.1\r\nContent-Length: 999\r\nTransfer-Encoding: Chunked\r\n\r\n"
       "A;ext=1\r\n0123456789\r\n2\r\n\r\n\r\n0\r\nTrailer: x\r\n\r\n",
       next},
      {"identity coding", "POST /x HTTP/1.1\r\nContent-Encoding: identity\r\nContent-Length: 1\r\n\r\nz",
       ""},
      {"coding without a body", "GET /x HTTP/1.1\r\nContent-Encoding: gzip\r\n\r\n", next},
      {"line without CR skipped", "GET /x HTTP/1.1\r\nContent-Length: 7\n\r\n", next},
      {"name with a blank is another name", "GET /x HTTP/1.1\r\nContent-Length : 7\r\n\r\n", next},
      {"head at its limit", "GET / HTTP/1.1\r\nX: " + std::string(kLimits.head - 23, 'a') + "\r\n\r\n",
       ""},
      {"body at its limit",
       "POST /x HTTP/1.1\r\nContent-Length: 4096\r\n\r\n" + std::string(kLimits.body, 'b'), ""},
  };
  for (const Case& c : cases) {
    // Steps of 1 put a break between every two bytes, also inside a CRLF, while 1 << 20 exceeds
    // every case and delivers it in one call.
    for (size_t step : {size_t{1}, size_t{7}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      const Outcome o = Frame(c.request + c.after, step);
      // The size means nothing unless the request is complete, so a failure here ends the test and
      // prints the status.
      ASSERT_EQ(o.state, State::kComplete) << o.status;
      EXPECT_EQ(o.size, c.request.size());
    }
  }
}

TEST(RequestFramer, WaitsForTheRestOfARequest) {
  // Each text stops just short of an end: before the blank line, inside it, one byte before the
  // body's fifth, before the last chunk, and after a trailer line without the closing blank line.
  for (const std::string& partial : {
           std::string("GET /metrics HTTP/1.1\r\nHost: a\r\n"),
           std::string("GET /metrics HTTP/1.1\r\nHost: a\r\n\r"),
           std::string("POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhell"),
           std::string("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"),
           std::string("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: 1\r\n"),
       }) {
    SCOPED_TRACE(partial);
    // Frame stops at the first other state, so this also shows that no shorter prefix it tried was
    // completed or refused.
    EXPECT_EQ(Frame(partial, 3).state, State::kNeedMore);
  }
}

TEST(RequestFramer, RefusesWhatItWouldHaveToHold) {
  const std::string post = "POST /x HTTP/1.1\r\n";
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  // Several cases end before the part that is too large, since a declared size is enough to
  // refuse: hex 1001 is 4097, one over the limit. Four chunks of hex 400 add up to exactly 4096,
  // and the fifth goes over. The endless lines never reach a CRLF, so the refusal can't wait for
  // one.
  const Case cases[] = {
      {"head over its limit, one line", "GET / HTTP/1.1\r\nX: " + std::string(kLimits.head, 'a'),
       431},
      {"head over its limit, many lines",
       "GET / HTTP/1.1\r\n" + Repeat("a: b\r\n", kLimits.head / 6) + "\r\n", 431},
      {"request line over the head's limit", "GET /" + std::string(kLimits.head, 'p'), 431},
      {"length over the limit", post + "Content-Length: 4097\r\n\r\n", 413},
      {"length past 64 bits", post + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
      {"length not a number", post + "Content-Length: -1\r\n\r\n", 400},
      {"length empty", post + "Content-Length: \r\n\r\n", 400},
      {"chunk over the limit", chunked + "1001\r\n", 413},
      {"chunk size past 64 bits", chunked + "fffffffffffffffffffff\r\n", 413},
      {"chunks over the limit in all",
       chunked + Repeat("400\r\n" + std::string(1024, 'c') + "\r\n", 5), 413},
      {"endless chunk size line", chunked + std::string(kLimits.body + 1, '1'), 413},
      {"endless trailer", chunked + "0\r\nT: " + std::string(kLimits.body, 't'), 413},
      {"chunk size not hex", chunked + "zz\r\n", 400},
      {"chunk size missing", chunked + ";ext\r\n", 400},
      {"chunk data too long", chunked + "2\r\nabc\r\n", 400},
      {"coded body", post + "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\n", 415},
      {"coded chunks", post + "Content-Encoding: br\r\nTransfer-Encoding: chunked\r\n\r\n", 415},
      {"unknown transfer coding", post + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
  };
  for (const Case& c : cases) {
    // The status must not depend on how the bytes arrive, so each case runs byte by byte and in
    // one piece.
    for (size_t step : {size_t{1}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      const Outcome o = Frame(c.bytes, step);
      ASSERT_EQ(o.state, State::kRefused);
      EXPECT_EQ(o.status, c.status);
    }
  }
}

}  // namespace
