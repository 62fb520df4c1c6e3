/*
 * Implements flags of seven value types behind one class, with a variant of target pointers
 * recording the type. The typed definers of FlagSet all go through Define, which refuses bad names
 * and clashes before it builds a Flag holding its default. Set later parses text into the target
 * and marks the flag as given, while Get and ValueText read the target back. ParseValue and
 * FormatValue pick the conversion for the type at compile time.
 */
#include "cli/flag.h"

#include <stdexcept>
#include <type_traits>

namespace cli {
namespace {

// Serves both the default's text and the current value's, so equal values of a type read the same
// in either place.
template <class T>
std::string FormatValue(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_same_v<T, double>) {
    return FormatFloat(value);
  } else {
    return std::to_string(value);
  }
}

// The last branch covers the four integer types, with the type of out telling ParseInt which one
// is wanted. Strings are taken as they are, empty ones included, and cannot fail.
template <class T>
ParseError ParseValue(std::string_view text, T* out) {
  if constexpr (std::is_same_v<T, bool>) {
    return ParseBool(text, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out->assign(text);
    return ParseError::kNone;
  } else if constexpr (std::is_same_v<T, double>) {
    return ParseFloat(text, out);
  } else {
    return ParseInt(text, out);
  }
}

// Refuses blanks, control characters and "=", as well as a leading '-', which would blur the
// dashes typed before the name; "dry-run" passes.
bool ValidName(std::string_view name) {
  if (name.empty() || name[0] == '-') return false;
  for (char c : name) {
    if (c == '=' || c <= ' ' || c == 0x7f) return false;
  }
  return true;
}

// '\0' stands for no short form and is valid. Otherwise only printable ASCII from '!' to '~'
// passes, less '-' and '='.
bool ValidShorthand(char c) { return c == '\0' || (c > ' ' && c < 0x7f && c != '-' && c != '='); }

}  // namespace

// Without a target the value lives in own_, so target_ points into the Flag itself and the object
// must stay at its address. Starting own_ as T{} selects the alternative that std::get<T> needs;
// with another one active it would throw. A caller's target receives the default at once and must
// outlive the flag's use.
template <class T>
Flag::Flag(std::string name, char shorthand, T* target, T def, std::string usage)
    : name_(std::move(name)), shorthand_(shorthand), usage_(std::move(usage)), own_(T{}) {
  if (target == nullptr) target = &std::get<T>(own_);
  *target = def;
  target_ = target;
  default_text_ = FormatValue(def);
}

// The constructor's body is visible only here, so these instantiations are what other sources link
// against. A new value type needs a line here and one for Get below, besides its conversions and
// its TypeName case.
template Flag::Flag(std::string, char, bool*, bool, std::string);
template Flag::Flag(std::string, char, std::string*, std::string, std::string);
template Flag::Flag(std::string, char, int32_t*, int32_t, std::string);
template Flag::Flag(std::string, char, int64_t*, int64_t, std::string);
template Flag::Flag(std::string, char, uint32_t*, uint32_t, std::string);
template Flag::Flag(std::string, char, uint64_t*, uint64_t, std::string);
template Flag::Flag(std::string, char, double*, double, std::string);

ParseError Flag::Set(std::string_view text) {
  ParseError error = std::visit(
      [&](auto* target) {
        // Parsing works on a copy, so a bad text changes neither the target nor the given mark.
        // After "3" and then "x" on an integer flag, the value is still 3 and the flag counts as
        // given; after two good texts the later one stands.
        auto value = *target;
        ParseError e = ParseValue(text, &value);
        if (e == ParseError::kNone) *target = std::move(value);
        return e;
      },
      target_);
  if (error == ParseError::kNone) given_ = true;
  return error;
}

template <class T>
const T& Flag::Get() const {
  // The type must match exactly: reading an int32 flag as int64 throws instead of converting.
  T* const* target = std::get_if<T*>(&target_);
  if (target == nullptr) throw std::logic_error("flag --" + name_ + " read as another type");
  return **target;
}

template const bool& Flag::Get<bool>() const;
template const std::string& Flag::Get<std::string>() const;
template const int32_t& Flag::Get<int32_t>() const;
template const int64_t& Flag::Get<int64_t>() const;
template const uint32_t& Flag::Get<uint32_t>() const;
template const uint64_t& Flag::Get<uint64_t>() const;
template const double& Flag::Get<double>() const;

std::string Flag::ValueText() const {
  return std::visit([](auto* target) { return FormatValue(*target); }, target_);
}

const char* Flag::TypeName() const {
  switch (type()) {
    case FlagType::kBool: return "";
    case FlagType::kString: return "string";
    case FlagType::kInt32: return "int32";
    case FlagType::kInt64: return "int64";
    case FlagType::kUint32: return "uint32";
    case FlagType::kUint64: return "uint64";
    case FlagType::kFloat64: return "float";
  }
  // Reached only by a value outside the enumerators; leaving out a default case lets compilers
  // warn when a new type is not handled.
  return "";
}

// Gives "-h, --help", or just "--help" when there is no short form.
std::string Flag::DisplayName() const {
  if (shorthand_ == '\0') return "--" + name_;
  return std::string("-") + shorthand_ + ", --" + name_;
}

// All checks come before the insertion, so a throw leaves the set as it was. The flag is allocated
// on its own, which keeps the returned reference valid as flags_ grows.
template <class T>
Flag& FlagSet::Define(std::string name, char shorthand, T* target, T def, std::string usage) {
  if (!ValidName(name)) throw std::logic_error("bad flag name \"" + name + "\"");
  if (!ValidShorthand(shorthand)) throw std::logic_error("bad short form of flag --" + name);
  // The peer is the other set of the same command, or null for a set used alone. Ancestors are not
  // searched, so a command may reuse an inherited name and hide that flag.
  for (const FlagSet* set : {static_cast<const FlagSet*>(this), peer_}) {
    if (set == nullptr) continue;
    if (set->Lookup(name) != nullptr) throw std::logic_error("flag --" + name + " defined twice");
    if (shorthand != '\0' && set->LookupShorthand(shorthand) != nullptr) {
      throw std::logic_error(std::string("short form -") + shorthand + " of --" + name +
                             " already in use");
    }
  }
  flags_.push_back(
      std::make_unique<Flag>(std::move(name), shorthand, target, std::move(def), std::move(usage)));
  return *flags_.back();
}

// The definers fix the pointer type, so a caller may pass nullptr as target; Define could not
// deduce T from a bare nullptr.
Flag& FlagSet::Bool(std::string name, char shorthand, bool* target, bool def, std::string usage) {
  return Define(std::move(name), shorthand, target, def, std::move(usage));
}
Flag& FlagSet::String(std::string name, char shorthand, std::string* target, std::string def,
                      std::string usage) {
  return Define(std::move(name), shorthand, target, std::move(def), std::move(usage));
}
Flag& FlagSet::Int32(std::string name, char shorthand, int32_t* target, int32_t def,
                     std::string usage) {
  return Define(std::move(name), shorthand, target, def, std::move(usage));
}
Flag& FlagSet::Int64(std::string name, char shorthand, int64_t* target, int64_t def,
                     std::string usage) {
  return Define(std::move(name), shorthand, target, def, std::move(usage));
}
Flag& FlagSet::Uint32(std::string name, char shorthand, uint32_t* target, uint32_t def,
                      std::string usage) {
  return Define(std::move(name), shorthand, target, def, std::move(usage));
}
Flag& FlagSet::Uint64(std::string name, char shorthand, uint64_t* target, uint64_t def,
                      std::string usage) {
  return Define(std::move(name), shorthand, target, def, std::move(usage));
}
Flag& FlagSet::Float64(std::string name, char shorthand, double* target, double def,
                       std::string usage) {
  return Define(std::move(name), shorthand, target, def, std::move(usage));
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& flag : flags_) {
    if (flag->name() == name) return flag.get();
  }
  return nullptr;
}

Flag* FlagSet::LookupShorthand(char shorthand) const {
  // Flags without a short form store '\0', so the search would otherwise return the first of them.
  if (shorthand == '\0') return nullptr;
  for (const auto& flag : flags_) {
    if (flag->shorthand() == shorthand) return flag.get();
  }
  return nullptr;
}

}  // namespace cli
