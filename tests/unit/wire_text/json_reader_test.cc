/*
 * Feeds JSON texts to ReadJson and checks the protobuf record it fills, the error text and what
 * ListPresence reports. Two helpers carry most cases: one expects success and returns the record,
 * the other expects failure and returns the message for comparison. Later tests give the same
 * reader its text in pieces, or pass a ListVisitor that drops list elements or declines to keep
 * texts, and compare the outcome with a plain read. Many expected messages hold exact columns and
 * quoted text, so a change to an input text shifts them too.
 */
#include "wire/json_reader.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "events.pb.h"
#include "gpu.pb.h"
#include "wire/json_writer.h"

namespace wire {
namespace {

using namespace zelgpu;

// The check is EXPECT, not ASSERT, because ASSERT needs a function returning void. On a failed
// read the test goes on with whatever the record then holds, so later checks in the caller may
// fail as well.
template <typename M>
M Read(const std::string& text, ListPresence* lists = nullptr) {
  M m;
  std::string error;
  EXPECT_TRUE(ReadJson(text, &m, &error, lists)) << text << ": " << error;
  return m;
}

// A call whose result is ignored still checks something: that the read fails and that a message
// was set. The partly read record is thrown away.
template <typename M>
std::string ErrorOf(const std::string& text) {
  M m;
  std::string error;
  EXPECT_FALSE(ReadJson(text, &m, &error)) << text;
  EXPECT_FALSE(error.empty()) << text;
  return error;
}

// The value under "Unknown" holds known names on purpose. Were its "ApiStatus": 5 taken for the
// record's own, the status would not stay 1, and its "Response": [1] would fail the text.
TEST(ReadJson, KeysIgnoreLetterCaseAndUnknownKeysAreSkipped) {
  auto r = Read<GPUGetResponse>(R"({
      "apistatus": 1, "ERRORCODE": 4097,
      "Unknown": {"a": [1, {"b": null}, [[]]], "ApiStatus": 5, "Response": [1]},
      "Other": [{"Stats": "x"}], "More": "text", "N": 1.5e300, "B": true, "Z": null,
      "response": [{"sTaTs": {"PackagePower": 300, "Extra": {}}}]})");
  // Read from the key "apistatus"; the error code below comes from "ERRORCODE", so both directions
  // of case folding are covered.
  EXPECT_EQ(r.apistatus(), 1);
  EXPECT_EQ(r.errorcode(), 4097);
  ASSERT_EQ(r.response_size(), 1);
  EXPECT_EQ(r.response(0).stats().packagepower(), 300u);
}

// A number's spelling decides, not its value: 1.0 and 1e3 are whole numbers yet are refused for an
// integer field. Limits are tried on both sides, such as 4294967295 (accepted) and 4294967296
// (refused).
TEST(ReadJson, Integers) {
  struct IntCase {
    // Pasted into the object as it stands, so a JSON string case needs its own quotes here.
    std::string json;
    bool ok;
    uint64_t want;
  };
  // GFXActivity is a uint32, ReplayCount a uint64.
  const IntCase uint32_cases[] = {
      {"0", true, 0},           {"4294967295", true, 4294967295u},
      {"4294967296", false, 0}, {"-1", false, 0},
      {"1.5", false, 0},        {"1.0", false, 0},
      {"1e3", false, 0},        {"\"5\"", false, 0},
      {"true", false, 0},       {"{}", false, 0},
      {"[1]", false, 0},        {"null", true, 0},
  };
  // For null the read succeeds and the field stays at its default, which is why that case wants 0.
  for (const auto& c : uint32_cases) {
    SCOPED_TRACE(c.json);
    std::string text = R"({"GFXActivity":)" + c.json + "}";
    GPUUsage u;
    std::string error;
    EXPECT_EQ(ReadJson(text, &u, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(u.gfxactivity(), c.want);
    }
  }
  // 18446744073709551616 is one more than a uint64 holds. "-0" has a minus sign but is still zero
  // and is accepted, while "-5" is refused.
  const IntCase uint64_cases[] = {
      {"18446744073709551615", true, std::numeric_limits<uint64_t>::max()},
      {"18446744073709551616", false, 0},
      {"-0", true, 0},
      {"-5", false, 0},
  };
  for (const auto& c : uint64_cases) {
    SCOPED_TRACE(c.json);
    GPUPCIeStats p;
    std::string error;
    EXPECT_EQ(ReadJson(R"({"ReplayCount":)" + c.json + "}", &p, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(p.replaycount(), c.want);
    }
  }

  // Signed: the timestamp's int64 seconds and int32 nanos, read as a record.
  auto e = Read<Event>(R"({"Time":{"seconds":-9223372036854775808,"nanos":-2147483648}})");
  // The lowest values of both types must arrive exactly; a reader that took the digits as positive
  // and negated afterwards would overflow on them.
  EXPECT_EQ(e.time().seconds(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(e.time().nanos(), std::numeric_limits<int32_t>::min());
  // One past the int64 maximum; the next two lines go one past the int32 maximum and one below its
  // minimum.
  ErrorOf<Event>(R"({"Time":{"seconds":9223372036854775808}})");
  ErrorOf<Event>(R"({"Time":{"nanos":2147483648}})");
  ErrorOf<Event>(R"({"Time":{"nanos":-2147483649}})");
}

// An enum field takes any number in the int32 range, with a named value or not: 2147483647 and -1
// are stored as they are, 2147483648 fails. Names given as strings are refused.
TEST(ReadJson, EnumsAsNumbersOnly) {
  EXPECT_EQ(Read<GPUGetResponse>(R"({"ApiStatus":2147483647})").apistatus(), 2147483647);
  EXPECT_EQ(Read<GPUGetResponse>(R"({"ApiStatus":-1})").apistatus(), -1);
  ErrorOf<GPUGetResponse>(R"({"ApiStatus":2147483648})");
  ErrorOf<GPUGetResponse>(R"({"ApiStatus":1.5})");
  // The message spells the field as declared and names the enum's type with its package, but the
  // record's type without one.
  EXPECT_EQ(ErrorOf<GPUGetResponse>(R"({"ApiStatus":"API_STATUS_ERR"})"),
            "json: cannot unmarshal string into Go struct field GPUGetResponse.ApiStatus of type "
            "types.ApiStatus");
  // Numbers that do have names compare equal to the generated constants. The repeated 7 in ZFId is
  // kept, so the list has three elements.
  auto c = Read<CPEREntry>(R"({"Severity":2,"NotificationType":12,"ZFId":[7,7,9]})");
  EXPECT_EQ(c.severity(), CPER_SEVERITY_FATAL);
  EXPECT_EQ(c.notificationtype(), CPER_NOTIFICATION_TYPE_CXL_COMPONENT);
  EXPECT_EQ(c.zfid_size(), 3);
}

// Unlike integer fields, float and double fields take any number form, whole numbers included. Too
// small a value becomes zero, too large a one is an error.
TEST(ReadJson, Floats) {
  struct FloatCase {
    std::string json;
    bool ok;
    float want;
  };
  // 16777217 is 2^24 + 1, which a float can't hold; it lies halfway between 16777216 and 16777218
  // and rounds to the even neighbour, 16777216.
  const FloatCase cases[] = {
      {"1.5", true, 1.5f},
      {"0.1", true, 0.1f},
      {"45", true, 45.0f},
      {"-3", true, -3.0f},
      {"16777217", true, 16777216.0f},
      {"3.4028235e38", true, std::numeric_limits<float>::max()},
      {"1e-50", true, 0.0f},  // underflow rounds to zero
      {"1e39", false, 0},     // beyond the float range
      {"\"1.5\"", false, 0},
      {"true", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    GPUTemperatureStats t;
    std::string error;
    EXPECT_EQ(ReadJson(R"({"EdgeTemperature":)" + c.json + "}", &t, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(t.edgetemperature(), c.want);
    }
  }
  // The same kind of value in a double field: 1e308 fits here, though a float field already
  // refuses 1e39.
  EXPECT_EQ(Read<GPUStats>(R"({"EnergyConsumed":1e308})").energyconsumed(), 1e308);
  EXPECT_EQ(Read<GPUStats>(R"({"EnergyConsumed":0.1})").energyconsumed(), 0.1);
  // The largest uint64 is a valid double input, rounded to the nearest double just as the C++
  // literal on the other side is.
  EXPECT_EQ(Read<GPUStats>(R"({"EnergyConsumed":18446744073709551615})").energyconsumed(),
            18446744073709551615.0);
  ErrorOf<GPUStats>(R"({"EnergyConsumed":1e309})");
}

// Nothing is converted between types: "true" in quotes and 1 are not booleans, and 5 is not a
// text.
TEST(ReadJson, BoolsAndTexts) {
  auto c = Read<GPUClockStatus>(R"({"Locked":true,"DeepSleep":false})");
  EXPECT_TRUE(c.locked());
  ErrorOf<GPUClockStatus>(R"({"Locked":"true"})");
  ErrorOf<GPUClockStatus>(R"({"Locked":1})");
  EXPECT_EQ(Read<GPUStatus>(R"({"SerialNum":"a\u003cb\u00e9"})").serialnum(), "a<b\xc3\xa9");
  ErrorOf<GPUStatus>(R"({"SerialNum":5})");
}

// Bytes fields hold the decoded base64, so "Zg==" is stored as the one byte "f". Padding must be
// complete and nothing may follow it, hence "Zm8" and "Zg==Zg==" both fail.
TEST(ReadJson, BytesAsPaddedBase64) {
  struct BytesCase {
    std::string text;
    bool ok;
    std::string want;
  };
  // "//79" covers the slash of the standard alphabet: its sextets 63, 63, 59, 61 give the bytes ff
  // fe fd. The "-" of the URL-safe alphabet is refused.
  const BytesCase cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"//79", true, "\xff\xfe\xfd"},
      {"Zm\\n9v", true, "foo"},  // line breaks are skipped
      {"Zm8", false, ""},
      {"Zg=", false, ""},
      {"Zm9v!", false, ""},
      {"Z===", false, ""},
      {"Zg==Zg==", false, ""},
      {"Z=g=", false, ""},
      {"Zm9-", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    GPUCPEREntry e;
    std::string error;
    // The text is placed between JSON quotes here, so the backslash and n of the line break case
    // reach the JSON parser as an escape and the base64 decoder as a real newline.
    EXPECT_EQ(ReadJson(R"({"GPU":")" + c.text + R"("})", &e, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(e.gpu(), c.want);
    }
  }
  // A null in a list of bytes still takes a place, as an empty element, so the size is 3.
  auto s = Read<GPUStatus>(R"({"GPUPartition":["Zg==","",null]})");
  EXPECT_EQ(s.gpupartition_size(), 3);
  EXPECT_EQ(s.gpupartition(0), "f");
  ErrorOf<GPUCPEREntry>(R"({"GPU":[1,2]})");
  // The position counts from zero within the string's value, not within the JSON text: "!" follows
  // the four characters Zm9v.
  EXPECT_EQ(ErrorOf<GPUCPEREntry>(R"({"GPU":"Zm9v!"})"), "illegal base64 data at input byte 4");
}

// What null does depends on where it stands: a list element becomes a default value and keeps its
// place, a record or list field becomes absent, and a scalar field is left alone.
TEST(ReadJson, NullAndNesting) {
  ListPresence lists;
  auto r = Read<GPUGetResponse>(R"({"ApiStatus":null,"Response":[
      null,
      {"Spec":null,"Stats":{"Temperature":{"HBMTemperature":[1,null,2.5]},"PackagePower":null}},
      {"Status":{"ClockStatus":[{"Frequency":1500},null]}}]})",
                                &lists);
  EXPECT_EQ(r.apistatus(), 0);
  ASSERT_EQ(r.response_size(), 3);
  EXPECT_FALSE(r.response(0).has_stats());  // a null element is an empty record
  EXPECT_FALSE(r.response(1).has_spec());
  const auto& t = r.response(1).stats().temperature();
  // The null between 1 and 2.5 must not shift its neighbours, so 2.5 stays at index 2 and index 1
  // reads as zero.
  ASSERT_EQ(t.hbmtemperature_size(), 3);
  EXPECT_EQ(t.hbmtemperature(1), 0.0f);
  EXPECT_EQ(t.hbmtemperature(2), 2.5f);
  const auto& clocks = r.response(2).status().clockstatus();
  ASSERT_EQ(clocks.size(), 2);
  EXPECT_EQ(clocks[0].frequency(), 1500u);
  EXPECT_EQ(clocks[1].frequency(), 0u);

  // A later null makes a present record or list absent again.
  auto g = Read<GPU>(R"({"Stats":{"PackagePower":5},"Stats":null})");
  EXPECT_FALSE(g.has_stats());
  auto s = Read<GPUStats>(
      R"({"PackagePower":5,"PackagePower":null,"ZLKLinkStats":[{}],"ZLKLinkStats":null})");
  EXPECT_EQ(s.packagepower(), 5u);  // null leaves a scalar as it is
  EXPECT_EQ(s.zlklinkstats_size(), 0);
  // An array replaces the list.
  EXPECT_EQ(Read<CPEREntry>(R"({"ZFId":[1,2],"ZFId":[3]})").zfid_size(), 1);
  // Objects of one key merge.
  auto m = Read<GPU>(R"({"Stats":{"PackagePower":5},"Stats":{"PowerUsage":6}})");
  // Had the second object replaced the first instead of merging into it, the power of 5 would be
  // gone.
  EXPECT_EQ(m.stats().packagepower(), 5u);
  EXPECT_EQ(m.stats().powerusage(), 6u);
}

// The text must be exactly one object or null, with blanks allowed around it. Both give an empty
// record here.
TEST(ReadJson, WholeText) {
  EXPECT_TRUE(Read<GPUGetResponse>("null").response().empty());
  EXPECT_TRUE(Read<GPUGetResponse>(" {} \n").response().empty());
  // Besides broken syntax, the list holds valid JSON of the wrong shape, such as an object where a
  // list belongs or a number where a record belongs.
  const char* bad[] = {
      "",
      "  ",
      "[]",
      "1",
      "\"s\"",
      "true",
      "{}x",
      "{} {}",
      "{\"ApiStatus\":1",
      "{\"ApiStatus\":}",
      "{'a':1}",
      "<html>",
      "{\"Response\":{}}",
      "{\"ApiStatus\":[1]}",
      "{\"Response\":[[]]}",
      "{\"Response\":[1]}",
      "{\"Response\":[\"x\"]}",
      "{\"Response\":[{\"Stats\":[]}]}",
  };
  for (const char* text : bad) ErrorOf<GPUGetResponse>(text);
  // The path names each field on the way down but no list index, so the message doesn't tell which
  // element of Response was wrong.
  EXPECT_EQ(ErrorOf<GPUGetResponse>(R"({"Response":[{"Stats":{"PackagePower":"x"}}]})"),
            "json: cannot unmarshal string into Go struct field "
            "GPUGetResponse.Response.Stats.PackagePower of type uint64");
  // With no field to name, the message falls back to the type of the whole record, this time with
  // its package.
  EXPECT_EQ(ErrorOf<GPUGetResponse>("[]"),
            "json: cannot unmarshal array into Go value of type zelgpu.GPUGetResponse");
}

// A value under a key that matches no field is skipped whatever it holds; the
// text ends only where it ends, and nesting is limited.
TEST(ReadJson, SkippedValuesAndLimits) {
  using namespace std::string_literals;
  // Left without its closing brace, so that each case can add a further key and then close the
  // object. It is 31 characters long, which the expected columns build on.
  const std::string two = R"({"CPER":[{"CPEREntry":[{},{}]}])";
  // The record's own brace counts as a level. With one bracket cut from each end, 1 + 9,999 levels
  // just pass; uncut, the 10,000th bracket is level 10,001, at column 31 + 8 + 10,000 = 10039.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  struct {
    std::string text;
    std::string error;  // empty: reads, with two records
  } cases[] = {
      {two + R"(,"Note":1e400})", ""},
      {two + R"(,"x":-1e999,"y":[1e400,{"z":-1e400}],"w":)" + std::string(5000, '9') + "}", ""},
      {two + R"(,"Deep":)" + deep.substr(1, deep.size() - 2) + "}", ""},  // 10,000 levels
      // A key longer than every field name is not held whole, and names none.
      {two + R"(,"CPER)" + std::string(3 << 20, 'x') + R"(":[{"CPEREntry":[{}]}]})", ""},
      {two + R"(,"Deep":)" + deep + "}",
       "parse error at line 1, column 10039: nesting deeper than 10000 levels"},
      {two + "}" + "\0this is not JSON"s,
       "parse error at line 1, column 33: syntax error while parsing value - invalid literal; "
       "last read: '\"CPEREntry\":[{},{}]}]}<U+0000>'; expected end of input"},
      {R"({"CPER":[{"CPEREntry":[)" + "\0"s + "]}]}",
       "parse error at line 1, column 24: syntax error while parsing value - invalid literal; "
       "last read: '\"CPEREntry\":[<U+0000>'"},
      {R"({"ApiStatus":1e400})", "number overflow parsing '1e400'"},
  };
  for (const auto& c : cases) {
    // Shortened because some texts are megabytes long.
    SCOPED_TRACE(c.text.substr(0, 80));
    GPUCPERGetResponse r;
    std::string error;
    // Cases that read must also leave the error empty, which the next line checks with the same
    // comparison.
    EXPECT_EQ(ReadJson(c.text, &r, &error), c.error.empty());
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      ASSERT_EQ(r.cper_size(), 1);
      EXPECT_EQ(r.cper(0).cperentry_size(), 2);
    }
  }
  // Overflow is an error for a field that is read, even a double; the cases above accept such
  // numbers under unknown keys.
  EXPECT_EQ(ErrorOf<GPUStats>(R"({"EnergyConsumed":-1e999})"), "number overflow parsing '-1e999'");
  // The s suffix keeps the NUL byte and what follows; a plain literal would end there. The object
  // takes 45 characters, so the NUL is at column 46 and must be reported, not taken for the end of
  // the text.
  EXPECT_EQ(
      ErrorOf<GPUGetResponse>(R"({"Response":[{"Stats":{"PackagePower":500}}]})" + "\0garbage"s),
      "parse error at line 1, column 46: syntax error while parsing value - invalid literal; "
      "last read: '500}}]}<U+0000>'; expected end of input");
}

// A protobuf list can't tell an empty array from a missing key, as both have size 0. ListPresence
// holds that difference, separately for each record.
TEST(ReadJson, ListPresence) {
  ListPresence lists;
  auto r = Read<GPUGetResponse>(R"({"Response":[
      {"Status":{"ClockStatus":[]},"Stats":{"Temperature":{},"Usage":{"VCNActivity":[1]}}},
      {"Status":{},"Stats":{"Temperature":{"HBMTemperature":[]}}},
      {"Status":{"ClockStatus":[{}],"ClockStatus":null}}]})",
                                &lists);
  EXPECT_TRUE(lists.Has(r, "Response"));
  ASSERT_EQ(r.response_size(), 3);
  const auto* clock = GPUStatus::descriptor()->FindFieldByName("ClockStatus");
  // These three records have the same type and differ in their text: an empty array counts as
  // present, a missing key does not, and an array followed by null does not either.
  EXPECT_TRUE(lists.Has(r.response(0).status(), *clock));
  EXPECT_FALSE(lists.Has(r.response(1).status(), *clock));
  EXPECT_FALSE(lists.Has(r.response(2).status(), *clock));  // null made it absent
  // Has also accepts a field's name. A name that matches no field, or that of a field which is not
  // a list, answers false.
  EXPECT_FALSE(lists.Has(r.response(0).stats().temperature(), "HBMTemperature"));
  EXPECT_TRUE(lists.Has(r.response(1).stats().temperature(), "HBMTemperature"));
  EXPECT_TRUE(lists.Has(r.response(0).stats().usage(), "VCNActivity"));
  EXPECT_FALSE(lists.Has(r.response(0).stats().usage(), "JPEGActivity"));
  EXPECT_FALSE(lists.Has(r.response(0).stats().usage(), "NoSuchField"));
  EXPECT_FALSE(lists.Has(r, "ApiStatus"));

  // Records read again in place of earlier ones keep nothing of them.
  lists.Clear();
  // The second array starts the list over, so response(0) comes from the second Status, which has
  // no ClockStatus key. An entry surviving from the first would make Has answer true.
  auto again = Read<GPUGetResponse>(R"({"Response":[{"Status":{"ClockStatus":[]}}],
                                        "Response":[{"Status":{}}]})",
                                    &lists);
  EXPECT_FALSE(lists.Has(again.response(0).status(), *clock));
  lists.Clear();
  // The same for a single record: null removes Stats, and the empty object after it creates one
  // without the list.
  auto g = Read<GPU>(R"({"Stats":{"ZLKLinkStats":[]},"Stats":null,"Stats":{}})", &lists);
  EXPECT_FALSE(lists.Has(g.stats(), "ZLKLinkStats"));
}

