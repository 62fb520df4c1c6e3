/*
 * Pins down the Json value type and the text written from it. The value tests build small trees
 * with Set, Append and Push, then check member order, key ownership, copies, moves and the
 * exception raised by a call on the wrong kind. The text tests compare CompactJson, IndentedJson,
 * AppendIndentedJson and JsonQuote output byte for byte with expected strings. Number output is
 * checked twice: against a table of exact texts, and by parsing random values back and comparing
 * their bits.
 */
#include "wire/json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>

namespace wire {
namespace {

// The second Set of "b" overwrites the value in the first slot instead of adding a member, so "b"
// still precedes "a". Find signals a missing key with a null pointer, which is why the lookup of
// "a" is asserted before it is dereferenced.
TEST(JsonValue, SetKeepsOrderAndReplacesInPlace) {
  Json o = Json::Object();
  o.Set("b", Json::Int(1));
  o.Set("a", Json::Int(2));
  o.Set("b", Json::Int(3));
  EXPECT_EQ(CompactJson(o), R"({"b":3,"a":2})");
  ASSERT_NE(o.Find("a"), nullptr);
  EXPECT_EQ(o.Find("a")->int_value(), 2);
  EXPECT_EQ(o.Find("c"), nullptr);
}

TEST(JsonValue, KeysOwnedOrBorrowed) {
  const std::string schema_name = "Borrowed";
  const std::string literal = "\"Plain\"";
  Json o = Json::Object();
  {
    std::string own = "Own";
    o.Set(own, Json::Int(1));
    own = "changed";  // the member has its own copy
  }
  // Borrow stores a pointer into schema_name instead of a copy, so that string has to outlive both
  // o and the copy made below.
  o.Append(Json::Key::Borrow(schema_name), Json::Int(2));
  // A borrowed literal already includes its quotes. Its key text is Plain, so the Set that follows
  // finds this member and changes 3 to 4 without adding a fourth one.
  o.Append(Json::Key::BorrowLiteral(literal), Json::Int(3));
  o.Set("Plain", Json::Int(4));  // found through the text between the quotes

  // Clearing o after the copy would expose an owned key that was merely shared with it.
  Json copy = o;
  o = Json();  // the copy keeps its own keys
  EXPECT_EQ(CompactJson(copy), R"({"Own":1,"Borrowed":2,"Plain":4})");
  ASSERT_NE(copy.Find("Own"), nullptr);
  EXPECT_EQ(copy.members()[0].first.view(), "Own");
  // Comparing addresses, not text, proves that the copied key still borrows from schema_name.
  EXPECT_EQ(copy.members()[1].first.view().data(), schema_name.data());
  EXPECT_EQ(copy.members()[2].first.literal(), literal);
  // A key that was not given as a literal reports an empty one.
  EXPECT_EQ(copy.members()[0].first.literal(), "");
}

TEST(JsonValue, CopiesAndMoves) {
  Json inner = Json::Object();
  inner.Set("s", Json::String(std::string(40, 'x')));
  Json list = Json::Array();
  list.Push(inner);
  list.Push(Json::Double(1.5));

  Json copy = list;
  // The list took its own copy of inner at Push, so this change must reach neither list nor copy.
  inner.Set("s", Json::Int(0));  // copies are deep
  EXPECT_EQ(CompactJson(copy), CompactJson(list));
  EXPECT_NE(CompactJson(copy.items()[0]), CompactJson(inner));

  Json moved = std::move(copy);
  EXPECT_TRUE(copy.is_null());  // a moved-from value is null
  EXPECT_EQ(CompactJson(moved), CompactJson(list));

  // Assigning a part of a value to the value itself.
  moved = moved.items()[0];
  // The source here is an element of the array being replaced. The assignment must secure that
  // element before it releases the old contents, or it would read freed memory.
  EXPECT_EQ(CompactJson(moved), R"({"s":")" + std::string(40, 'x') + R"("})");
  Json& self = moved;
  // Moving a value onto itself must leave it an object; it must not end up null as the moved-from
  // copy above does.
  moved = std::move(self);
  EXPECT_EQ(moved.kind(), Json::Kind::kObject);
}

TEST(JsonValue, CallsOnAValueOfAnotherKindThrow) {
  // The kinds do not convert into one another: Uint(1) refuses int_value() although 1 would fit,
  // and the string "1" is not parsed. A separate callable per row lets the loop go on after a
  // throw.
  const std::function<void()> calls[] = {
      [] { Json::Int(1).string_value(); },
      [] { Json::String("1").int_value(); },
      [] { Json::Uint(1).int_value(); },
      [] { Json().items(); },
      [] { Json::Array().members(); },
      [] { Json().Push(Json()); },
      [] { Json::Array().Set("a", Json()); },
      [] { Json::Array().Append("a", Json()); },
      [] { Json::Bool(true).Reserve(1); },
      [] { Json::Float(1).Find("a"); },
  };
  // EXPECT_THROW also accepts classes derived from std::logic_error.
  for (const auto& call : calls) EXPECT_THROW(call(), std::logic_error);
}

Json Sample() {
  Json o = Json::Object();
  o.Set("a", Json::Int(-1));
  // Set returns a reference to the stored member, so the pushes land inside o. Both are done
  // before the next Set, so nothing here relies on the reference surviving later growth of o.
  Json& b = o.Set("b", Json::Array());
  b.Push(Json::Bool(true));
  b.Push(Json());
  o.Set("c", Json::Object());
  o.Set("d", Json::Array());
  // This value does not fit in int64_t, so it shows that unsigned numbers are written without
  // passing through a signed type.
  o.Set("e", Json::Uint(std::numeric_limits<uint64_t>::max()));
  return o;
}

TEST(JsonText, Compact) {
  EXPECT_EQ(CompactJson(Sample()),
            R"({"a":-1,"b":[true,null],"c":{},"d":[],"e":18446744073709551615})");
  // The magnitude of the smallest int64_t is one more than the largest, so negating it before
  // printing would overflow.
  EXPECT_EQ(CompactJson(Json::Int(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
}

// With a two-space prefix and a two-space indent, "a" at level 1 starts after 2 + 2 = 4 spaces,
// true at level 2 after 6, and the closing brace after the prefix alone. Empty containers stay on
// one line.
TEST(JsonText, IndentedWithPrefix) {
  // Each line after the first carries the prefix and one indent per level.
  EXPECT_EQ(IndentedJson(Sample(), "  ", "  "),
            "{\n"
            "    \"a\": -1,\n"
            "    \"b\": [\n"
            "      true,\n"
            "      null\n"
            "    ],\n"
            "    \"c\": {},\n"
            "    \"d\": [],\n"
            "    \"e\": 18446744073709551615\n"
            "  }");
  EXPECT_EQ(IndentedJson(Json::Object(), "  ", " "), "{}");
  EXPECT_EQ(IndentedJson(Json(), "  ", " "), "null");
}

// Texts far longer than the serializer's first buffer.
TEST(JsonText, LongOutput) {
  std::string text, quoted = "\"";
  for (int i = 0; i < 5000; ++i) {
    // Each round adds 8 input bytes that become 19 output bytes, because "<", the newline and the
    // invalid byte 0xff expand. The result is over 95,000 bytes, more than twice the input.
    text += "ab<\n\xff\xe2\x82\xac";
    quoted += "ab\\u003c\\n\\ufffd\xe2\x82\xac";
  }
  quoted += '"';
  EXPECT_EQ(JsonQuote(text), quoted);

  Json list = Json::Array();
  std::string want = "[";
  for (int i = 0; i < 3000; ++i) {
    list.Push(Json::Int(i));
    want += (i > 0 ? ",\n> \t" : "\n> \t") + std::to_string(i);
  }
  want += "\n> ]";
  EXPECT_EQ(IndentedJson(list, "> ", "\t"), want);
}

// Appended to a text of any length, reserved or not, the value's text
// follows it unchanged, also when it needs many steps of room.
TEST(JsonText, AppendedToAText) {
  Json list = Json::Array();
  for (int i = 0; i < 3000; ++i) list.Push(Json::String("v" + std::to_string(i)));
  const std::string want = IndentedJson(list, "  ", "  ");
  for (size_t head : {size_t{0}, size_t{5}, size_t{70000}}) {
    for (size_t reserve : {size_t{0}, size_t{100}, size_t{1 << 20}}) {
      std::string out(head, 'x');
      // Reserving less than the current length never cuts the text, so a head of 70000 survives
      // reserve(100). The value's text is under 40,000 bytes, so 1 << 20 leaves room for
      // everything without reallocation.
      out.reserve(reserve);
      AppendIndentedJson(&out, list, "  ", "  ");
      // A second append right behind the first shows that the string was left with its exact
      // length, with no spare bytes at the end.
      AppendIndentedJson(&out, Json::Object(), "  ", "  ");
      EXPECT_EQ(out, std::string(head, 'x') + want + "{}") << head << " " << reserve;
    }
  }
}

struct QuoteCase {
  std::string in;
  std::string out;
  std::string decoded;  // what a JSON reader gets back
};

TEST(JsonText, QuoteEscapesAndReplacesInvalidUtf8) {
  // Besides what JSON demands, "<", ">", "&", U+2028 and U+2029 are escaped, while 0x7f and other
  // valid UTF-8 pass through raw. In the cut sequence, e2 and 82 are replaced one by one and the x
  // after them is kept. Rows with a NUL byte need an explicit length, since a C string would end
  // there.
  const QuoteCase cases[] = {
      {"plain", R"("plain")", "plain"},
      {"a\"b\\c", R"("a\"b\\c")", "a\"b\\c"},
      {"\n\r\t", R"("\n\r\t")", "\n\r\t"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")", std::string("\x00\x01\x1f", 3)},
      {"\x7f", "\"\x7f\"", "\x7f"},
      {"<a & b>", R"("\u003ca \u0026 b\u003e")", "<a & b>"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")", "\xe2\x80\xa8\xe2\x80\xa9"},
      // Not UTF-8: each offending byte becomes U+FFFD.
      {"\xff", R"("\ufffd")", "\xef\xbf\xbd"},
      {"a\xc3", R"("a\ufffd")", "a\xef\xbf\xbd"},
      {"\xc0\xaf", R"("\ufffd\ufffd")", "\xef\xbf\xbd\xef\xbf\xbd"},  // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},              // above U+10FFFF
      {"\xe2\x82x", R"("\ufffd\ufffdx")", "\xef\xbf\xbd\xef\xbf\xbdx"},  // cut sequence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::string q = JsonQuote(c.in);
    EXPECT_EQ(q, c.out);
    // Parsing with a separate library also checks the table itself: an expected text that is not
    // valid JSON fails here.
    EXPECT_EQ(nlohmann::json::parse(q).get<std::string>(), c.decoded);
  }
}

struct NumberCase {
  Json value;
  std::string text;
};

TEST(JsonText, FloatsShortestAtTheirPrecision) {
  // Plain notation runs from 1e-6 to below 1e21, with an exponent outside that range. Some inputs
  // are rounded before they are printed: 16777217 has no float and becomes 16777216. 123456789.0f
  // is stored as 123456792, yet 12345679 followed by a zero is enough to identify it.
  const NumberCase cases[] = {
      {Json::Float(0.1f), "0.1"},
      {Json::Double(0.1f), "0.10000000149011612"},  // a float widened keeps its error
      {Json::Double(0.1), "0.1"},
      {Json::Float(1.5f), "1.5"},
      {Json::Float(300.0f), "300"},
      {Json::Float(16777217.0f), "16777216"},
      {Json::Double(123456789012345678.0), "123456789012345680"},
      // Large values: the shortest digits, not the exact binary value.
      {Json::Float(123456789.0f), "123456790"},
      {Json::Float(1e20f), "100000000000000000000"},
      {Json::Double(123456789012345660.0), "123456789012345660"},
      {Json::Double(-9007199254740993.0), "-9007199254740992"},
      {Json::Double(123.456), "123.456"},
      {Json::Float(0.000123f), "0.000123"},
      {Json::Float(-0.0f), "-0"},
      {Json::Double(1e-6), "0.000001"},
      {Json::Double(9.99e-7), "9.99e-7"},
      {Json::Float(1e-7f), "1e-7"},
      {Json::Double(1e20), "100000000000000000000"},
      {Json::Double(1e21), "1e+21"},
      {Json::Float(std::numeric_limits<float>::max()), "3.4028235e+38"},
      {Json::Double(std::numeric_limits<double>::denorm_min()), "5e-324"},
      {Json::Double(1.5e-10), "1.5e-10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompactJson(c.value), c.text);
  }
}

TEST(JsonText, NotFiniteIsNull) {
  // JSON has no notation for NaN or infinity, so null keeps the text parseable at the price of
  // losing the value.
  const NumberCase cases[] = {
      {Json::Float(std::numeric_limits<float>::quiet_NaN()), "null"},
      {Json::Float(std::numeric_limits<float>::infinity()), "null"},
      {Json::Double(-std::numeric_limits<double>::infinity()), "null"},
      {Json::Double(std::nan("")), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompactJson(c.value), c.text);
}

// Every text reads back as the very same value at its own precision.
template <typename F, typename Bits>
void ExpectRoundTrip(int samples) {
  // The fixed seed repeats the same samples on every run, so a failure can be reproduced.
  std::mt19937_64 rng(42);
  for (int i = 0; i < samples; ++i) {
    // Random bits, unlike random values from a range, reach tiny, huge and denormal numbers alike.
    // Bits must be as wide as F, because the memcpy below reads sizeof(F) bytes from it.
    Bits bits = static_cast<Bits>(rng());
    F v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    std::string text = JsonNumber(v);
    F back{};
    auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(res.ec, std::errc()) << text;
    // The parser stops at the first character it cannot use, so the end pointer must be checked to
    // prove that the whole text is one number.
    ASSERT_EQ(res.ptr, text.data() + text.size()) << text;
    // Comparing bytes tells -0 from 0, which == would treat as equal.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
  }
}

TEST(JsonText, FloatsReadBackExactly) {
  ExpectRoundTrip<float, uint32_t>(20000);
  ExpectRoundTrip<double, uint64_t>(20000);
}

}  // namespace
}  // namespace wire
