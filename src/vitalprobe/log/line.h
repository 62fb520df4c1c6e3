// The text form of one log line: key=value pairs separated by one blank,
// in the order time, level, msg, the caller's fields, func.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vitalprobe/log/level.h"

namespace vitalprobe::log {

struct Field {
  std::string_view key;
  std::string value;
};

// The message of a line, whole or in parts that are written as their
// concatenation, so that a long message need not be joined first. Holds
// views: what it names must outlive it.
class Message {
 public:
  Message(std::string_view whole) : whole_(whole) {}
  Message(const std::string& whole) : whole_(whole) {}
  Message(const char* whole) : whole_(whole) {}
  Message(std::span<const std::string_view> parts) : parts_(parts), in_parts_(true) {}
  Message(const std::vector<std::string_view>& parts) : Message(std::span(parts)) {}

  std::span<const std::string_view> parts() const {
    return in_parts_ ? parts_ : std::span<const std::string_view>(&whole_, 1);
  }

 private:
  std::string_view whole_;
  std::span<const std::string_view> parts_;
  bool in_parts_ = false;
};

// Where a message was logged from; an empty file means unknown, and the line
// then carries no func field.
struct Caller {
  std::string_view file;  // a path; only its base name is written
  unsigned line = 0;
};

// The moment in local time as RFC 3339 text to the second, with the zone as
// "Z" or a signed offset.
std::string FormatTime(std::chrono::system_clock::time_point when);

// Appends a value bare when it holds only ASCII letters, digits and
// - . / @ ^ _ +, else in double quotes with backslash escapes.
void AppendValue(std::string& out, std::string_view value);

// One whole line, ending with a line end.
std::string FormatLine(std::chrono::system_clock::time_point when, Level level,
                       const Message& message, std::span<const Field> fields,
                       const Caller& caller);

// The same line handed to `out` in pieces of about 64 KiB, in order, so that
// a line of any length (a whole answer and its escapes) is never held whole.
using LineSink = std::function<void(std::string_view piece)>;
void WriteLine(const LineSink& out, std::chrono::system_clock::time_point when, Level level,
               const Message& message, std::span<const Field> fields, const Caller& caller);
// The same written to a stream, flushed after it.
void WriteLine(std::FILE* out, std::chrono::system_clock::time_point when, Level level,
               const Message& message, std::span<const Field> fields, const Caller& caller);

}  // namespace vitalprobe::log
