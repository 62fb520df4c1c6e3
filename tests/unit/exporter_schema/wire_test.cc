// Wire bytes of the exporter's records through the shared codec.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gpumetricssvc.pb.h"
#include "types.pb.h"
#include "ual.pb.h"
#include "wire/codec.h"

namespace {

// Each record is built in memory, encoded with wire::Encode and compared with its expected bytes
// as spaced lowercase hex, so a failure can be read byte by byte. Encoded also holds wire::Size to
// the length really written. The last test goes the other way and decodes hand-written bytes.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: where plain char is signed, 0xac would turn negative and c >> 4
  // would index before digits. As it is, 0xac gives 10 and 12, so "ac".
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Encoded(const google::protobuf::Message& m) {
  std::string out, error;
  EXPECT_TRUE(wire::Encode(m, &out, &error)) << error;
  EXPECT_EQ(out.size(), wire::Size(m));
  return Hex(out);
}

TEST(Wire, RecordBytes) {
  struct Case {
    std::string name;
    std::function<std::string()> encode;
    std::string hex;
  };
  const std::vector<Case> cases = {
      {"semantic version 1.2.0",
       [] {
         types::SemanticVersion v;
         v.set_major(1);
         v.set_minor(2);
         return Encoded(v);
       },
       "08 01 10 02"},
      {"accelerator list is packed",
       [] {
         zelgpu::UALDeviceSpec s;
         for (uint32_t a : {1, 2, 3}) s.add_localaccelerators(a);
         return Encoded(s);
       },
       "42 03 01 02 03"},
      {"field 19 takes a two-byte tag",
       [] {
         // The tag is 19 << 3 = 152, too big for seven bits: the low seven with the continuation
         // bit give 98, the rest gives 01.
         zelgpu::UALNetworkPortStats s;
         s.set_feccodewordsymbolerrors15(1);
         return Encoded(s);
       },
       "98 01 01"},
      {"present empty stats",
       [] {
         zelgpu::UALDevice d;
         d.mutable_stats();
         return Encoded(d);
       },
       "1a 00"},
      {"absent stats", [] { return Encoded(zelgpu::UALDevice()); }, ""},
      {"successful get reply without objects",
       [] { return Encoded(zelgpu::UALDeviceGetResponse()); }, ""},
      {"error counts are one packed field",
       [] {
         // 300 takes two varint bytes, ac 02, so the payload length is 3 although there are two
         // counts.
         gpumetricssvc::GPUErrorRequest r;
         r.add_counts(1);
         r.add_counts(300);
         return Encoded(r);
       },
       "1a 03 01 ac 02"},
      {"no counts, no field", [] { return Encoded(gpumetricssvc::GPUErrorRequest()); }, ""},
      {"empty state list", [] { return Encoded(gpumetricssvc::GPUStateResponse()); }, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.encode(), c.hex) << c.name;
}

TEST(Wire, AcceleratorListAlsoDecodesUnpacked) {
  zelgpu::UALDeviceSpec s;
  std::string error;
  // Tag 40 is field 8 as a single varint and 42 is field 8 as a packed run. Mixing both must
  // append in wire order.
  ASSERT_TRUE(wire::Decode(std::string("\x40\x01\x40\x02\x42\x01\x03", 7), &s, &error)) << error;
  EXPECT_EQ(std::vector<uint32_t>(s.localaccelerators().begin(), s.localaccelerators().end()),
            (std::vector<uint32_t>{1, 2, 3}));
}

}  // namespace
