// The leveled logger of vitalprobe: chooses its file at construction, takes
// its level from LOG_LEVEL, and writes one line per message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "sys/env.h"
#include "vitalprobe/log/backups.h"
#include "vitalprobe/log/level.h"
#include "vitalprobe/log/line.h"
#include "vitalprobe/log/rotating_file.h"

namespace vitalprobe::log {

struct Settings {
  std::string folder = "/var/log/";  // a fixed system path; LOGDIR replaces it
  std::string file_name = "vitalprobe.log";
  bool fallbacks = true;
  std::uint64_t max_bytes = 10 * 1024 * 1024;
  BackupPolicy backups;
};

class EnhancedLogger {
 public:
  // Opens the log (Settings, LOGDIR, the fallbacks); when no location opens,
  // lines go to console. Then applies LOG_LEVEL when it is set and not empty.
  EnhancedLogger(const Settings& settings, const sys::Env& env, std::FILE* console = stdout);

  // Writes one line when the logger's level admits the message's level.
  void Log(Level level, const Message& message, std::span<const Field> fields,
           const Caller& caller);

  // Sets the level and logs "Log level set to: <word>" at the new level.
  void SetLogLevel(Level level);

  // The log file's path, or an empty text when lines go to the console.
  std::string path() const { return file_ ? file_->path() : std::string(); }

 private:
  const sys::Env& env_;
  std::FILE* console_;
  std::unique_ptr<RotatingFile> file_;
  Level level_ = Level::kInfo;
  std::mutex mu_;
};

}  // namespace vitalprobe::log
