/*
 * Routes std::cout into stdio's stdout and remembers why the first write failed. The constructor
 * swaps the sink in and the destructor puts the old buffer back. In between, the sink's overrides
 * pass each write or flush to stdio and report errors to Failed, whose record Finish turns into
 * text.
 */
#include "sys/stdout_watch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "sys/ascii.h"

namespace sys {

void StdoutWatch::Sink::Failed(int err) {
  // Later failures do not replace the first cause. An errno of 0 becomes EIO, since 0 stands for
  // no failure.
  if (error_ == 0) error_ = err != 0 ? err : EIO;
}

StdoutWatch::Sink::int_type StdoutWatch::Sink::overflow(int_type c) {
  // An eof argument carries no character to write, and not_eof reports success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  // Cleared so that a stale errno is not taken for the cause.
  errno = 0;
  if (std::fputc(traits_type::to_char_type(c), stdout) == EOF) {
    Failed(errno);
    return traits_type::eof();
  }
  return c;
}

std::streamsize StdoutWatch::Sink::xsputn(const char* s, std::streamsize n) {
  // Streams hand over empty pieces, sometimes with no buffer behind them.
  if (n <= 0) return 0;
  errno = 0;
  const size_t written = std::fwrite(s, 1, static_cast<size_t>(n), stdout);
  if (written < static_cast<size_t>(n)) Failed(errno);
  return static_cast<std::streamsize>(written);
}

int StdoutWatch::Sink::sync() {
  errno = 0;
  if (std::fflush(stdout) == 0) return 0;
  Failed(errno);
  return -1;
}

// Works because sink_ is declared before saved_ and is thus already constructed.
StdoutWatch::StdoutWatch() : saved_(std::cout.rdbuf(&sink_)) {}

StdoutWatch::~StdoutWatch() {
  std::cout.flush();
  std::cout.rdbuf(saved_);
}

std::optional<std::string> StdoutWatch::Finish() {
  std::cout.flush();
  // A stream that has gone bad may skip its own flush, so the sink is synced directly as well.
  sink_.pubsync();
  std::string cause;
  if (sink_.error() != 0) {
    cause = std::strerror(sink_.error());
    if (!cause.empty()) cause[0] = LowerAscii(cause[0]);
  } else if (std::ferror(stdout)) {
    // Someone else's write failed through stdio, which kept no cause.
    cause = "some output was not written";
  } else {
    return std::nullopt;
  }
  return "write /dev/stdout: " + cause;
}

}  // namespace sys
