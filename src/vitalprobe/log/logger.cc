#include "vitalprobe/log/logger.h"

#include <source_location>

#include "vitalprobe/log/location.h"

namespace vitalprobe::log {

EnhancedLogger::EnhancedLogger(const Settings& settings, const sys::Env& env, std::FILE* console)
    : env_(env), console_(console) {
  if (auto opened = OpenLogLocation(settings.folder, settings.file_name, settings.fallbacks, env)) {
    file_ = std::make_unique<RotatingFile>(std::move(opened->path), std::move(opened->fd),
                                           settings.max_bytes, settings.backups, env);
  }
  // The file is chosen first because SetLogLevel already writes a line.
  if (std::string level = env.Getenv("LOG_LEVEL").value_or(""); !level.empty()) {
    SetLogLevel(ParseLogLevel(level));
  }
}

void EnhancedLogger::Log(Level level, const Message& message, std::span<const Field> fields,
                 const Caller& caller) {
  std::lock_guard lock(mu_);
  if (static_cast<int>(level) > static_cast<int>(level_)) return;
  const auto now = env_.Now();
  // A write failure of the log is no failure of the program.
  if (file_) {
    // The file takes a line in one write, and none larger than its largest
    // size: only a line it takes is made whole.
    std::uint64_t size = 0;
    WriteLine([&size](std::string_view piece) { size += piece.size(); }, now, level, message,
              fields, caller);
    if (!file_->Takes(size)) return;
    std::string line;
    line.reserve(size);
    WriteLine([&line](std::string_view piece) { line += piece; }, now, level, message, fields,
              caller);
    file_->Write(line);
  } else if (console_ != nullptr) {
    WriteLine(console_, now, level, message, fields, caller);
  }
}

void EnhancedLogger::SetLogLevel(Level level) {
  {
    // The lock must end before Log is called, since Log takes the same non-recursive mutex.
    std::lock_guard lock(mu_);
    level_ = level;
  }
  auto here = std::source_location::current();
  // This info line passes the new filter too: after a change to error it is dropped, as 4 > 2.
  Log(Level::kInfo, "Log level set to: " + std::string(LevelWord(level)), {},
      Caller{here.file_name(), here.line()});
}

}  // namespace vitalprobe::log