// The members of the oneof sit in an object under the key "Reset_", in any letter case, and not
// directly in the request.
TEST(ReadJson, ChoiceUnderItsKey) {
  auto fans = Read<GPUResetRequest>(R"({"reset_":{"resetfans":true}})");
  EXPECT_EQ(fans.reset_case(), GPUResetRequest::kResetFans);
  EXPECT_TRUE(fans.resetfans());
  // With two members given, the later one is chosen. Its value is false, so the choice follows
  // from the key being there, not from the value.
  auto last = Read<GPUResetRequest>(R"({"Reset_":{"ResetFans":true,"ResetClocks":false}})");
  EXPECT_EQ(last.reset_case(), GPUResetRequest::kResetClocks);
  EXPECT_EQ(Read<GPUResetRequest>(R"({"Reset_":{"ResetFans":true},"Reset_":null})").reset_case(),
            GPUResetRequest::RESET_NOT_SET);
  // Members are not keys of the record itself.
  EXPECT_EQ(Read<GPUResetRequest>(R"({"ResetFans":true})").reset_case(),
            GPUResetRequest::RESET_NOT_SET);
  ErrorOf<GPUResetRequest>(R"({"Reset_":true})");
  ErrorOf<GPUResetRequest>(R"({"Reset_":{"ResetFans":1}})");
}

