/*
 * Turns the argument list into a CommandLine in one pass. A word is help, stream, a numeric option
 * or else a metric name, so an unknown option such as -x ends up among the metrics. A numeric
 * option takes the following word through ReadValue, which parses it with ReadUnsigned; a failure
 * there ends the pass with the error text set.
 */
#include "tallyscan/options.h"

#include <limits>

namespace tallyscan {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The name an option that takes a number is reported by ("-d", "-p", "-i"),
// or an empty text when `arg` is no such option.
std::string_view NumericOption(std::string_view arg) {
  if (arg == "-d" || arg == "-p") return arg;
  // Both spellings map to -i, so error texts use the short form and ReadCommandLine compares one
  // name only.
  if (arg == "-i" || arg == "--interval") return "-i";
  return {};
}

// Reads the value of option `name` from args[*next] and moves past it.
// Nothing, with `error` set, when the value is missing or invalid.
std::optional<uint64_t> ReadValue(const std::vector<std::string_view>& args, size_t* next,
                                  std::string_view name, std::string* error) {
  if (*next >= args.size()) {
    *error = "Option " + std::string(name) + " requires a numeric argument";
    return std::nullopt;
  }
  // The word is consumed even when it looks like an option: in "-d -s" the text "-s" is read as
  // the duration and fails, since no digit follows the sign.
  const std::string_view text = args[(*next)++];
  const std::optional<uint64_t> value = ReadUnsigned(text);
  if (!value) *error = "Invalid value for " + std::string(name) + ": " + std::string(text);
  return value;
}

}  // namespace

std::optional<uint64_t> ReadUnsigned(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at >= text.size() || !IsDigit(text[at])) return std::nullopt;

  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    const auto digit = static_cast<uint64_t>(text[at] - '0');
    // Tests before multiplying, so that value * 10 + digit cannot wrap. At 1844674407370955161 a
    // next digit of 5 passes, as (kMax - 5) / 10 is that same number, while 6 gives one less and
    // is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Unsigned subtraction wraps, so "-1" yields 2^64-1 and "-0" yields 0.
  return negative ? uint64_t{0} - value : value;
}

CommandLine ReadCommandLine(const std::vector<std::string_view>& args) {
  CommandLine line;
  Settings& s = line.settings;
  for (size_t next = 0; next < args.size();) {
    const std::string_view arg = args[next++];
    if (arg == "-h" || arg == "--help") {
      // Words before -h have been read by now, so "-d x -h" fails while "-h -d x" shows the help.
      line.action = CommandLine::Action::kHelp;
      return line;
    }
    if (arg == "-s" || arg == "--stream") {
      s.stream = true;
      continue;
    }
    const std::string_view option = NumericOption(arg);
    if (option.empty()) {
      s.metrics.emplace_back(arg);
      continue;
    }
    const std::optional<uint64_t> value = ReadValue(args, &next, option, &line.error);
    if (!value) {
      line.action = CommandLine::Action::kFail;
      s.metrics.clear();
      return line;
    }
    if (option == "-d") s.duration_us = *value;
    if (option == "-p") s.ptl_delay_ms = static_cast<uint32_t>(*value);  // low 32 bits
    if (option == "-i") s.interval_ms = *value;
  }
  return line;
}

std::string UsageText(std::string_view program) {
  const std::string name(program);
  return "Usage: " + name + " [OPTIONS] [METRICS...]\n"
         "\n"
         "Options:\n"
         "  -h, --help          Show this help message and exit\n"
         "  -d <duration>       Sampling duration in microseconds (default: 1000)\n"
         "  -p <delay>          PTL delay in milliseconds (default: 10)\n"
         "  -s, --stream        Stream mode: loop sample+emit NDJSON until SIGTERM/SIGINT\n"
         "  -i, --interval <ms> Stream emit interval in milliseconds (default: 1000)\n"
         "\n"
         "Arguments:\n"
         "  METRICS             List of metric fields to collect\n"
         "\n"
         "Example:\n"
         "  " + name + " -d 2000 -p 20 metric1 metric2\n";
}

}  // namespace tallyscan
