// The reader's scanner against the library parser: the same texts accepted,
// the same events with the same values, and the same error texts, for the
// whole text and for the text in pieces of one byte.
#include "wire/json_reader_scan.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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
  Outcome want = Library(text);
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

// A long run without strings or numbers is not kept whole for the error
// text: it names the same place and kind, and quotes the end of the run.
TEST(JsonScan, LongRunsQuotedInPart) {
  std::string text = "{\"k\":[";
  while (text.size() < (size_t{3} << 20)) text += "true,[],\n";
  text += "tru]}";
  Outcome want = Library(text);
  Outcome got = Ours(text, false);
  ASSERT_FALSE(got.ok);
  constexpr std::string_view kQuote = "last read: '";
  size_t quote = want.error.find(kQuote);
  ASSERT_NE(quote, std::string::npos) << want.error.substr(0, 200);
  EXPECT_EQ(got.error.substr(0, quote + kQuote.size()), want.error.substr(0, quote + kQuote.size()));
  std::string quoted = got.error.substr(quote + kQuote.size());
  EXPECT_LT(quoted.size(), size_t{2} << 20);
  EXPECT_TRUE(want.error.ends_with(quoted.substr(quoted.size() - 1000)));
}

}  // namespace
}  // namespace wire::json_scan
