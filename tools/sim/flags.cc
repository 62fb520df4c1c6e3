/*
 * Reads flags as plain text pairs, leaving it to the caller to check names and to turn values into
 * numbers with ParseNumber.
 */
#include "sim/flags.h"

#include <cstdio>

namespace sim {

bool ReadFlags(int argc, char** argv, std::vector<Flag>* out, bool* help, std::string* error) {
  *help = false;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "-h" || name == "--help") {
      *help = true;
      continue;
    }
    Flag f;
    // The first equals sign splits the word, so "--name=a=b" has the value "a=b".
    if (size_t eq = name.find('='); eq != std::string::npos && name.starts_with("--")) {
      f.name = name.substr(0, eq);
      f.value = name.substr(eq + 1);
    } else if (i + 1 < argc) {
      f.name = name;
      f.value = argv[++i];
    } else {
      *error = "missing value of " + name;
      return false;
    }
    out->push_back(std::move(f));
  }
  return true;
}

std::optional<int> ParseNumber(const std::string& text, int low, int high) {
  // Nine digits reach at most 999999999, which fits a 32-bit int, so stoi below cannot throw.
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    // Signs and spaces are refused too, so negative numbers never parse.
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int n = std::stoi(text);
  if (n < low || n > high) return std::nullopt;
  return n;
}

int UsageError(const char* program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\nRun '%s --help' for usage.\n", program, why.c_str(), program);
  return 2;
}

}  // namespace sim
