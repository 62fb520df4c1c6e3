// The one log of vitalprobe. Open it once at start-up; then every part of
// the program logs through Log, which records the caller's file and line.
//
//   log::Init(host);
//   log::Log(log::Level::kInfo, "metrics endpoint url=" + url);
//   log::Log(log::Level::kInfo, "query failed", {{"error", err}});
//   log::Log(log::Level::kInfo, std::vector<std::string_view>{"response=", text});
#pragma once

#include <initializer_list>
#include <source_location>
#include <string_view>

#include "vitalprobe/log/level.h"
#include "vitalprobe/log/line.h"
#include "vitalprobe/log/logger.h"

namespace vitalprobe::log {

// Sets the process's log up from settings on `host`, which must outlive the
// log. Only the first call does anything. Messages logged before it go to
// standard error.
void Init(const sys::Env& host, const Settings& settings = {});

void Log(Level level, const Message& message, std::initializer_list<Field> fields = {},
         std::source_location where = std::source_location::current());

// Closes the log file. Nothing is buffered and compression is done at
// rotation, so nothing is pending when the process ends without it.
void Close();

}  // namespace vitalprobe::log
