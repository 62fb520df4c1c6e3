/*
 * Builds the command tree and answers questions about it by following parent pointers upwards.
 * Flag lookups start at the command's own sets and climb through the persistent sets of its
 * ancestors, so the nearest flag of a name wins; InheritedFlags asks the same lookup to leave out
 * hidden ones. The streams of a run are kept on the root alone, and every command reaches them
 * through Root().
 */
#include "cli/command.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace cli {
namespace {

bool ByName(const Flag* a, const Flag* b) { return a->name() < b->name(); }

}  // namespace

Command::Command(std::string name, std::string short_help, std::string long_help)
    : name_(std::move(name)), short_help_(std::move(short_help)), long_help_(std::move(long_help)) {
  // A leading '-' would make the word look like a flag when a command line is searched, and a
  // blank would blur the borders between names in Path().
  if (name_.empty() || name_[0] == '-' || name_.find_first_of(" \t\n") != std::string::npos) {
    throw std::logic_error("bad command name \"" + name_ + "\"");
  }
  // Each set consults the other when a flag is defined, so one name or short form cannot be both
  // local and persistent on the same command.
  local_.PairWith(&persistent_);
  persistent_.PairWith(&local_);
}

Command& Command::AddCommand(std::string name, std::string short_help, std::string long_help) {
  if (FindChild(name) != nullptr) {
    throw std::logic_error("command \"" + name + "\" added twice to \"" + Path() + "\"");
  }
  children_.push_back(
      std::make_unique<Command>(std::move(name), std::move(short_help), std::move(long_help)));
  // Children are allocated one by one, so the returned reference and the parent_ pointers of
  // grandchildren stay valid when the vector grows.
  children_.back()->parent_ = this;
  return *children_.back();
}

Flag* Command::LookupFlag(std::string_view name) const {
  if (Flag* f = local_.Lookup(name)) return f;
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_.Lookup(name)) return f;
  }
  return nullptr;
}

Flag* Command::LookupShorthand(char shorthand) const {
  if (Flag* f = local_.LookupShorthand(shorthand)) return f;
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    Flag* f = c->persistent_.LookupShorthand(shorthand);
    // A flag whose name a nearer level took is out of reach altogether.
    if (f != nullptr && LookupFlag(f->name()) == f) return f;
  }
  return nullptr;
}

bool Command::Given(std::string_view name) const {
  const Flag* f = LookupFlag(name);
  return f != nullptr && f->given();
}

int Command::GivenCount() const {
  int count = 0;
  // The two lists share no flag: the first holds this command's sets, the second only ancestors'
  // flags that are still reachable, so nothing is counted twice.
  for (const Flag* f : OwnFlags()) count += f->given();
  for (const Flag* f : InheritedFlags()) count += f->given();
  return count;
}

std::vector<const Flag*> Command::OwnFlags() const {
  std::vector<const Flag*> flags;
  for (const FlagSet* set : {&local_, &persistent_}) {
    for (const auto& f : set->flags()) flags.push_back(f.get());
  }
  std::sort(flags.begin(), flags.end(), ByName);
  return flags;
}

std::vector<const Flag*> Command::InheritedFlags() const {
  std::vector<const Flag*> flags;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const auto& f : c->persistent_.flags()) {
      // Hidden when a nearer level holds the name.
      if (LookupFlag(f->name()) == f.get()) flags.push_back(f.get());
    }
  }
  std::sort(flags.begin(), flags.end(), ByName);
  return flags;
}

std::ostream& Command::out() const {
  const Command& root = Root();
  // Outside a run out_ is null unless set otherwise, and output goes to std::cout.
  return root.out_ != nullptr ? *root.out_ : std::cout;
}

std::ostream& Command::err() const {
  const Command& root = Root();
  return root.err_ != nullptr ? *root.err_ : std::cerr;
}

std::string Command::Path() const {
  return parent_ == nullptr ? name_ : parent_->Path() + " " + name_;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

const Command& Command::Root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

std::vector<Command*> Command::Children() const {
  std::vector<Command*> children;
  for (const auto& c : children_) children.push_back(c.get());
  std::sort(children.begin(), children.end(),
            [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return children;
}

Command* Command::FindChild(std::string_view name) const {
  for (const auto& c : children_) {
    if (c->name_ == name) return c.get();
  }
  return nullptr;
}

}  // namespace cli
