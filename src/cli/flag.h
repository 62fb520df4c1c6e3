// Flags: a typed value bound to a variable, a short form, a help text and the
// "given" bit that commands test instead of the value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/values.h"

namespace cli {

enum class FlagType { kBool, kString, kInt32, kInt64, kUint32, kUint64, kFloat64 };

class Flag {
 public:
  using Value = std::variant<bool, std::string, int32_t, int64_t, uint32_t, uint64_t, double>;
  using Target =
      std::variant<bool*, std::string*, int32_t*, int64_t*, uint32_t*, uint64_t*, double*>;

  // Writes `def` into the target; a null target makes the flag keep its own.
  template <class T>
  Flag(std::string name, char shorthand, T* target, T def, std::string usage);

  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }  // '\0' when none
  const std::string& usage() const { return usage_; }
  FlagType type() const { return static_cast<FlagType>(target_.index()); }
  bool is_bool() const { return type() == FlagType::kBool; }

  // True once the flag was on the command line, whatever its value.
  bool given() const { return given_; }
  bool required() const { return required_; }
  Flag& MarkRequired() {
    required_ = true;
    return *this;
  }

  // Parses `text` into the value and marks the flag given. On failure the
  // value and the given bit stay as they were.
  ParseError Set(std::string_view text);

  // The current value. Throws std::logic_error when T is not the flag's type.
  template <class T>
  const T& Get() const;

  std::string ValueText() const;
  const std::string& DefaultText() const { return default_text_; }
  // "string", "uint32", ...; "" for bool, which takes no value word.
  const char* TypeName() const;
  // "-i, --id" or "--id": how parser messages name the flag.
  std::string DisplayName() const;

 private:
  std::string name_;
  char shorthand_;
  std::string usage_;
  Value own_;
  Target target_;
  std::string default_text_;
  bool given_ = false;
  bool required_ = false;
};

// The flags of one command at one level (local or persistent), in definition
// order. Two sets can be paired so that a name or short form is unique across
// both (a command's local and persistent flags).
class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Defining a name or short form twice throws std::logic_error.
  Flag& Bool(std::string name, char shorthand, bool* target, bool def, std::string usage);
  Flag& String(std::string name, char shorthand, std::string* target, std::string def,
               std::string usage);
  Flag& Int32(std::string name, char shorthand, int32_t* target, int32_t def, std::string usage);
  Flag& Int64(std::string name, char shorthand, int64_t* target, int64_t def, std::string usage);
  Flag& Uint32(std::string name, char shorthand, uint32_t* target, uint32_t def, std::string usage);
  Flag& Uint64(std::string name, char shorthand, uint64_t* target, uint64_t def, std::string usage);
  Flag& Float64(std::string name, char shorthand, double* target, double def, std::string usage);

  Flag* Lookup(std::string_view name) const;
  Flag* LookupShorthand(char shorthand) const;
  const std::vector<std::unique_ptr<Flag>>& flags() const { return flags_; }

  void PairWith(const FlagSet* peer) { peer_ = peer; }

 private:
  template <class T>
  Flag& Define(std::string name, char shorthand, T* target, T def, std::string usage);

  std::vector<std::unique_ptr<Flag>> flags_;
  const FlagSet* peer_ = nullptr;
};

}  // namespace cli