// A record written as JSON and read back must equal the original, which ties the reader's rules
// for numbers, bytes and escapes to the writer's.
TEST(ReadJson, ReadsWhatTheWriterWrites) {
  GPUCPERGetResponse reply;
  reply.set_apistatus(types::API_STATUS_ERR);
  auto* entry = reply.add_cper();
  // The length is given because the first byte is NUL; without it the string would be built empty.
  entry->set_gpu(
      std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16));
  auto* rec = entry->add_cperentry();
  rec->set_recordid("r<1>&");
  rec->set_severity(CPER_SEVERITY_NON_FATAL_CORRECTED);
  rec->set_revision(std::numeric_limits<uint32_t>::max());
  // This value would lose its last digits if it passed through a double on either side.
  rec->add_zfid(std::numeric_limits<uint64_t>::max());
  rec->add_zfid(0);
  // An entry with nothing set must come back as an element of the list, not vanish.
  entry->add_cperentry();

  GPUGetResponse gpus;
  auto* stats = gpus.add_response()->mutable_stats();
  stats->set_energyconsumed(123456.789);
  stats->mutable_temperature()->set_edgetemperature(0.1f);
  stats->mutable_temperature()->add_hbmtemperature(-40.25f);
  gpus.mutable_response(0)->mutable_status()->mutable_vramstatus()->set_size(16384);
  gpus.add_response();

  const google::protobuf::Message* records[] = {&reply, &gpus};
  for (const auto* original : records) {
    std::unique_ptr<google::protobuf::Message> back(original->New());
    std::string error;
    // Indented output makes the reader pass line breaks and blanks between tokens too.
    std::string text = ToJsonIndented(*original, "  ", "  ");
    ASSERT_TRUE(ReadJson(text, back.get(), &error)) << error;
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*original, *back)) << text;
  }
}

