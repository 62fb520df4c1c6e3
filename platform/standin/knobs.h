// Test knobs of the platform stand-ins. Each stand-in call reads its
// behaviour from ZEL_STANDIN_* environment variables and, when
// ZEL_STANDIN_RECORD names a file, appends one line per call to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// The integer value of knob `name`, or `fallback` when it is unset or empty.
// A value that is not a whole integer within [min, max] aborts the process
// with a message: a misconfigured test must not pass by accident.
int64_t IntKnob(const char* name, int64_t fallback, int64_t min, int64_t max);

// The text of knob `name`, or an empty text when it is unset.
std::string TextKnob(const char* name);

// Appends `line` and a line feed to the record file, if one is configured.
void Record(std::string_view line);

// Throws what ZEL_STANDIN_THROW asks for: "std" throws std::runtime_error
// with the text of ZEL_STANDIN_THROW_MESSAGE, "other" throws an int.
void MaybeThrow();

// `text` in double quotes, with '"' and '\\' after a backslash and every byte
// outside printable ASCII written as `byte_escape` and two hex digits: a C
// escape (\xNN) by default, so the record shows names byte for byte.
std::string Quoted(std::string_view text, std::string_view byte_escape = "\\x");

// `metrics` as a bracketed, comma-separated list of Quoted() names.
std::string QuotedList(const std::vector<std::string>& metrics);

}  // namespace standin
