// The reader's scanner against the library parser: the same texts accepted,
// the same events with the same values, and the same error texts, for the
// whole text and for the text in pieces of one byte.
#include "wire/json_reader_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sys/replace.h"

namespace wire::json_scan {
namespace {

// The events as text, from either side.
struct Trace : Events {
  std::string out;
  bool null() override { return out += "n ", true; }
  bool boolean(bool v) override { return out += v ? "t " : "f ", true; }
  bool number_integer(int64_t v) override { return out += "i" + std::to_string(v) + " ", true; }
  bool number_unsigned(uint64_t v) override { return out += "u" + std::to_string(v) + " ", true; }
  bool number_float(double v, const std::string& text) override {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return out += "d" + std::string(buf) + "/" + text + " ", true;
  }
  bool string(std::string& v) override { return out += "s<" + v + "> ", true; }
  bool key(std::string& k) override { return out += "k<" + k + "> ", true; }
  bool start_object(std::size_t) override { return out += "{ ", true; }
  bool end_object() override { return out += "} ", true; }
  bool start_array(std::size_t) override { return out += "[ ", true; }
  bool end_array() override { return out += "] ", true; }
};

struct LibraryTrace : Trace {
  std::string error;
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    error.erase(0, error.find("] ") + 2);
    return false;
  }
};

struct Outcome {
  bool ok;
  std::string events;
  std::string error;
};

Outcome Library(const std::string& text) {
  LibraryTrace t;
  bool ok = nlohmann::json::sax_parse(text, &t);
  return {ok, t.out, t.error};
}

// The library, except that a NUL byte is a control character like any other
// where the library would end the text at it. (The texts tried hold one
// control character at most.)
Outcome Expected(const std::string& text) {
  if (text.find('\0') == std::string::npos) return Library(text);
  std::string other = text;
  std::replace(other.begin(), other.end(), '\0', '\x01');
  Outcome o = Library(other);
  o.error = sys::ReplaceAll(o.error, "<U+0001>", "<U+0000>");
  o.error = sys::ReplaceAll(o.error, "U+0001 (SOH) must be escaped to \\u0001",
                            "U+0000 (NUL) must be escaped to \\u0000");
  return o;
}

Outcome Ours(const std::string& text, bool bytewise) {
  size_t at = 0;
  JsonPieces pieces = [&](std::string_view* piece) {
    if (at >= text.size()) return false;
    size_t n = bytewise ? 1 : text.size();
    *piece = std::string_view(text).substr(at, n);
    at += n;
    return true;
  };
  Trace t;
  std::string error;
  bool ok = Scan(pieces, &t, &error);
  return {ok, t.out, error};
}

void ExpectSame(const std::string& text) {
  Outcome want = Expected(text);
  for (bool bytewise : {false, true}) {
    Outcome got = Ours(text, bytewise);
    ASSERT_EQ(got.ok, want.ok) << (bytewise ? "bytewise: " : "") << testing::PrintToString(text)
                               << " " << want.error;
    ASSERT_EQ(got.events, want.events) << testing::PrintToString(text);
    ASSERT_EQ(got.error, want.error) << testing::PrintToString(text);
  }
}

const std::string kSeeds[] = {
    R"({"a":[1,-2,3.5,1e5,-0,0.5E-3,18446744073709551615,18446744073709551616,)"
    R"(-9223372036854775808,-9223372036854775809,true,false,null],"b":{"c":{}},"d":[]})",
    R"(["x\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000"])",
    "\xEF\xBB\xBF{\"a\" : 1 }\n",
    "[\n  {\"k\":\n\"v\" },\n\t[1e400, 2]\r\n]  ",
    "\"top\"", "12", "null", " ", "", "{}\0xyz",
    "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf\"]",
    R"({"a":1}})", R"([[[],[[1]],{"x":[{}]}]])",
    // Containers closed and opened again after the last string or number.
    "[{\"a\":[1]},[[true]],\n {\"b\":[2,{\"c\":\"d\"}]}]",
};

TEST(JsonScan, SeedsAsTheLibrary) {
  for (const std::string& seed : kSeeds) ExpectSame(seed);
  ExpectSame(std::string("{}\0xyz", 6));
  ExpectSame(std::string("[\0]", 3));
  ExpectSame(std::string("[\"a\0\"]", 6));
}

// Every seed cut short, with one character replaced, and with one inserted.
TEST(JsonScan, MutationsAsTheLibrary) {
  const std::string bytes[] = {"\"", "\\", ",", ":", "]", "}", "[", "{", "0", "-", ".", "e",
                               "x", std::string(1, '\0'), "\n", " ", "\x01", "\xc3", "\xff",
                               "\xed\xa0\x80", "u", "1"};
  for (const std::string& seed : kSeeds) {
    for (size_t i = 0; i <= seed.size(); ++i) {
      ExpectSame(seed.substr(0, i));
      for (const std::string& b : bytes) {
        if (i < seed.size()) ExpectSame(seed.substr(0, i) + b + seed.substr(i + 1));
        ExpectSame(seed.substr(0, i) + b + seed.substr(i));
      }
    }
  }
}

// Past 1 MiB since the last string or number began, the text is not kept
// whole for the error text: it names the same place and kind, and quotes the
// end of what the library quotes, whole text or in pieces alike.
TEST(JsonScan, LongRunsQuotedInPart) {
  auto repeat = [](const std::string& unit, size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += unit;
    return out;
  };
  const size_t kRun = size_t{3} << 20;
  const std::string texts[] = {
      "{\"k\":[" + repeat("true,[],\n", kRun) + "tru]}",
      "{\"k\":[" + repeat(" \t\r\n", kRun) + "x]}",
      "{\"k\":[" + repeat("[[],[[]],{}],", kRun) + "x",
      "{\"k\":[[[{" + repeat("\n ", kRun) + "\x01",
      "{\"k\":[" + repeat("{},", kRun / 4) + "{}" + repeat(" ", kRun) + "x",
      "[\"" + repeat("ab\\n\xc3\xa9", kRun) + "\x01\"]",
      "[\"" + repeat("abc", kRun) + "\xff\"]",
      "{\"a\" \"" + repeat("abc", kRun),
      "[1" + repeat("0123456789", kRun) + ".x]",
      "[-1.5e-" + repeat("0123456789", kRun) + "e]",
      "{}" + repeat(" ", kRun) + "x",
  };
  constexpr std::string_view kQuote = "last read: '";
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    Outcome want = Library(text);
    size_t quote = want.error.find(kQuote);
    ASSERT_NE(quote, std::string::npos) << want.error.substr(0, 200);
    for (size_t piece : {text.size(), size_t{4093}, size_t{1}}) {
      size_t at = 0;
      JsonPieces pieces = [&](std::string_view* out) {
        if (at >= text.size()) return false;
        *out = std::string_view(text).substr(at, piece);
        at += out->size();
        return true;
      };
      Trace t;
      std::string error;
      ASSERT_FALSE(Scan(pieces, &t, &error));
      ASSERT_GT(error.size(), quote + kQuote.size());
      EXPECT_EQ(error.substr(0, quote + kQuote.size()), want.error.substr(0, quote + kQuote.size()));
      std::string rest = error.substr(quote + kQuote.size());
      // About half the cap to the cap, control characters written as <U+XXXX>.
      EXPECT_GT(rest.size(), size_t{1} << 18);
      EXPECT_LT(rest.size(), size_t{8} << 20);
      EXPECT_TRUE(want.error.ends_with(rest)) << rest.substr(0, 100);
    }
  }
}