// Pieces of `text`: one cut at `cut` (when below its size) or, with `cut`
// past the end, pieces of one byte, and an empty piece now and then.
JsonPieces Pieces(const std::string& text, size_t cut, size_t* next) {
  *next = 0;
  // The source holds a reference to the text and a pointer to the position, so both must outlive
  // it. For "abc", cut 1 gives "a" and "bc", cut 0 gives the whole text, and cut 3 or more gives
  // "a", "b", "c".
  return [&text, cut, next](std::string_view* piece) {
    size_t at = *next;
    // The end is marked by a position one past the size. With the size itself as the mark, an
    // empty text would look finished before its single empty piece was given.
    if (at > text.size()) return false;
    size_t end = cut < text.size() ? (at < cut ? cut : text.size()) : at + 1;
    end = std::min(end, text.size());
    *piece = std::string_view(text).substr(at, end - at);
    *next = end == text.size() ? text.size() + 1 : end;
    return true;
  };
}

// A text in pieces reads as the whole: the same record, the same lists, the
// same error text, wherever it is cut.
TEST(ReadJson, PiecesReadAsTheWhole) {
  // Valid and failing texts are mixed, with escapes, multi-digit numbers and literals that the
  // cuts fall inside.
  const std::string texts[] = {
      R"({"ApiStatus":1,"Response":[{"Stats":{"PackagePower":300,"Temperature":)"
      R"({"HBMTemperature":[1.5,-2e3,null]}},"Status":{"ClockStatus":[]}},null]})",
      R"({"CPER":[{"GPU":"AAECAwQFBgcICQoLDA0ODw==","CPEREntry":[{"RecordId":"a\"\u00e9b",)"
      R"("ZFId":[18446744073709551615,0]}]}]}  )",
      "null",
      R"({"Response":[{"Stats":{"PackagePower":"300"}}]})",
      R"({"CPER":[{"CPEREntry":[{"Severity":1}]}]} x)",
      R"({"CPER":[{"CPEREntry":[{"Severity":tru}]}]})",
      R"({"CPER":[{"CPEREntry":[)",
      "",
  };
  for (const std::string& text : texts) {
    GPUGetResponse whole_gpus;
    GPUCPERGetResponse whole_ras;
    // The record type follows from the text: those that mention CPER are read as the CPER reply,
    // the others, "null" and the empty text included, as the GPU reply.
    google::protobuf::Message* whole =
        text.find("CPER") != std::string::npos ? static_cast<google::protobuf::Message*>(&whole_ras)
                                               : &whole_gpus;
    ListPresence whole_lists;
    std::string whole_error;
    bool ok = ReadJson(text, whole, &whole_error, &whole_lists);
    // Zero gives the text in one piece through the piecewise path; the last two values both give
    // single bytes.
    for (size_t cut = 0; cut <= text.size() + 1; ++cut) {
      SCOPED_TRACE(text + " cut at " + std::to_string(cut));
      std::unique_ptr<google::protobuf::Message> back(whole->New());
      ListPresence lists;
      std::string error;
      size_t next;
      EXPECT_EQ(ReadJson(Pieces(text, cut, &next), back.get(), &error, &lists), ok);
      EXPECT_EQ(error, whole_error);
      // Failing texts are compared too, so a failed read must leave the same partly filled record
      // wherever the text was cut.
      EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*whole, *back));
      // The lists named below occur in the first text alone, hence the test by address.
      if (auto* gpus = dynamic_cast<GPUGetResponse*>(back.get()); gpus && &text == &texts[0]) {
        const auto& g = *gpus;
        EXPECT_TRUE(lists.Has(g.response(0).stats().temperature(), "HBMTemperature"));
        EXPECT_TRUE(lists.Has(g.response(0).status(), "ClockStatus"));
      }
    }
  }
}

