// Unknown fields: kept byte for byte in arrival order, written after the
// known fields, carried by stock copy and merge, dropped by discard-unknown.
#include <string>

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include "codec_test_util.h"
#include "gpu.pb.h"
#include "gpu_watch.pb.h"

namespace wiretest {
namespace {

struct Kept {
  const char* type;
  const char* in;
  const char* unknown;    // the record's own unknown bytes after decoding
  const char* reencoded;
};

TEST(WireUnknown, KeptInOrderAndWrittenLast) {
  const Kept cases[] = {
      {"types.Empty", "08 01", "08 01", "08 01"},
      {"zelgpu.GPUPowerCap", "78 05 08 01", "78 05", "08 01 78 05"},
      {"zelgpu.GPUPowerCap", "78 01 08 01 70 02 18 03", "78 01 70 02 18 03",
       "08 01 78 01 70 02 18 03"},
      // Every wire type, values unchecked.
      {"zelgpu.GPUPowerCap", "19 01 02 03 04 05 06 07 08 1a 02 aa bb 1d 01 02 03 04 20 96 01",
       "19 01 02 03 04 05 06 07 08 1a 02 aa bb 1d 01 02 03 04 20 96 01",
       "19 01 02 03 04 05 06 07 08 1a 02 aa bb 1d 01 02 03 04 20 96 01"},
      // A group is one field, nested groups included; end numbers are not compared.
      {"zelgpu.GPUSpec", "5b 08 01 5c", "5b 08 01 5c", "5b 08 01 5c"},
      {"zelgpu.GPUSpec", "5b 5b 08 01 64 6c 10 01", "5b 5b 08 01 64 6c", "10 01 5b 5b 08 01 64 6c"},
      {"zelgpu.DeviceTopologyGetRequest", "28 07", "28 07", "28 07"},
      {"zelgpu.VersionGetResponse", "38 01 0a 01 76", "38 01", "0a 01 76 38 01"},
      // A sub-record keeps its own; the parent holds none of them.
      {"zelgpu.GPUWatchStats", "0a 05 78 01 0a 01 61", "", "0a 05 0a 01 61 78 01"},
  };
  for (const Kept& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " <- " + c.in);
    std::unique_ptr<pb::Message> m = New(c.type);
    ASSERT_TRUE(m);
    std::string error;
    ASSERT_TRUE(wire::Decode(Bytes(c.in), m.get(), &error)) << error;
    EXPECT_EQ(Hex(wire::UnknownBytes(*m)), Hex(Bytes(c.unknown)));
    EXPECT_EQ(Hex(Encoded(*m)), Hex(Bytes(c.reencoded)));
    EXPECT_EQ(wire::Size(*m), Bytes(c.reencoded).size());
  }
}

TEST(WireUnknown, DiscardDropsThemEverywhere) {
  zelgpu::GPUWatchStats stats;
  std::string error;
  ASSERT_TRUE(wire::Decode(Bytes("0a 05 78 01 0a 01 61 70 01"), &stats, &error)) << error;
  wire::DiscardUnknown(&stats);
  EXPECT_EQ(Hex(Encoded(stats)), "0a 03 0a 01 61");

  zelgpu::GPUPowerCap cap;
  ASSERT_TRUE(wire::Decode(Bytes("78 05 08 01"), &cap, &error)) << error;
  wire::DiscardUnknown(&cap);
  EXPECT_EQ(Hex(Encoded(cap)), "08 01");
}

TEST(WireUnknown, StockCopyAndMergeCarryThem) {
  zelgpu::GPUPowerCap cap;
  std::string error;
  ASSERT_TRUE(wire::Decode(Bytes("78 05 08 01"), &cap, &error)) << error;
  ASSERT_EQ(cap.GetReflection()->GetUnknownFields(cap).field(0).number(), wire::kUnknownBytesField);

  zelgpu::GPUPowerCap copy;
  copy.CopyFrom(cap);
  EXPECT_EQ(Hex(Encoded(copy)), "08 01 78 05");

  zelgpu::GPUPowerCap merged;
  merged.MergeFrom(cap);
  merged.MergeFrom(cap);
  EXPECT_EQ(Hex(Encoded(merged)), "08 01 78 05 78 05");
}

// Entries that other code put in the set are written in their standard form,
// in order with the raw bytes the decoder kept.
TEST(WireUnknown, OtherEntriesInStandardForm) {
  zelgpu::GPUPowerCap cap;
  std::string error;
  ASSERT_TRUE(wire::Decode(Bytes("78 05"), &cap, &error)) << error;
  pb::UnknownFieldSet* u = cap.GetReflection()->MutableUnknownFields(&cap);
  u->AddVarint(14, 300);
  u->AddFixed32(3, 0x04030201);
  u->AddFixed64(3, 0x0807060504030201);
  u->AddLengthDelimited(4, "ab");
  u->AddGroup(5)->AddVarint(1, 1);
  ASSERT_TRUE(wire::Decode(Bytes("78 06"), &cap, &error)) << error;
  const char* want =
      "78 05 70 ac 02 1d 01 02 03 04 19 01 02 03 04 05 06 07 08 22 02 61 62 2b 08 01 2c 78 06";
  EXPECT_EQ(Hex(wire::UnknownBytes(cap)), Hex(Bytes(want)));
  EXPECT_EQ(Hex(Encoded(cap)), Hex(Bytes(want)));
  EXPECT_EQ(wire::Size(cap), Bytes(want).size());
}

}  // namespace
}  // namespace wiretest
