/*
 * Runs the command-line parser on words cut from fuzz input and reports any broken property
 * through Fail. RunCommandLine builds a fresh tree, swaps its configuration hook and handlers for
 * harmless ones, executes the words and compares the status with the error stream. When parsing
 * gets as far as a handler, CheckedHandler examines the command's flags from inside the run, while
 * their parsed values are still in the tree. GenericTree supplies a tree made to reach many of the
 * parser's cases.
 */
#include "fuzz/cli/cli_harness.h"

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/execute.h"
#include "cli/values.h"
#include "fuzz/fuzz_support.h"

namespace fuzz {
namespace {

template <class T>
void ExpectIntReadsBack(const cli::Flag& f) {
  T back{};
  // The parsed value is compared only when parsing succeeded. Get<T> must name the C++ type that
  // matches the flag's type, which the switch in ExpectReadsBack sees to.
  if (cli::ParseInt(f.ValueText(), &back) != cli::ParseError::kNone || back != f.Get<T>()) {
    Fail("an integer flag's text does not read back", f.name() + "=" + f.ValueText());
  }
}

void ExpectReadsBack(const cli::Flag& f) {
  switch (f.type()) {
    case cli::FlagType::kBool: {
      bool back;
      if (cli::ParseBool(f.ValueText(), &back) != cli::ParseError::kNone || back != f.Get<bool>()) {
        Fail("a bool flag's text does not read back", f.name() + "=" + f.ValueText());
      }
      break;
    }
    case cli::FlagType::kString:
      // Text needs no parser here: the flag's text must be the value itself.
      if (f.ValueText() != f.Get<std::string>()) Fail("a text flag's text differs", f.name());
      break;
    case cli::FlagType::kInt32: ExpectIntReadsBack<int32_t>(f); break;
    case cli::FlagType::kInt64: ExpectIntReadsBack<int64_t>(f); break;
    case cli::FlagType::kUint32: ExpectIntReadsBack<uint32_t>(f); break;
    case cli::FlagType::kUint64: ExpectIntReadsBack<uint64_t>(f); break;
    case cli::FlagType::kFloat64: {
      // Every NaN is written "NaN", which reads back as the quiet NaN: its
      // sign and payload are not kept, -0's sign is.
      double back = 0;
      const double v = f.Get<double>();
      const bool read = cli::ParseFloat(f.ValueText(), &back) == cli::ParseError::kNone;
      // Plain == falls short twice: NaN equals nothing, itself included, and 0 equals -0, so NaN
      // is tested apart and the sign bits are compared too.
      const bool same = std::isnan(v) ? std::isnan(back)
                                      : back == v && std::signbit(back) == std::signbit(v);
      if (!read || !same) {
        Fail("a float flag's text does not read back", f.name() + "=" + f.ValueText());
      }
      break;
    }
  }
}

cli::Status CheckedHandler(cli::Command& cmd, const std::vector<std::string>&) {
  // Inherited flags are included so that a required or given flag of a parent command is checked
  // as well.
  std::vector<const cli::Flag*> flags = cmd.OwnFlags();
  for (const cli::Flag* f : cmd.InheritedFlags()) flags.push_back(f);
  for (const cli::Flag* f : flags) {
    if (f->required() && !f->given()) {
      Fail("a handler ran without a required flag", f->name());
    }
    if (f->given() != cmd.Given(f->name())) Fail("Given disagrees with the flag", f->name());
    if (f->given()) ExpectReadsBack(*f);
  }
  return cli::Status();
}

// Every command of the tree that has a handler gets the checked one.
void ReplaceHandlers(cli::Command& cmd) {
  if (cmd.Runnable()) {
    // The replaced handler may own the values the flags are bound to.
    cmd.SetHandler([owner = cmd.handler()](cli::Command& c, const std::vector<std::string>& args) {
      return CheckedHandler(c, args);
    });
  }
  for (cli::Command* child : cmd.Children()) ReplaceHandlers(*child);
}

}  // namespace

std::unique_ptr<cli::Command> GenericTree() {
  // The flags are given no variable of their own (nullptr), so the checks read their values from
  // the flags.
  auto root = std::make_unique<cli::Command>("prog", "a test program");
  cli::FlagSet& top = root->PersistentFlags();
  top.Bool("verbose", 'v', nullptr, false, "more output");
  top.String("name", 'n', nullptr, "", "a name");
  top.Uint32("port", 'p', nullptr, 50061, "a port");
  root->SilenceUsage();

  cli::Command& show = root->AddCommand("show", "a group");
  cli::Command& item = show.AddCommand("item", "one item");
  cli::FlagSet& f = item.Flags();
  f.Bool("all", 'a', nullptr, false, "every field");
  f.Bool("json", 'j', nullptr, false, "as JSON");
  f.Int32("count", 'c', nullptr, -1, "how many");
  f.Int64("offset", '\0', nullptr, 0, "where to start");
  // The one required flag: `show item` without it must fail before the handler runs, or
  // CheckedHandler reports it.
  f.Uint64("id", 'i', nullptr, 0, "the id").MarkRequired();
  f.Float64("threshold", 't', nullptr, 0.5, "a limit");
  // Has the same long name as the root's persistent flag but no short form, so lookups by name
  // have two candidates on this command.
  f.String("name", '\0', nullptr, "local", "shadows the root's");
  item.SetHandler(CheckedHandler);
  item.SetCheck([](cli::Command&, const std::vector<std::string>& args) {
    // One argument passes; two give an error, which must come out as status 1 with "Error: " in
    // front.
    return args.size() <= 1 ? cli::Status() : cli::Status::Error("at most one argument");
  });

  cli::Command& set = root->AddCommand("set", "changes");
  set.PersistentFlags().Float64("level", 'l', nullptr, 0, "a level");
  cli::Command& value = set.AddCommand("value", "one value");
  // Claims the letter h, commonly short for help, for a flag of its own.
  value.Flags().Bool("help-me", 'h', nullptr, false, "takes -h");
  value.SetHandler(CheckedHandler);
  return root;
}

int RunCommandLine(std::span<const TreeBuilder> trees, const uint8_t* data, size_t size) {
  // Without a first byte there is nothing to choose a tree by.
  if (size == 0) return 0;
  // With two trees, a first byte of 7 picks index 1 and 8 picks index 0.
  const TreeBuilder& build = trees[data[0] % trees.size()];
  std::vector<std::string> words;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // At most 64 words are taken, and input beyond them is ignored. The bytes "a", NUL, NUL, "b"
  // give "a", "" and "b", while a NUL at the very end adds no empty word.
  while (!rest.empty() && words.size() < 64) {
    size_t end = rest.find('\0');
    words.emplace_back(rest.substr(0, end));
    // The last word has no NUL after it; emptying the rest ends the loop, where npos + 1 would
    // wrap to 0 and start again.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }

  std::unique_ptr<cli::Command> root = build();
  // The hook and the handlers must be replaced before Execute, which may call them.
  root->SetConfigHook([](cli::Command&) { return cli::Status(); });
  ReplaceHandlers(*root);
  std::ostringstream out;
  std::ostringstream err;
  const int status = cli::Execute(*root, words, out, err);
  // The three checks tie status and error stream together: 1 needs a message that starts with
  // "Error: ", and 0 needs an empty stream.
  if (status != 0 && status != 1) Fail("status is neither 0 nor 1", std::to_string(status));
  if (status == 1 && !err.str().starts_with("Error: ")) {
    Fail("an error without \"Error: \"", err.str());
  }
  if (status == 0 && !err.str().empty()) {
    Fail("a success wrote to the error stream", err.str());
  }
  return 0;
}

}  // namespace fuzz