// Drops what it is told to and records what it is shown.
class Recorder : public ListVisitor {
 public:
  explicit Recorder(std::string drop) : drop_(std::move(drop)) {}
  // Returning false removes the element just shown. The log entry is written before that decision,
  // so dropped elements appear in it as well.
  bool Keep(google::protobuf::Message& record, const google::protobuf::FieldDescriptor& list,
            int index) override {
    seen_ += list.name() + "[" + std::to_string(index) + "] ";
    // The element is complete when shown.
    if (list.name() == "Response") {
      // The cast relies on the list's name alone, so this visitor suits just those reads where a
      // list called Response belongs to a GPUGetResponse.
      const auto& gpu = static_cast<GPUGetResponse&>(record).response(index);
      seen_ += "power=" + std::to_string(gpu.stats().packagepower()) + " ";
    }
    return list.name() != drop_;
  }
  // The expected log below has this call both when an array begins and when a null clears the
  // list.
  void Emptied(const google::protobuf::Message&, const google::protobuf::FieldDescriptor& list) override {
    seen_ += "emptied " + list.name() + " ";
  }
  const std::string& seen() const { return seen_; }

 private:
  std::string drop_;
  std::string seen_;
};

TEST(ReadJson, VisitorSeesElementsAndDropsThem) {
  const std::string text =
      R"({"Response":[{"Stats":{"PackagePower":1,"Temperature":{"HBMTemperature":[5,null]}}},)"
      R"(null,{"Stats":{"PackagePower":3}}],"Response":null})";
  {
    GPUGetResponse r;
    Recorder visitor("Response");
    ListPresence lists;
    std::string error;
    ASSERT_TRUE(ReadJson(text, &r, &error, &lists, &visitor)) << error;
    // Response[0] appears three times because each element is dropped before the next is added,
    // which frees its index. The kept HBMTemperature elements count up to 1 instead. The null
    // element is shown too, with power 0.
    EXPECT_EQ(visitor.seen(),
              "emptied Response emptied HBMTemperature HBMTemperature[0] HBMTemperature[1] Response[0] power=1 "
              "Response[0] power=0 Response[0] power=3 emptied Response ");
    EXPECT_EQ(r.response_size(), 0);
  }
  {
    GPUGetResponse r;
    Recorder visitor("HBMTemperature");
    std::string error;
    ListPresence lists;
    // Cuts off the trailing "Response":null, which would otherwise clear the list that is examined
    // next, and closes the object again.
    ASSERT_TRUE(ReadJson(text.substr(0, text.rfind(",\"Response\":null")) + "}", &r, &error,
                         &lists, &visitor))
        << error;
    ASSERT_EQ(r.response_size(), 3);
    EXPECT_EQ(r.response(0).stats().temperature().hbmtemperature_size(), 0);
    // A list whose elements were dropped was still present.
    EXPECT_TRUE(lists.Has(r.response(0).stats().temperature(), "HBMTemperature"));
  }
}

