// How each kind of field is written, and that the canonical bytes decode back
// to the same record.
#include <bit>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec_test_util.h"
#include "events.pb.h"
#include "gpu.pb.h"
#include "gpu_watch.pb.h"

namespace wiretest {
namespace {

struct Canonical {
  const char* type;
  const char* text;  // the record, protobuf text format
  const char* hex;   // its encoding
};

// Encode gives the bytes (and Size their length); decoding them into an empty
// record gives the same record back.
void ExpectCanonical(const Canonical& c) {
  SCOPED_TRACE(std::string(c.type) + " {" + c.text + "}");
  std::unique_ptr<pb::Message> m = FromText(c.type, c.text);
  ASSERT_TRUE(m);
  std::string want = Bytes(c.hex);
  EXPECT_EQ(Hex(Encoded(*m)), Hex(want));
  EXPECT_EQ(wire::Size(*m), want.size());
  std::unique_ptr<pb::Message> back = New(c.type);
  std::string error;
  ASSERT_TRUE(wire::Decode(want, back.get(), &error)) << error;
  EXPECT_TRUE(Same(*m, *back)) << back->ShortDebugString();
}

TEST(WireKinds, ScalarsAndTexts) {
  const Canonical cases[] = {
      {"types.Empty", "", ""},
      {"zelgpu.GPUResetResponse", "ApiStatus: API_STATUS_OK ErrorCode: ERR_CODE_NONE", ""},
      {"zelgpu.GPUUpdateResponse",
       "ApiStatus: API_STATUS_INVALID_ARG ErrorCode: ERR_CODE_GPU_OVERDRIVE_OUT_OF_RANGE",
       "08 02 10 81 20"},
      // Ascending field number, whatever the order of the text.
      {"zelgpu.GPUPowerCap", "PowerCap: 2 Type: GPU_POWER_CAP_TYPE_PPT0", "08 01 10 02"},
      {"zelgpu.GPUSpec", "AdminState: -1", "10 ff ff ff ff ff ff ff ff ff 01"},
      {"zelgpu.GPUSpec", "FanSpeed: 18446744073709551615", "38 ff ff ff ff ff ff ff ff ff 01"},
      {"zelgpu.GPUSpec", "OverDriveLevel: 4294967295", "18 ff ff ff ff 0f"},
      {"zelgpu.GPUSpec", "OverDriveLevel: 127", "18 7f"},
      {"zelgpu.GPUSpec", "OverDriveLevel: 128", "18 80 01"},
      {"zelgpu.GPUClockStatus", "Locked: true", "28 01"},
      {"zelgpu.GPUClockStatus", "Locked: false DeepSleep: false", ""},
      {"zelgpu.GPUTemperatureStats", "EdgeTemperature: 45.5", "0d 00 00 36 42"},
      {"zelgpu.GPUTemperatureStats", "EdgeTemperature: 0", ""},
      {"zelgpu.GPUStats", "EnergyConsumed: 1.5", "39 00 00 00 00 00 00 f8 3f"},
      // Fields from 16 take two tag bytes.
      {"zelgpu.GPUStats", "UbbPowerCap: 1", "d0 05 01"},
      {"zelgpu.GPUFirmwareVersion", "Firmware: \"\" Version: \"v\"", "12 01 76"},
      {"zelgpu.TraceSpec", "TraceLevel: TRACE_LEVEL_INFO ApiTraceEn: true", "08 03 10 01"},
      {"zelgpu.TraceSpec", "TraceLevel: -1", "08 ff ff ff ff ff ff ff ff ff 01"},
  };
  for (const Canonical& c : cases) ExpectCanonical(c);
}

TEST(WireKinds, SubRecords) {
  const Canonical cases[] = {
      // A present sub-record is written even when empty; an absent one is not.
      {"zelgpu.GPUSpec", "RASSpec {}", "42 00"},
      {"zelgpu.GPUSpec", "", ""},
      {"zelgpu.GPUStatus", "RASStatus {}", "82 01 00"},
      {"zelgpu.GPUWatch", "Status {}", "12 00"},
      {"zelgpu.TraceRequest", "Spec {}", "0a 00"},
      {"zelgpu.PeerDevice", "PeerDevice {} Connection {}", "0a 00 12 00"},
      {"zelgpu.GPUSpec", "GPUPowerCap { Type: GPU_POWER_CAP_TYPE_PPT1 PowerCap: 300 }",
       "22 05 08 02 10 ac 02"},
      // Every element of a repeated record is written, an empty one too.
      {"zelgpu.EventResponse", "Event {}", "1a 00"},
      {"zelgpu.GPUSpec", "GPUPowerCap {} GPUPowerCap { Type: GPU_POWER_CAP_TYPE_PPT0 }",
       "22 00 22 02 08 01"},
      {"zelgpu.GPUGetResponse", "Response { Status { Index: 1 } }", "1a 04 12 02 08 01"},
  };
  for (const Canonical& c : cases) ExpectCanonical(c);
}

TEST(WireKinds, Lists) {
  const Canonical cases[] = {
      {"zelgpu.GPUUsage", "VCNActivity: [1, 300]", "22 03 01 ac 02"},
      {"zelgpu.GPUTemperatureStats", "HBMTemperature: [40, 41.5]",
       "22 08 00 00 20 42 00 00 26 42"},
      // A negative enumeration takes ten bytes, and the run's length counts them.
      {"zelgpu.GPUWatchSpec", "Attribute: -1", "1a 0a ff ff ff ff ff ff ff ff ff 01"},
      {"zelgpu.GPUWatchSpec", "Attribute: [1, 2, 64]", "1a 03 01 02 40"},
      {"zelgpu.EventList", "Id: [EVENT_ID_VM_PAGE_FAULT, EVENT_ID_PROCESS_END]", "0a 02 01 0d"},
      {"zelgpu.EventList", "", ""},
      {"zelgpu.GPUViolationStats", "GFXLowUtilizationAccumulated: [0, 0]", "72 02 00 00"},
      {"zelgpu.CPEREntry", "ZFId: 18446744073709551615", "3a 0a ff ff ff ff ff ff ff ff ff 01"},
      // Texts and byte strings: one field per element, an empty one included.
      {"zelgpu.EventFilter", "Gpu: \"\"", "1a 00"},
      {"zelgpu.GPUWatchGetRequest", "Id: [\"a\", \"\", \"bc\"]", "0a 01 61 0a 00 0a 02 62 63"},
  };
  for (const Canonical& c : cases) ExpectCanonical(c);
}

TEST(WireKinds, Choices) {
  const Canonical cases[] = {
      // A set member is written whatever its value.
      {"zelgpu.GPUWatchAttrVal", "LongVal: 0", "08 00"},
      {"zelgpu.GPUWatchAttrVal", "FloatVal: 0", "15 00 00 00 00"},
      {"zelgpu.GPUWatchAttrVal", "StringVal: \"\"", "1a 00"},
      {"zelgpu.GPUWatchAttrVal", "", ""},
      {"zelgpu.GPUWatchAttrIndexedVal", "Index: 2 FloatVal: 1", "08 02 25 00 00 80 3f"},
      {"zelgpu.GPUResetRequest",
       "Id: \"\\000\\001\\002\\003\\004\\005\\006\\007\\010\\011\\012\\013\\014\\015\\016\\017\" "
       "ResetClocks: false",
       "0a 10 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 00"},
      {"zelgpu.GPUResetRequest", "ResetNPSMode: true", "48 01"},
      {"zelgpu.EventFilter", "Events {}", "0a 00"},
      {"zelgpu.EventFilter", "", ""},
      {"zelgpu.EventFilter", "MatchAttrs { Category: EVENT_CATEGORY_OTHER } Gpu: \"x\"",
       "12 03 10 ff 01 1a 01 78"},
  };
  for (const Canonical& c : cases) ExpectCanonical(c);
}

// Values the text format cannot spell: -0.0 is not written, a NaN is, texts
// are bytes with no encoding check.
TEST(WireKinds, SpecialValues) {
  zelgpu::GPUTemperatureStats t;
  t.set_edgetemperature(-0.0f);
  EXPECT_EQ(Hex(Encoded(t)), "");
  t.set_edgetemperature(std::bit_cast<float>(uint32_t{0x7fc00000}));
  EXPECT_EQ(Hex(Encoded(t)), "0d 00 00 c0 7f");

  zelgpu::GPUStats s;
  s.set_energyconsumed(-0.0);
  EXPECT_EQ(Hex(Encoded(s)), "");
  s.set_energyconsumed(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(Encoded(s).size(), 9u);

  zelgpu::GPUStatus st;
  st.set_serialnum(std::string("\xff\xfe\x00", 3));
  std::string bytes = Encoded(st);
  EXPECT_EQ(Hex(bytes), "1a 03 ff fe 00");
  zelgpu::GPUStatus back;
  std::string error;
  ASSERT_TRUE(wire::Decode(bytes, &back, &error)) << error;
  EXPECT_EQ(back.serialnum(), st.serialnum());
}

// Several threads meeting a record type for the first time share one plan.
TEST(WireKinds, ConcurrentFirstUse) {
  const std::string want = Bytes("1a 05 12 03 1a 01 78");  // Response { Status { SerialNum: "x" } }
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      zelgpu::GPUGetResponse back;
      std::string error;
      EXPECT_TRUE(wire::Decode(want, &back, &error)) << error;
      EXPECT_TRUE(wire::Encode(back, &got[i], &error)) << error;
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& g : got) EXPECT_EQ(Hex(g), Hex(want));
}

}  // namespace
}  // namespace wiretest
