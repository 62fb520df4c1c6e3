// The tallyscan command line: its settings, how its arguments are read and
// its usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyscan {

struct Settings {
  uint64_t duration_us = 1000;  // -d
  uint32_t ptl_delay_ms = 10;   // -p
  bool stream = false;          // -s, --stream
  uint64_t interval_ms = 1000;  // -i, --interval
  std::vector<std::string> metrics;  // every other argument, in order
};

struct CommandLine {
  enum class Action { kSample, kHelp, kFail };
  Action action = Action::kSample;
  Settings settings;
  std::string error;  // for kFail: the message, without its line end
};

// Reads the arguments that follow the program name, left to right. Options
// are whole words; -d, -p and -i take the next argument whatever it holds.
// -h/--help stops reading; the first bad value fails the whole line.
CommandLine ReadCommandLine(const std::vector<std::string_view>& args);

// A base-10 unsigned number: leading white space, an optional sign, then
// digits as far as they go (the rest is ignored). Nothing when no digit
// follows or the magnitude exceeds 2^64-1. A minus sign negates modulo 2^64.
std::optional<uint64_t> ReadUnsigned(std::string_view text);

// The usage text, `program` being the name the program was invoked by.
std::string UsageText(std::string_view program);

}  // namespace tallyscan