// Nesting is limited, the same in every piece of the text.
TEST(JsonScan, NestingLimit) {
  ExpectSame(std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']'));
  std::string deep = "\n " + std::string(kMaxDepth + 1, '[');
  for (bool bytewise : {false, true}) {
    Outcome got = Ours(deep, bytewise);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "parse error at line 2, column 10002: nesting deeper than 10000 levels");
  }
}

// A key longer than the consumer's room arrives cut to one byte more, in
// every piece of the text, escapes and multi-byte characters included.
TEST(JsonScan, KeyCutPastItsRoom) {
  struct Roomy : Trace {
    size_t KeyRoom() override { return 3; }
  };
  const struct {
    std::string text, events;
  } cases[] = {
      {R"({"abc":1})", "{ k<abc> u1 } "},
      {R"({"abcd":1})", "{ k<abcd> u1 } "},
      {R"({"abcdefgh":"abcdefgh"})", "{ k<abcd> s<abcdefgh> } "},
      {R"({"ab\u0063\u0064\u0065":1})", "{ k<abcd> u1 } "},
      {"{\"\xc3\xa9\xc3\xa9\xc3\xa9\":1}", "{ k<\xc3\xa9\xc3\xa9> u1 } "},
      {"{\"" + std::string(3 << 20, 'k') + "\":1}", "{ k<kkkk> u1 } "},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{7}, c.text.size()}) {
      size_t at = 0;
      JsonPieces pieces = [&](std::string_view* out) {
        if (at >= c.text.size()) return false;
        *out = std::string_view(c.text).substr(at, piece);
        at += out->size();
        return true;
      };
      Roomy t;
      std::string error;
      ASSERT_TRUE(Scan(pieces, &t, &error)) << error;
      EXPECT_EQ(t.out, c.events) << c.text.substr(0, 40) << " in pieces of " << piece;
    }
  }
}

