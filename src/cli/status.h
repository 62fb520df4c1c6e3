// The outcome of a hook, an argument check or a handler of the command tree.
#pragma once

#include <string>
#include <utility>

namespace cli {

class [[nodiscard]] Status {
 public:
  // Success: the run goes on (hooks, checks) or ends with status 0 (handlers).
  Status() = default;

  // A failure: the executor prints "Error: <message>" and, unless the command
  // has silenced usage, its usage text; the run ends with status 1.
  static Status Error(std::string message) { return Status(Kind::kError, 1, std::move(message)); }

  // Ends the run at once with `code`, printing nothing more; for programs
  // whose commands choose their own exit status.
  static Status Exit(int code) { return Status(Kind::kExit, code, {}); }

  bool ok() const { return kind_ == Kind::kOk; }
  bool is_error() const { return kind_ == Kind::kError; }
  bool is_exit() const { return kind_ == Kind::kExit; }
  // 0 on success, 1 on error, the chosen status on exit.
  int exit_code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  enum class Kind { kOk, kError, kExit };
  Status(Kind kind, int code, std::string message)
      : kind_(kind), code_(code), message_(std::move(message)) {}

  Kind kind_ = Kind::kOk;
  int code_ = 0;
  std::string message_;
};

}  // namespace cli
