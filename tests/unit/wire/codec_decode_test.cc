// Decoding: merge rules, accepted wire forms, and the failure texts.
#include <string>

#include <gtest/gtest.h>

#include "codec_test_util.h"
#include "gpu.pb.h"

namespace wiretest {
namespace {

struct Merge {
  const char* type;
  const char* in;         // bytes decoded into an empty record
  const char* text;       // the record they give
  const char* reencoded;  // its encoding
};

void ExpectMerge(const Merge& c) {
  SCOPED_TRACE(std::string(c.type) + " <- " + c.in);
  std::unique_ptr<pb::Message> m = New(c.type);
  ASSERT_TRUE(m);
  std::string error;
  ASSERT_TRUE(wire::Decode(Bytes(c.in), m.get(), &error)) << error;
  std::unique_ptr<pb::Message> want = FromText(c.type, c.text);
  EXPECT_TRUE(Same(*m, *want)) << "got {" << m->ShortDebugString() << "}";
  EXPECT_EQ(Hex(Encoded(*m)), Hex(Bytes(c.reencoded)));
}

TEST(WireDecode, ScalarsLastWinsAndKeepTheirWidth) {
  const Merge cases[] = {
      {"zelgpu.GPUPowerCap", "10 01 10 02", "PowerCap: 2", "10 02"},
      {"zelgpu.TraceSpec", "08 03 08 05", "TraceLevel: TRACE_LEVEL_VERBOSE", "08 05"},
      // Any non-zero varint is true.
      {"zelgpu.GPUClockStatus", "28 02", "Locked: true", "28 01"},
      {"zelgpu.TraceSpec", "10 02", "ApiTraceEn: true", "10 01"},
      {"zelgpu.GPUClockStatus", "28 80 80 80 80 80 80 80 80 80 01", "Locked: true", "28 01"},
      // Enumerations keep the low 32 bits, signed; a short form of -1 is -1.
      {"zelgpu.GPUSpec", "10 ff ff ff ff 0f", "AdminState: -1", "10 ff ff ff ff ff ff ff ff ff 01"},
      {"zelgpu.DeviceConnection", "08 07", "Type: 7", "08 07"},
      // uint32 keeps the low 32 bits.
      {"zelgpu.PeerDevice", "18 81 80 80 80 10", "NumHops: 1", "18 01"},
      // A ten-byte varint ending in 7F: the bits beyond bit 63 are dropped.
      {"zelgpu.GPUSpec", "38 ff ff ff ff ff ff ff ff ff 7f", "FanSpeed: 18446744073709551615",
       "38 ff ff ff ff ff ff ff ff ff 01"},
      // The field number is the tag's bits above the wire type, low 32 of them.
      {"zelgpu.GPUSpec", "90 80 80 80 80 01 01", "AdminState: GPU_ADMIN_STATE_UP", "10 01"},
      // A byte string of length 0 is present and empty, and encodes as nothing.
      {"zelgpu.GPUSpec", "0a 00", "", ""},
      {"zelgpu.Device", "0a 00", "", ""},
      {"zelgpu.GPUStatus", "1a 01 61 1a 01 62", "SerialNum: \"b\"", "1a 01 62"},
      {"zelgpu.GPUTemperatureStats", "0d 00 00 36 42 0d 00 00 20 42", "EdgeTemperature: 40",
       "0d 00 00 20 42"},
      {"types.Empty", "", "", ""},
  };
  for (const Merge& c : cases) ExpectMerge(c);
}

TEST(WireDecode, SubRecordsMergeListsAppend) {
  const Merge cases[] = {
      {"zelgpu.GPUSpec", "42 00", "RASSpec {}", "42 00"},
      {"zelgpu.TraceRequest", "0a 02 08 03 0a 02 10 01",
       "Spec { TraceLevel: TRACE_LEVEL_INFO ApiTraceEn: true }", "0a 04 08 03 10 01"},
      {"zelgpu.PeerDevice", "0a 00 12 00", "PeerDevice {} Connection {}", "0a 00 12 00"},
      {"zelgpu.DeviceTopology", "12 02 18 01 12 02 18 02 12 02 18 03",
       "PeerDevice { NumHops: 1 } PeerDevice { NumHops: 2 } PeerDevice { NumHops: 3 }",
       "12 02 18 01 12 02 18 02 12 02 18 03"},
      // Packed and unpacked elements of one list, in any mix, all append.
      {"zelgpu.GPUUsage", "20 01 22 02 02 03 20 04", "VCNActivity: [1, 2, 3, 4]",
       "22 04 01 02 03 04"},
      {"zelgpu.GPUUsage", "22 00", "", ""},
      {"zelgpu.EventList", "08 01 08 02", "Id: [1, 2]", "0a 02 01 02"},
      {"zelgpu.GPUWatchSpec", "18 01 18 02 18 40", "Attribute: [1, 2, 64]", "1a 03 01 02 40"},
      {"zelgpu.GPUTemperatureStats", "25 00 00 20 42 22 04 00 00 26 42",
       "HBMTemperature: [40, 41.5]", "22 08 00 00 20 42 00 00 26 42"},
      {"zelgpu.GPUStatus", "7a 01 05 78 06 7a 00", "QRXProcessId: [5, 6]", "7a 02 05 06"},
  };
  for (const Merge& c : cases) ExpectMerge(c);
}

TEST(WireDecode, ChoiceTakesTheLastMemberWhole) {
  const Merge cases[] = {
      {"zelgpu.GPUResetRequest", "10 01 18 01", "ResetFans: true", "18 01"},
      {"zelgpu.GPUWatchAttrVal", "08 05 1a 01 61", "StringVal: \"a\"", "1a 01 61"},
      {"zelgpu.GPUWatchAttrIndexedVal", "25 00 00 80 3f 18 00", "LongVal: 0", "18 00"},
      {"zelgpu.EventFilter", "0a 02 08 01 12 02 08 01", "MatchAttrs { Severity: EVENT_SEVERITY_DEBUG }",
       "12 02 08 01"},
      {"zelgpu.EventFilter", "12 02 08 01 0a 02 08 07", "Events { Id: 7 }", "0a 03 0a 01 07"},
      // A repeated member is replaced, not merged.
      {"zelgpu.EventFilter", "0a 02 08 05 0a 02 08 07", "Events { Id: 7 }", "0a 03 0a 01 07"},
  };
  for (const Merge& c : cases) ExpectMerge(c);
}

struct Failure {
  const char* type;
  const char* in;
  const char* text;
};

TEST(WireDecode, FailureTexts) {
  const Failure cases[] = {
      {"zelgpu.GPUSpec", "0c", "proto: GPUSpec: wiretype end group for non-group"},
      {"zelgpu.GPUSpec", "04", "proto: GPUSpec: wiretype end group for non-group"},
      {"zelgpu.GPUSpec", "00", "proto: GPUSpec: illegal tag 0 (wire type 0)"},
      {"zelgpu.GPUWatchGetRequest", "00", "proto: GPUWatchGetRequest: illegal tag 0 (wire type 0)"},
      {"zelgpu.GPUWatchGetRequest", "02", "proto: GPUWatchGetRequest: illegal tag 0 (wire type 2)"},
      {"zelgpu.TraceSpec", "00", "proto: TraceSpec: illegal tag 0 (wire type 0)"},
      {"zelgpu.GPUSpec", "80 80 80 80 40", "proto: GPUSpec: illegal tag -2147483648 (wire type 0)"},
      {"zelgpu.GPUSpec", "15", "proto: wrong wireType = 5 for field AdminState"},
      {"zelgpu.GPUSpec", "16", "proto: wrong wireType = 6 for field AdminState"},
      {"zelgpu.GPUSpec", "0d", "proto: wrong wireType = 5 for field Id"},
      {"zelgpu.Event", "20 00", "proto: wrong wireType = 0 for field Time"},
      {"zelgpu.DeviceTopology", "10 00", "proto: wrong wireType = 0 for field PeerDevice"},
      {"zelgpu.TraceGetResponse", "10 00", "proto: wrong wireType = 0 for field TraceFile"},
      {"zelgpu.GPUTemperatureStats", "08 00", "proto: wrong wireType = 0 for field EdgeTemperature"},
      {"zelgpu.GPUTemperatureStats", "20 00", "proto: wrong wireType = 0 for field HBMTemperature"},
      {"zelgpu.GPUWatchGetRequest", "08 00", "proto: wrong wireType = 0 for field Id"},
      {"zelgpu.GPUVRAMStatus", "1a 00", "proto: wrong wireType = 2 for field Size_"},
      {"zelgpu.GPUVRAMStatus", "22 00", "proto: wrong wireType = 2 for field MaxBandwidth"},
      {"zelgpu.GPUSpec", "5e", "proto: illegal wireType 6"},
      {"zelgpu.GPUSpec", "5f", "proto: illegal wireType 7"},
      // Varints: an eleventh byte is an overflow, input ending inside is EOF.
      {"zelgpu.GPUSpec", "18 80 80 80 80 80 80 80 80 80 80 01", "proto: integer overflow"},
      {"zelgpu.GPUSpec", "18 80 80 80 80 80 80 80 80 80 80", "proto: integer overflow"},
      {"zelgpu.GPUSpec", "80 80 80 80 80 80 80 80 80 80 01", "proto: integer overflow"},
      {"zelgpu.GPUSpec", "18 80", "unexpected EOF"},
      {"zelgpu.GPUSpec", "18", "unexpected EOF"},
      {"zelgpu.GPUSpec", "80", "unexpected EOF"},
      // Lengths: 2^63 and more, or an end past 2^63 - 1, are negative.
      {"zelgpu.GPUSpec", "0a 05 01 02", "unexpected EOF"},
      {"zelgpu.GPUSpec", "0a", "unexpected EOF"},
      {"zelgpu.GPUSpec", "0a 80 80 80 80 80 80 80 80 80 01",
       "proto: negative length found during unmarshaling"},
      {"zelgpu.GPUSpec", "0a ff ff ff ff ff ff ff ff 7f",
       "proto: negative length found during unmarshaling"},
      {"zelgpu.GPUSpec", "0a ff ff ff ff 0f", "unexpected EOF"},
      // Fixed values must be whole.
      {"zelgpu.GPUTemperatureStats", "0d 00 00 36", "unexpected EOF"},
      {"zelgpu.GPUStats", "39 00 00 00 00 00 00 f8", "unexpected EOF"},
      // Packed runs: every element must end inside the run.
      {"zelgpu.GPUUsage", "22 02 01 ac 02", "unexpected EOF"},
      {"zelgpu.GPUUsage", "22 0b 80 80 80 80 80 80 80 80 80 80 01", "proto: integer overflow"},
      {"zelgpu.GPUTemperatureStats", "22 05 00 00 20 42 00", "unexpected EOF"},
      {"zelgpu.GPUUsage", "22 03 01", "unexpected EOF"},
      // Unknown fields: skipped whole or failing by the same rules.
      {"zelgpu.GPUSpec", "59 00", "unexpected EOF"},
      {"zelgpu.GPUSpec", "5d 00 00 00", "unexpected EOF"},
      {"zelgpu.GPUSpec", "5a 05 01", "unexpected EOF"},
      {"zelgpu.GPUSpec", "5a 80 80 80 80 80 80 80 80 80 01",
       "proto: negative length found during unmarshaling"},
      {"zelgpu.GPUSpec", "58 80 80 80 80 80 80 80 80 80 80 01", "proto: integer overflow"},
      {"zelgpu.GPUSpec", "58 80", "unexpected EOF"},
      {"zelgpu.GPUSpec", "5b 08 01", "unexpected EOF"},
      {"zelgpu.GPUSpec", "5b", "unexpected EOF"},
      {"zelgpu.GPUSpec", "5b 5b 5c", "unexpected EOF"},
      {"zelgpu.GPUSpec", "5b 0e", "proto: illegal wireType 6"},
      {"zelgpu.GPUSpec", "5b 09 00 5c", "unexpected EOF"},
      {"zelgpu.GPUSpec", "5b 0a ff ff ff ff ff ff ff ff 7f 5c",
       "proto: negative length found during unmarshaling"},
      // A failure inside a sub-record is that record's text, unchanged.
      {"zelgpu.GPUSpec", "22 01 00", "proto: GPUPowerCap: illegal tag 0 (wire type 0)"},
      {"zelgpu.GPUGetResponse", "1a 03 12 01 00", "proto: GPUStatus: illegal tag 0 (wire type 0)"},
      {"zelgpu.GPUGetResponse", "1a 04 1a 02 3a 00", "proto: wrong wireType = 2 for field EnergyConsumed"},
      {"zelgpu.GPUGetResponse", "1a 03 0a 01 0c", "proto: GPUSpec: wiretype end group for non-group"},
      // A sub-record's bytes end at its length: its fields may not run past it.
      {"zelgpu.GPUSpec", "22 01 10 01", "unexpected EOF"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " <- " + c.in);
    std::unique_ptr<pb::Message> m = New(c.type);
    ASSERT_TRUE(m);
    std::string error;
    EXPECT_FALSE(wire::Decode(Bytes(c.in), m.get(), &error));
    EXPECT_EQ(error, c.text);
  }
}

// A failed decode leaves what it had read, the failed element included.
TEST(WireDecode, FailureKeepsWhatWasRead) {
  zelgpu::GPUSpec spec;
  std::string error;
  EXPECT_FALSE(wire::Decode(Bytes("10 01 22 02 08 01 22 03 08 02 00"), &spec, &error));
  EXPECT_EQ(error, "proto: GPUPowerCap: illegal tag 0 (wire type 0)");
  EXPECT_EQ(spec.adminstate(), zelgpu::GPU_ADMIN_STATE_UP);
  ASSERT_EQ(spec.gpupowercap_size(), 2);
  EXPECT_EQ(spec.gpupowercap(1).type(), zelgpu::GPU_POWER_CAP_TYPE_PPT1);
}

// Decoding merges into what the record already holds.
TEST(WireDecode, MergesIntoAFilledRecord) {
  zelgpu::GPUSpec spec;
  spec.set_adminstate(zelgpu::GPU_ADMIN_STATE_DOWN);
  spec.set_fanspeed(7);
  spec.add_gpupowercap()->set_powercap(1);
  std::string error;
  ASSERT_TRUE(wire::Decode(Bytes("10 01 22 02 10 02"), &spec, &error)) << error;
  EXPECT_EQ(spec.adminstate(), zelgpu::GPU_ADMIN_STATE_UP);
  EXPECT_EQ(spec.fanspeed(), 7u);
  ASSERT_EQ(spec.gpupowercap_size(), 2);
  EXPECT_EQ(spec.gpupowercap(1).powercap(), 2u);
}

}  // namespace
}  // namespace wiretest