// Scans `text` with `events`, whole and in pieces of one byte; the outcome
// must not depend on the pieces.
Outcome ScanWith(const std::string& text, Trace& events) {
  Outcome whole;
  for (bool bytewise : {false, true}) {
    size_t at = 0;
    JsonPieces pieces = [&](std::string_view* piece) {
      if (at >= text.size()) return false;
      *piece = std::string_view(text).substr(at, bytewise ? 1 : text.size());
      at += piece->size();
      return true;
    };
    events.out.clear();
    std::string error;
    bool ok = Scan(pieces, &events, &error);
    if (!bytewise) {
      whole = {ok, events.out, error};
    } else {
      EXPECT_EQ(ok, whole.ok) << testing::PrintToString(text);
      EXPECT_EQ(error, whole.error) << testing::PrintToString(text);
    }
  }
  return whole;
}

// A wanted number longer than the consumer's room is not held: an integer
// overflows, another number arrives cut, as a float NaN; its syntax is
// checked to its end as ever.
TEST(JsonScan, NumberCutPastItsRoom) {
  struct Roomy : Trace {
    size_t NumberRoom() override { return 3; }
  };
  const struct {
    std::string text, events, error;
  } cases[] = {
      {"[123,-12]", "[ u123 i-12 ] ", ""},
      {"[-1.5e7,0.25]", "[ dnan/-1.... dnan/0.2... ] ", ""},
      {"[1.5,1" + std::string(3 << 20, '0') + "e1]", "[ d1.5/1.5 dnan/100... ] ", ""},
      {"[1234]", "[ ", "number overflow parsing '123...'"},
      {"[-1" + std::string(3 << 20, '0') + "]", "[ ", "number overflow parsing '-10...'"},
  };
  for (const auto& c : cases) {
    Roomy t;
    Outcome got = ScanWith(c.text, t);
    EXPECT_EQ(got.ok, c.error.empty()) << got.error;
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.events, c.events) << c.text.substr(0, 20);
  }
  for (const std::string text : {"[12345.]", "[1234e+]", "[-12345e"}) {
    Roomy t;
    Outcome got = ScanWith(text, t);
    Outcome want = Library(text);
    EXPECT_FALSE(got.ok) << text;
    EXPECT_EQ(got.error, want.error) << text;
  }
}