// A number that only an error quotes is quoted up to 4096 characters, and no
// more is held; a float field takes a number of any length.
TEST(ReadJson, LongNumbers) {
  const std::string digits(5000, '7');
  EXPECT_EQ(ErrorOf<GPUStats>(R"({"PackagePower":)" + digits + "}"),
            "number overflow parsing '" + digits.substr(0, 4096) + "...'");
  // Exactly 4096 digits are quoted whole, without the dots.
  EXPECT_EQ(ErrorOf<GPUStats>(R"({"PackagePower":)" + digits.substr(0, 4096) + "}"),
            "number overflow parsing '" + digits.substr(0, 4096) + "'");
  // The limit counts every character of the number: "0." takes two, leaving 4094 digits. Having a
  // fraction, this number fails by its type and not by overflow.
  EXPECT_EQ(ErrorOf<GPUStats>(R"({"PackagePower":0.)" + digits + "}"),
            "json: cannot unmarshal number 0." + digits.substr(0, 4094) +
                "... into Go struct field GPUStats.PackagePower of type uint64");
  // A whole number too large for 64 bits is reported as an overflow even where no number is
  // allowed; the short one below gets the type error.
  EXPECT_EQ(ErrorOf<GPUClockStatus>(R"({"Locked":)" + digits + "}"),
            "number overflow parsing '" + digits.substr(0, 4096) + "...'");
  EXPECT_EQ(ErrorOf<GPUClockStatus>(R"({"Locked":1})"),
            "json: cannot unmarshal number into Go struct field GPUClockStatus.Locked of type bool");
  auto t = Read<GPUTemperatureStats>(R"({"EdgeTemperature":1.)" + digits + "}");
  EXPECT_FLOAT_EQ(t.edgetemperature(), 1.7777778f);
  // The value is 5 × 10^-6001 × 10^6000 = 0.5. Cutting the number at 4096 characters would lose
  // both the 5 and the exponent and leave zero.
  auto e = Read<GPUStats>(R"({"EnergyConsumed":0.)" + std::string(6000, '0') + "5e6000}");
  EXPECT_DOUBLE_EQ(e.energyconsumed(), 0.5);
}

