/*
 * Checks the text of a log line: time, level, msg, fields, then func, with values quoted where
 * needed. FormatLine builds the line as one string and WriteLine hands the same bytes to a sink in
 * pieces; both take the message whole or as a list of views. The expected times depend on the
 * process's time zone, so a test that formats a time holds a ScopedTz while it does.
 */
#include "vitalprobe/log/line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_env.h"

namespace vitalprobe::log {
namespace {

using vplog_test::FakeEnv;
using vplog_test::ScopedTz;

struct LineCase {
  const char* name;
  Level level;
  std::string message;
  std::vector<Field> fields;
  // Left empty, the line has no func part. Otherwise the folders are cut:
  // /work/src/vitalprobe/cmd/counter.cc with 42 is written as counter.cc:42.
  Caller caller;
  std::string want;
};

TEST(LineTest, FormsEveryLevelWithFieldsAndCaller) {
  ScopedTz tz("UTC0");
  const std::string t = "time=\"2025-03-04T10:11:12Z\" ";
  const std::vector<LineCase> cases = {
      {"bare message", Level::kInfo, "hello", {}, {}, t + "level=info msg=hello\n"},
      {"caller base name", Level::kInfo, "unable to query metrics endpoint", {},
       {"/work/src/vitalprobe/cmd/counter.cc", 42},
       t + "level=info msg=\"unable to query metrics endpoint\" func=\"counter.cc:42\"\n"},
      {"caller without folder", Level::kDebug, "x", {}, {"main.cc", 7},
       t + "level=debug msg=x func=\"main.cc:7\"\n"},
      {"warning word", Level::kWarning, "w", {}, {}, t + "level=warning msg=w\n"},
      {"error word", Level::kError, "e", {}, {}, t + "level=error msg=e\n"},
      {"fatal word", Level::kFatal, "f", {}, {}, t + "level=fatal msg=f\n"},
      {"fields between msg and func", Level::kInfo, "query",
       {{"url", "http://127.0.0.1:5000/gpumetrics"}, {"status", "200"}}, {"a.cc", 1},
       t + "level=info msg=query url=\"http://127.0.0.1:5000/gpumetrics\" status=200 "
           "func=\"a.cc:1\"\n"},
      {"empty message", Level::kInfo, "", {}, {}, t + "level=info msg=\n"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(FormatLine(FakeEnv::DefaultNow(), c.level, c.message, c.fields, c.caller), c.want)
        << c.name;
  }
}

TEST(LineTest, QuotesValuesOutsideTheBareSet) {
  // Bare are ASCII letters, digits and -./@^_+, and also the empty value; one other character puts
  // the whole value in quotes. The NUL case gives its length, 8, because a plain literal would end
  // at the NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"abcXYZ0189", "abcXYZ0189"},
      {"-./@^_+", "-./@^_+"},
      {"a b", "\"a b\""},
      {"key=value", "\"key=value\""},
      {"host:50061", "\"host:50061\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"l1\nl2\tx\r", "\"l1\\nl2\\tx\\r\""},
      {std::string("nul\0bel\a", 8), "\"nul\\x00bel\\a\""},
      {"\x1b[31m\x7f", "\"\\x1b[31m\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},          // valid UTF-8 stays
      {"bad\xff\xc3", "\"bad\\xff\\xc3\""},        // invalid bytes escaped
      {"c1\xc2\x85", "\"c1\\u0085\""},             // C1 control character
  };
  for (const auto& [value, want] : cases) {
    std::string out;
    AppendValue(out, value);
    EXPECT_EQ(out, want) << "value: " << value;
  }
}

// A line handed on in pieces is the line whole, byte for byte, whatever its
// length and escapes; no piece is much larger than 64 KiB.
TEST(LineTest, WrittenInPiecesAsWhole) {
  ScopedTz tz("UTC0");
  auto repeat = [](const std::string& unit, size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += unit;
    return out;
  };
  // Escaping multiplies some of these: 300000 bytes of 0xff become four characters each, 1200000
  // in all, so that line needs at least 19 pieces under the bound checked below.
  const std::string messages[] = {
      "", "plain", "say \"hi\"", repeat("\xff", 300000), repeat("\x01", 200000),
      repeat("\\\"", 100000), repeat("caf\xc3\xa9 \xc2\x85", 70000),
  };
  const std::vector<Field> fields = {{"error", "x y"}};
  for (const std::string& message : messages) {
    std::string whole = FormatLine(FakeEnv::DefaultNow(), Level::kInfo, message, fields,
                                   {"src/check.cc", 7});
    std::string pieces;
    size_t largest = 0;
    WriteLine(
        [&](std::string_view piece) {
          pieces += piece;
          largest = std::max(largest, piece.size());
        },
        FakeEnv::DefaultNow(), Level::kInfo, message, fields, {"src/check.cc", 7});
    EXPECT_EQ(pieces, whole) << message.substr(0, 20);
    EXPECT_LE(largest, (size_t{64} << 10) + 8);
  }
}

// A message in parts is written as the message whole: the quoting decision
// sees every part, and a rune split between parts is still one rune.
TEST(LineTest, MessageInPartsAsWhole) {
  ScopedTz tz("UTC0");
  const std::string messages[] = {
      "abc", "ab cd", "caf\xc3\xa9", "c1\xc2\x85", "smile \xf0\x9f\x98\x80!", "bad\xff\xc3",
      "\xe2\x82", "q\"\\\n",
  };
  auto line = [](const Message& message) {
    return FormatLine(FakeEnv::DefaultNow(), Level::kInfo, message, {}, {"a.cc", 1});
  };
  for (const std::string& message : messages) {
    const std::string whole = line(message);
    const std::string_view text = message;
    // Two parts at every cut, and one part per byte with empty parts between.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      // Cuts at 0 and at the end give an empty part. In the café text a cut at 4 puts the two
      // bytes of the é in different parts, and the line must still keep it unescaped.
      std::vector<std::string_view> parts = {text.substr(0, cut), text.substr(cut)};
      EXPECT_EQ(line(parts), whole) << message << " cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < text.size(); ++i) {
      bytes.push_back(text.substr(i, 1));
      // An empty part must not end a rune that is still open: the four bytes of the emoji are
      // spread over seven parts here.
      bytes.emplace_back();
    }
    EXPECT_EQ(line(bytes), whole) << message;
  }
}

TEST(LineTest, TimeIsLocalWithZoneOffset) {
  // A POSIX TZ offset is what is added to local time to reach UTC, so its sign is the reverse of
  // the printed one: -5:30 turns 10:11:12 into 15:41:12+05:30, and 3 turns it into 07:11:12-03:00.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"UTC0", "2025-03-04T10:11:12Z"},
      {"<+0530>-5:30", "2025-03-04T15:41:12+05:30"},
      {"<-03>3", "2025-03-04T07:11:12-03:00"},
  };
  for (const auto& [zone, want] : cases) {
    ScopedTz tz(zone);
    EXPECT_EQ(FormatTime(FakeEnv::DefaultNow()), want) << zone;
  }
}

}  // namespace
}  // namespace vitalprobe::log
