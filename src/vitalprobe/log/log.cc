/*
 * Keeps one process-wide logger behind free functions: Init creates it, Log forwards to it and
 * Close destroys it. While there is none, Log writes to standard error.
 */
#include "vitalprobe/log/log.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace vitalprobe::log {

namespace {

std::unique_ptr<EnhancedLogger>& ProcessLogger() {
  static std::unique_ptr<EnhancedLogger> logger;
  return logger;
}

// Separate from the pointer so that an Init after Close has no effect.
bool g_opened = false;

}  // namespace

void Init(const sys::Env& host, const Settings& settings) {
  if (g_opened) return;
  g_opened = true;
  ProcessLogger() = std::make_unique<EnhancedLogger>(settings, host);
}

void Log(Level level, const Message& message, std::initializer_list<Field> fields,
         std::source_location where) {
  Caller caller{where.file_name(), where.line()};
  if (const auto& logger = ProcessLogger()) {
    logger->Log(level, message, fields, caller);
    return;
  }
  // Without a logger there is no configured level, so info is the limit and debug messages are
  // dropped.
  if (static_cast<int>(level) > static_cast<int>(Level::kInfo)) return;
  // No host yet: the time is the system clock's.
  WriteLine(stderr, std::chrono::system_clock::now(), level, message, fields, caller);
}

void Close() { ProcessLogger().reset(); }

}  // namespace vitalprobe::log