// Invalid UTF-8 and lone surrogates under a key that names no field are
// skipped with the value; in a field that is read they fail the text.
TEST(ReadJson, UnknownKeysTakeAnyBytes) {
  const std::string power = R"("Response":[{"Stats":{"PackagePower":500}}])";
  // The last text gives Response twice: the second array, with the odd bytes under X, replaces the
  // first, so one element is still expected.
  const std::string skipped[] = {
      "{\"Vendor\":\"\xe9\"," + power + "}",
      "{\"V\":\"\xff\xfe\\ud800\\udc00\\udc00x\\ud800\"," + power + "}",
      "{\"V\":[\"\xc3\",{\"\xe9\":\"\\udfff\"}]," + power + "}",
      "{" + power + ",\"Response\":[{\"Stats\":{\"PackagePower\":500,\"X\":\"\xed\xa0\x80\"}}]}",
  };
  for (const std::string& text : skipped) {
    auto r = Read<GPUGetResponse>(text);
    ASSERT_EQ(r.response_size(), 1) << text;
    EXPECT_EQ(r.response(0).stats().packagepower(), 500u) << text;
  }
  // The last text fails although its key names no field, so skipping covers the values under such
  // keys, not the key at this level.
  const std::string read[] = {
      "{\"Response\":[{\"Status\":{\"SerialNum\":\"\xe9\"}}]}",
      "{\"Response\":[{\"Status\":{\"SerialNum\":\"\\ud800\"}}]}",
      "{\"Response\":[{\"Status\":{\"CardVendor\":\"\\udc00a\"}}]}",
      "{\"\xe9\":1}",  // a key's own bytes are still checked
  };
  for (const std::string& text : read) ErrorOf<GPUGetResponse>(text);
  // An error after a skipped string is told as for any text there.
  EXPECT_EQ(ErrorOf<GPUGetResponse>("{\"V\":\"\xe9\" x}"),
            "parse error at line 1, column 10: syntax error while parsing object - invalid "
            "literal; last read: ' x'; expected '}'");
}

