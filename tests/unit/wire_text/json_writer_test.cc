/*
 * Checks the JSON text that ToJson produces for protobuf messages. Most tests fill messages, pass
 * them through Make, which renders them at once, and give the results to ExpectCases, which
 * compares the text and has a separate parser accept it. The rest cover the helpers for Base64 and
 * key names, the indented form, input with unknown fields or invalid text, and messages built at
 * run time from a descriptor instead of a generated class.
 */
#include "wire/json_writer.h"

#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <typeinfo>
#include <nlohmann/json.hpp>

#include "events.pb.h"
#include "gpu.pb.h"
#include "gpu_watch.pb.h"
#include "sys/base64.h"
#include "wire/codec.h"
#include "wire/writer_rules.h"

namespace wire {
namespace {

using namespace zelgpu;
using sys::Base64;

// The length is given because the first byte is NUL, which would otherwise end the string at once.
const std::string kUuid("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
const std::string kUuidBase64 = "ABEiM0RVZneImaq7zN3u/w==";

struct Case {
  std::string name;
  std::string json;
};

// The case holds finished text and no reference to the message, so a temporary can be passed and a
// message may change afterwards.
template <typename M>
Case Make(std::string name, const M& m) {
  return {std::move(name), ToJson(m)};
}

// A mismatch does not stop the loop, so one run reports all failing rows, each by its name.
void ExpectCases(const std::vector<std::pair<Case, std::string>>& cases) {
  for (const auto& [got, want] : cases) {
    EXPECT_EQ(got.json, want) << got.name;
    EXPECT_TRUE(nlohmann::json::accept(got.json)) << got.name;
  }
}

TEST(ToJson, CommonTypes) {
  GPUUpdateResponse update;
  update.set_apistatus(types::API_STATUS_INVALID_ARG);
  update.set_errorcode(types::ERR_CODE_GPU_OVERDRIVE_OUT_OF_RANGE);
  GPUSpec spec;
  spec.set_id(kUuid);
  // Calling the mutable accessor marks the sub-record as present without filling it, which is why
  // the key appears with an empty object.
  spec.mutable_rasspec();
  GPUVRAMStatus vram;
  vram.set_size(16384);
  ExpectCases({
      {Make("ok reply", GPUResetResponse()), "{}"},
      {Make("failed reply", update), R"({"ApiStatus":2,"ErrorCode":4097})"},
      {Make("id and empty sub-record", spec), R"({"Id":")" + kUuidBase64 + R"(","RASSpec":{}})"},
      {Make("Size keeps its schema name", vram), R"({"Size":16384})"},
  });
}

TEST(ToJson, ZeroValuesAreLeftOutButElementsAreNot) {
  GPUStats zeros;
  zeros.set_packagepower(0);
  // Negative zero counts as zero for a single field and is left out. As a list element, below, it
  // is written and keeps its sign, because dropping an element would shift the ones after it.
  zeros.set_energyconsumed(-0.0);
  GPUTemperatureStats temp;
  temp.set_edgetemperature(-0.0f);
  temp.add_hbmtemperature(0);
  temp.add_hbmtemperature(-0.0f);
  GPUStatus status;
  status.set_serialnum("");
  status.set_physicalgpu("");
  status.add_gpupartition("");
  status.mutable_rasstatus();
  // This is set after the partition, yet ClockStatus comes first in the output: the order of the
  // setter calls has no influence.
  status.add_clockstatus();
  GPUGetResponse reply;
  reply.add_response();
  GPUClockStatus clock;
  clock.set_locked(false);
  clock.set_deepsleep(true);
  ExpectCases({
      {Make("zero numbers, -0.0", zeros), "{}"},
      {Make("list elements at zero", temp), R"({"HBMTemperature":[0,-0]})"},
      {Make("empty texts and bytes", status),
       R"({"ClockStatus":[{}],"RASStatus":{},"GPUPartition":[""]})"},
      {Make("empty record in list", reply), R"({"Response":[{}]})"},
      {Make("bools", clock), R"({"DeepSleep":true})"},
  });
}

TEST(ToJson, NumbersAndEnums) {
  GPUPCIeStats pcie;
  pcie.set_replaycount(std::numeric_limits<uint64_t>::max());
  GPUGetResponse reply;
  // Neither number has a name in its enum. Enums are written as signed numbers, so such values
  // need no special form.
  reply.set_apistatus(static_cast<types::ApiStatus>(-1));
  reply.set_errorcode(static_cast<types::ErrorCode>(99));
  GPUTemperatureStats temp;
  temp.set_edgetemperature(0.1f);
  // NaN is not zero, so the field is kept and written as null instead of being left out.
  temp.set_junctiontemperature(std::numeric_limits<float>::quiet_NaN());
  temp.add_hbmtemperature(std::numeric_limits<float>::infinity());
  temp.add_hbmtemperature(45.5f);
  GPUStats stats;
  stats.set_energyconsumed(0.1);
  GPUTemperatureStats large_temp;
  // Floats are written at float precision: 0.1f gives 0.1 and not the digits of the widened
  // double. This value is stored as 123456792, but the shorter 123456790 reads back as the same
  // float.
  large_temp.set_edgetemperature(123456789.0f);
  large_temp.add_hbmtemperature(1e20f);
  GPUStats large_stats;
  large_stats.set_energyconsumed(123456789012345660.0);
  ExpectCases({
      {Make("uint64 unquoted", pcie), R"({"ReplayCount":18446744073709551615})"},
      {Make("enums without names", reply), R"({"ApiStatus":-1,"ErrorCode":99})"},
      {Make("float precision, not finite as null", temp),
       R"({"EdgeTemperature":0.1,"JunctionTemperature":null,"HBMTemperature":[null,45.5]})"},
      {Make("double precision", stats), R"({"EnergyConsumed":0.1})"},
      {Make("large floats in their shortest digits", large_temp),
       R"({"EdgeTemperature":123456790,"HBMTemperature":[100000000000000000000]})"},
      {Make("large double in its shortest digits", large_stats),
       R"({"EnergyConsumed":123456789012345660})"},
  });
}

TEST(ToJson, BytesAsPaddedBase64) {
  // One leftover byte gives two characters and "==", two give three and "=", and a full group of
  // three needs no padding. The row with "//79" fixes the standard alphabet, as the URL-safe one
  // has no slash.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"\xff\xfe\xfd", "//79"},
      {kUuid, kUuidBase64},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Base64(bytes), text);

  GPUComputePartition part;
  part.set_id(kUuid);
  // List elements are encoded separately, each with its own padding, and are not joined into one
  // byte string.
  part.add_gpupartition("f");
  part.add_gpupartition("fo");
  EXPECT_EQ(ToJson(part), R"({"Id":")" + kUuidBase64 + R"(","GPUPartition":["Zg==","Zm8="]})");
  // 16 bytes are five full groups and one partial group, so 6 * 4 = 24 characters.
  EXPECT_EQ(kUuidBase64.size(), 24u);
}

TEST(ToJson, Choices) {
  // A oneof is written under a key of its own, which holds null when no member is set and
  // otherwise an object around the chosen member. Unlike an ordinary zero field, an unset choice
  // therefore still shows up.
  GPUResetRequest none;
  GPUResetRequest fans;
  fans.set_resetfans(true);
  GPUResetRequest clocks_false;
  clocks_false.add_id("f");
  // Setting false still selects the member. The zero value is left out inside the object, so the
  // result is {} and stays distinct from the null of an unset choice.
  clocks_false.set_resetclocks(false);
  GPUWatchAttrVal long_zero;
  long_zero.set_longval(0);
  GPUWatchAttrVal value;
  value.set_longval(1500);
  value.set_units("MHz");
  // The rules also apply inside list elements: the nested choice gets its own object, and the
  // index, never set, is left out.
  value.add_indexedval()->set_floatval(2.5f);
  GPUWatchAttrIndexedVal indexed;
  indexed.set_index(2);
  indexed.set_subtype("x");
  GPUWatchAttrVal empty_text;
  empty_text.set_stringval("");
  EventFilter events;
  events.mutable_events();
  EventFilter match;
  match.mutable_matchattrs()->set_severity(EVENT_SEVERITY_WARN);
  match.add_gpu("f");
  ExpectCases({
      {Make("no member", none), R"({"Reset_":null})"},
      {Make("member true", fans), R"({"Reset_":{"ResetFans":true}})"},
      {Make("member false, after the list", clocks_false), R"({"Id":["Zg=="],"Reset_":{}})"},
      {Make("member zero", long_zero), R"({"WatchAttrVal":{}})"},
      {Make("member empty text", empty_text), R"({"WatchAttrVal":{}})"},
      {Make("choice first, nested choice", value),
       R"({"WatchAttrVal":{"LongVal":1500},"Units":"MHz","IndexedVal":[{"IndexedAttrVal":{"FloatVal":2.5}}]})"},
      {Make("choice last, unset", indexed), R"({"Index":2,"SubType":"x","IndexedAttrVal":null})"},
      {Make("empty record member", events), R"({"Filter":{"Events":{}}})"},
      {Make("record member", match), R"({"Filter":{"MatchAttrs":{"Severity":3}},"Gpu":["Zg=="]})"},
      {Make("event filter unset", EventFilter()), R"({"Filter":null})"},
  });
  // The trailing underscore belongs to this key; the other choices in this test, WatchAttrVal and
  // Filter, have none.
  EXPECT_EQ(ChoiceKey(*GPUResetRequest::descriptor()->FindOneofByName("reset")), "Reset_");
}

// Always marks the time as present, even for 0 and 0, so the epoch is written while an Event
// without a time has no key. The arguments are not checked, which lets a test build a time out of
// range.
Event At(int64_t seconds, int32_t nanos) {
  Event e;
  e.mutable_time()->set_seconds(seconds);
  e.mutable_time()->set_nanos(nanos);
  return e;
}

TEST(ToJson, EventTimeAsRfc3339) {
  Event full = At(1709208000, 0);  // a leap day
  full.set_id(EVENT_ID_VM_PAGE_FAULT);
  full.set_severity(EVENT_SEVERITY_INFO);
  full.set_gpu("f");
  full.set_description("page <fault> & more");
  // The fraction loses its trailing zeros: 500000000 ns gives .5, 1 ns needs all nine digits, and
  // 0 gives no fraction. Nanoseconds count forward even before the epoch, so -1 s plus 500000000
  // ns is 23:59:59.5 on the previous day. A negative nanosecond count is invalid and yields null.
  ExpectCases({
      {Make("absent", Event()), "{}"},
      {Make("epoch", At(0, 0)), R"({"Time":"1970-01-01T00:00:00Z"})"},
      {Make("500 ms", At(1, 500000000)), R"({"Time":"1970-01-01T00:00:01.5Z"})"},
      {Make("1 ns", At(0, 1)), R"({"Time":"1970-01-01T00:00:00.000000001Z"})"},
      {Make("before the epoch", At(-1, 500000000)), R"({"Time":"1969-12-31T23:59:59.5Z"})"},
      {Make("first instant", At(-62135596800, 0)), R"({"Time":"0001-01-01T00:00:00Z"})"},
      {Make("last instant", At(253402300799, 999999999)),
       R"({"Time":"9999-12-31T23:59:59.999999999Z"})"},
      {Make("out of range", At(0, -1)), R"({"Time":null})"},
      {Make("full event", full),
       R"({"Id":1,"Severity":2,"Time":"2024-02-29T12:00:00Z","GPU":"Zg==","Description":"page \u003cfault\u003e \u0026 more"})"},
  });
}

TEST(ToJson, UnknownBytesAndInvalidTextNeverBreakIt) {
  GPUResetResponse r;
  std::string error;
  // On the wire these bytes are field 1 with value 1 and field 3 with value 5. The message does
  // not know field 3, so decoding succeeds and the JSON shows nothing of it.
  ASSERT_TRUE(Decode(std::string("\x08\x01\x18\x05", 4), &r, &error)) << error;
  EXPECT_EQ(ToJson(r), R"({"ApiStatus":1})");

  GPUStatus s;
  // The two bytes are not UTF-8, and each becomes its own replacement character, so the output is
  // still valid JSON.
  s.set_serialnum("SN\xff\xfe");
  EXPECT_EQ(ToJson(s), R"({"SerialNum":"SN\ufffd\ufffd"})");
}

TEST(ToJson, IndentedForm) {
  GPUComputePartition part;
  part.set_partitiontype(GPU_COMPUTE_PARTITION_TYPE_SPX);
  part.add_gpupartition("f");
  // The first line has no prefix because the caller's text stands in front of it. Keys get 2 + 2
  // spaces, list elements 2 + 4, and the closing brace the prefix alone.
  EXPECT_EQ(ToJsonIndented(part, "  ", "  "),
            "{\n"
            "    \"PartitionType\": 1,\n"
            "    \"GPUPartition\": [\n"
            "      \"Zg==\"\n"
            "    ]\n"
            "  }");
}

TEST(JsonKeys, ChoiceCountedOnceInPlace) {
  // The keys come from the descriptor, so no message is needed and fields that would be left out
  // at zero are listed too. All members of a oneof share one entry, placed where the choice
  // appears in the output.
  EXPECT_EQ(JsonKeys(*GPUWatchAttrVal::descriptor()),
            (std::vector<std::string>{"WatchAttrVal", "Units", "IndexedVal"}));
  EXPECT_EQ(JsonKeys(*GPUResetRequest::descriptor()), (std::vector<std::string>{"Id", "Reset_"}));
  EXPECT_EQ(JsonKeys(*EventFilter::descriptor()), (std::vector<std::string>{"Filter", "Gpu"}));
}

// Records of the same types that are not of the generated classes.
TEST(ToJson, DynamicRecordsLikeGeneratedOnes) {
  GPU gpu;
  gpu.mutable_spec()->set_id(kUuid);
  gpu.mutable_spec()->add_gpupowercap()->set_powercap(300);
  gpu.mutable_status()->add_clockstatus()->set_deepsleep(true);
  gpu.mutable_status()->add_gpupartition("f");
  gpu.mutable_stats()->set_packagepower(5);
  GPUResetRequest reset;
  reset.set_resetfans(true);
  // The factory owns the prototypes and type data its messages rely on, so it is declared outside
  // the loop and outlives them.
  google::protobuf::DynamicMessageFactory factory;
  for (const google::protobuf::Message* m : std::initializer_list<const google::protobuf::Message*>{
           &gpu, &reset}) {
    // New() hands ownership to the caller, while the prototype stays with the factory.
    std::unique_ptr<google::protobuf::Message> dynamic(
        factory.GetPrototype(m->GetDescriptor())->New());
    dynamic->CopyFrom(*m);
    const google::protobuf::Message& copy = *dynamic;
    // typeid on a reference gives the run-time class. Without this check the test could pass by
    // comparing two generated messages.
    ASSERT_NE(typeid(copy), typeid(*m));
    EXPECT_EQ(ToJson(*dynamic), ToJson(*m));
  }
}

}  // namespace
}  // namespace wire
