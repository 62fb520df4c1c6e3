/*
 * Walks the words of a command line from left to right, passing flag words to a long or a short
 * reader and collecting the rest as positionals. Both readers share the loop's index and leave it
 * on the value word they took, so the loop's own increment steps past it. Flags are set as they
 * are read, so those before a failing word stay set. FlagWords follows the same rules to count
 * words, but sets nothing.
 */
#include "cli/flag_parser.h"

#include <string_view>

#include "cli/command.h"

namespace cli {
namespace {

Status SetValue(Flag& flag, std::string_view value) {
  ParseError error = flag.Set(value);
  if (error == ParseError::kNone) return Status();
  return Status::Error("invalid argument " + Quote(value) + " for " + Quote(flag.DisplayName()) +
                       " flag: " + Reason(error));
}

// --name, --name=value or --name value; *i is on the flag word and is moved
// past its value word when one is taken.
Status ParseLong(Command& cmd, const std::vector<std::string>& words, size_t* i) {
  const std::string& word = words[*i];
  std::string_view body = std::string_view(word).substr(2);
  // A bare "--" does not get here, as ParseFlags stops at it; this refuses forms such as "---x"
  // and "--=5".
  if (body.empty() || body[0] == '-' || body[0] == '=') {
    return Status::Error("bad flag syntax: " + word);
  }
  size_t eq = body.find('=');
  std::string_view name = body.substr(0, eq);
  Flag* flag = cmd.LookupFlag(name);
  if (flag == nullptr) return Status::Error("unknown flag: --" + std::string(name));
  if (eq != std::string_view::npos) return SetValue(*flag, body.substr(eq + 1));
  if (flag->is_bool()) return SetValue(*flag, "true");
  if (*i + 1 >= words.size())
    return Status::Error("flag needs an argument: --" + std::string(name));
  return SetValue(*flag, words[++*i]);
}

// -abc: value-less flags in a row; the first flag that takes a value takes
// the rest of the word ("-ivalue", "-i=value") or the next word.
Status ParseShort(Command& cmd, const std::vector<std::string>& words, size_t* i) {
  const std::string& word = words[*i];
  std::string_view rest = std::string_view(word).substr(1);
  while (!rest.empty()) {
    const char c = rest[0];
    Flag* flag = cmd.LookupShorthand(c);
    if (flag == nullptr) {
      return Status::Error(std::string("unknown shorthand flag: '") + c + "' in " + word);
    }
    // Tested before the bool case: otherwise "-a=false" would set a to true and then look up "="
    // as a flag.
    if (rest.size() >= 2 && rest[1] == '=') return SetValue(*flag, rest.substr(2));
    if (flag->is_bool()) {
      if (Status s = SetValue(*flag, "true"); !s.ok()) return s;
      rest.remove_prefix(1);
      continue;
    }
    if (rest.size() > 1) return SetValue(*flag, rest.substr(1));
    if (*i + 1 >= words.size()) {
      return Status::Error(std::string("flag needs an argument: '") + c + "' in " + word);
    }
    return SetValue(*flag, words[++*i]);
  }
  return Status();
}

// A lone "-" counts as positional, and the length test is what lets callers read word[1].
bool IsFlagWord(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

}  // namespace

Status ParseFlags(Command& cmd, const std::vector<std::string>& words,
                  std::vector<std::string>* positionals) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      positionals->insert(positionals->end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                          words.end());
      break;
    }
    if (!IsFlagWord(word)) {
      positionals->push_back(word);
      continue;
    }
    Status s = word[1] == '-' ? ParseLong(cmd, words, &i) : ParseShort(cmd, words, &i);
    if (!s.ok()) return s;
  }
  return Status();
}

// Has to agree with ParseLong and ParseShort on when the next word is consumed. Take a bool flag a
// and a string flag b: in "-ab" b is the last letter, so the next word is its value and the answer
// is 2; in "-abx" the value is "x" and the answer is 1.
size_t FlagWords(const Command& cmd, const std::vector<std::string>& words, size_t i) {
  const std::string& word = words[i];
  if (!IsFlagWord(word) || word == "--" || i + 1 >= words.size()) return 1;
  if (word[1] == '-') {
    if (word.find('=') != std::string::npos) return 1;
    const Flag* flag = cmd.LookupFlag(std::string_view(word).substr(2));
    return flag != nullptr && !flag->is_bool() ? 2 : 1;
  }
  for (size_t k = 1; k < word.size(); ++k) {
    const Flag* flag = cmd.LookupShorthand(word[k]);
    if (flag == nullptr) return 1;
    if (!flag->is_bool()) return k + 1 == word.size() ? 2 : 1;
    if (k + 1 < word.size() && word[k + 1] == '=') return 1;
  }
  return 1;
}

}  // namespace cli