// A visitor that keeps no texts: strings and bytes read as empty, each still
// checked as when it is kept.
TEST(ReadJson, TextsCheckedNotKept) {
  struct NoTexts : ListVisitor {
    bool Keep(google::protobuf::Message&, const google::protobuf::FieldDescriptor&,
              int) override {
      return true;
    }
    void Emptied(const google::protobuf::Message&,
                 const google::protobuf::FieldDescriptor&) override {}
    // Affects strings and bytes; the number in ZFId below is still stored.
    bool KeepTexts() const override { return false; }
  };
  auto read = [](const std::string& text, GPUCPERGetResponse* r, std::string* error) {
    NoTexts visitor;
    return ReadJson(text, r, error, nullptr, &visitor);
  };
  GPUCPERGetResponse r;
  std::string error;
  // Valid texts leave their fields empty and the read succeeds, with the escaped line break inside
  // the base64 accepted as before.
  ASSERT_TRUE(read(R"({"CPER":[{"GPU":"Zm\n9v","CPEREntry":[{"RecordId":"r\u00e9","ZFId":[7]}]}]})",
                   &r, &error))
      << error;
  ASSERT_EQ(r.cper_size(), 1);
  EXPECT_EQ(r.cper(0).gpu(), "");
  ASSERT_EQ(r.cper(0).cperentry_size(), 1);
  EXPECT_EQ(r.cper(0).cperentry(0).recordid(), "");
  EXPECT_EQ(r.cper(0).cperentry(0).zfid(0), 7u);
  // The same failures and texts as when the values are kept.
  const std::string bad[] = {
      R"({"CPER":[{"GPU":"Zm9v!"}]})",       R"({"CPER":[{"GPU":"Zg="}]})",
      R"({"CPER":[{"GPU":"Zg==Zg=="}]})",    R"({"CPER":[{"GPU":5}]})",
      "{\"CPER\":[{\"CPEREntry\":[{\"RecordId\":\"\xe9\"}]}]}",
      R"({"CPER":[{"CPEREntry":[{"RecordId":"\ud800"}]}]})",
  };
  // Each text is read with and without keeping the values. The base64 cases include a fault seen
  // at a character and one known only at the string's end, "Zg=", so the check must also be
  // completed when nothing is stored.
  for (const std::string& text : bad) {
    GPUCPERGetResponse kept, checked;
    std::string kept_error, checked_error;
    EXPECT_FALSE(ReadJson(text, &kept, &kept_error)) << text;
    EXPECT_FALSE(read(text, &checked, &checked_error)) << text;
    EXPECT_EQ(checked_error, kept_error) << text;
  }
}

}  // namespace
}  // namespace wire