// A skipped string may hold any bytes and lone surrogates; the rest of the
// text is read, and its errors told, as the library does with that string
// made valid (the same length, so that the places agree), except that a
// quote that would begin with that string begins after it.
TEST(JsonScan, SkippedStringsTakeAnyBytes) {
  struct Skipper : Trace {
    Use StringUsage(bool) override { return Use::kSkip; }
  };
  const struct {
    std::string text, valid, unquoted;
  } cases[] = {
      {"[\"\xe9\"]", "[\"a\"]", ""},
      {"{\"\xff\":\"\xe9\\ud800\"}", "{\"a\":\"a\\u0041\"}", ""},
      {"[\"\\udc00\",\"\xed\xa0\x80\"]", "[\"\\u0041\",\"aaa\"]", ""},
      {"[\"\xe9\" x]", "[\"a\" x]", "\"a\""},
      {"[\"\\udc00\",]", "[\"\\u0041\",]", "\"\\u0041\""},
      {"[\"\xe9\"\n  1]", "[\"a\"\n  1]", ""},
      {"{\"\xe9\" 1}", "{\"a\" 1}", ""},
      {"{\"a\":\"\xc3\"} x", "{\"a\":\"a\"} x", "\"a\""},
      {"[\"\xe9\",\"\xe9\xe9\" 1.5", "[\"a\",\"aa\" 1.5", ""},
      {"[\"\xe9\",tru]", "[\"a\",tru]", "\"a\""},
      {"[\"\\ud800\\u00e9\" \x01", "[\"\\u0041\\u00e9\" \x01", "\"\\u0041\\u00e9\""},
  };
  for (const auto& c : cases) {
    Skipper skipper;
    Outcome got = ScanWith(c.text, skipper);
    Outcome want = Library(c.valid);
    want.error = sys::ReplaceAll(want.error, "last read: '" + c.unquoted, "last read: '");
    EXPECT_EQ(got.ok, want.ok) << testing::PrintToString(c.text);
    EXPECT_EQ(got.error, want.error) << testing::PrintToString(c.text);
  }
  // Its syntax is still checked: a bad escape, a control character, no end.
  for (const std::string text : {"[\"\xe9\\q\"]", "[\"\xe9\x01\"]", "[\"\xe9\\u12\"]", "[\"\xe9"}) {
    Skipper skipper;
    EXPECT_FALSE(ScanWith(text, skipper).ok) << testing::PrintToString(text);
  }
}

// A checked string is given in parts, unescaped, none larger than 1 MiB,
// then arrives empty; its encoding is checked as when it is kept.
TEST(JsonScan, CheckedStringsArriveInParts) {
  struct Checker : Trace {
    std::string parts;
    size_t largest = 0;
    bool stop = false;
    Use StringUsage(bool key) override { return key ? Use::kKeep : Use::kCheck; }
    bool string_part(std::string_view part) override {
      parts += part;
      largest = std::max(largest, part.size());
      return !stop;
    }
  };
  const std::string long_text(3 << 20, 'x');
  const struct {
    std::string text, parts, events;
  } cases[] = {
      {R"({"k":"a\"b\u00e9"})", "a\"b\xc3\xa9", "{ k<k> s<> } "},
      {"[\"" + long_text + "\",\"\"]", long_text, "[ s<> s<> ] "},
  };
  for (const auto& c : cases) {
    Checker checker;
    Outcome got = ScanWith(c.text, checker);
    EXPECT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.events, c.events);
    EXPECT_EQ(checker.parts.size(), c.parts.size() * 2);  // whole, then bytewise
    EXPECT_EQ(checker.parts.substr(0, c.parts.size()), c.parts);
    EXPECT_LE(checker.largest, size_t{1} << 20);
  }
  for (const std::string text : {"[\"\xe9\"]", "[\"\\udc00\"]"}) {
    Checker checker;
    EXPECT_EQ(ScanWith(text, checker).error, Library(text).error);
  }
  Checker stopper;
  stopper.stop = true;
  Outcome stopped = ScanWith(R"(["ab"])", stopper);
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.error, "");
}

}  // namespace
}  // namespace wire::json_scan
