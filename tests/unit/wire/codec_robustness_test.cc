// Damaged peer input: random mutations and truncations of valid encodings end
// in success or one of the codec's texts, never in a crash, a hang or a read
// past the input (inputs sit in exactly sized heap blocks for the sanitizers).
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_test_util.h"
#include "gpu.pb.h"
#include "support/populate.h"

namespace wiretest {
namespace {

using support::Populate;

const std::regex kKnownText(
    "unexpected EOF|proto: integer overflow|proto: negative length found during unmarshaling|"
    "proto: illegal wireType [67]|proto: \\w+: wiretype end group for non-group|"
    "proto: \\w+: illegal tag -?\\d+ \\(wire type [0-7]\\)|"
    "proto: wrong wireType = [0-7] for field \\w+|timestamp: Timestamp\\{.*");

std::string Mutate(const std::string& in, std::mt19937& rng) {
  std::string s = in;
  auto pick = [&](size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  switch (pick(5)) {
    case 0:  // flip bytes
      for (size_t k = pick(3) + 1; k > 0 && !s.empty(); --k) s[pick(s.size())] = static_cast<char>(rng());
      break;
    case 1:  // truncate
      s.resize(pick(s.size() + 1));
      break;
    case 2:  // insert random bytes
      s.insert(pick(s.size() + 1), std::string(pick(12) + 1, static_cast<char>(rng())));
      break;
    case 3: {  // duplicate a slice
      size_t at = pick(s.size() + 1);
      s.insert(at, s.substr(at, pick(40)));
      break;
    }
    default:  // set one byte to a boundary value
      if (!s.empty()) {
        const char edges[] = {0x00, 0x7f, static_cast<char>(0x80), static_cast<char>(0xff), 0x0c, 0x0b};
        s[pick(s.size())] = edges[pick(sizeof edges)];
      }
      break;
  }
  return s;
}

TEST(WireRobustness, MutatedInputsEndInKnownTexts) {
  const char* const types[] = {"zelgpu.GPUGetResponse", "zelgpu.GPUWatchGetResponse",
                               "zelgpu.EventResponse", "zelgpu.GPUResetRequest",
                               "zelgpu.EventFilter", "zelgpu.DeviceTopologyGetResponse"};
  std::mt19937 rng(20240611);
  for (const char* type : types) {
    std::unique_ptr<pb::Message> fixture = New(type);
    Populate(fixture.get(), 1);
    const std::string valid = Encoded(*fixture);
    for (int i = 0; i < 3000; ++i) {
      std::string input = Mutate(valid, rng);
      std::unique_ptr<char[]> exact(new char[input.size()]);
      std::copy(input.begin(), input.end(), exact.get());
      std::unique_ptr<pb::Message> m = New(type);
      std::string error;
      if (!wire::Decode(std::string_view(exact.get(), input.size()), m.get(), &error)) {
        ASSERT_TRUE(std::regex_match(error, kKnownText)) << type << ": " << error;
        continue;
      }
      // What decodes, encodes, and decodes again to the same record.
      std::string again;
      ASSERT_TRUE(wire::Encode(*m, &again, &error)) << error;
      ASSERT_EQ(again.size(), wire::Size(*m));
      std::unique_ptr<pb::Message> back = New(type);
      ASSERT_TRUE(wire::Decode(again, back.get(), &error)) << error;
      ASSERT_EQ(Hex(Encoded(*back)), Hex(again));
    }
  }
}

// Deep groups inside an unknown field are skipped without recursion.
TEST(WireRobustness, DeepGroupsAndLongInputs) {
  const size_t depth = 1 << 20;
  std::string deep(depth, '\x5b');  // field 11, start group
  deep.append(depth, '\x5c');
  zelgpu::GPUSpec spec;
  std::string error;
  ASSERT_TRUE(wire::Decode(deep, &spec, &error)) << error;
  EXPECT_EQ(wire::UnknownBytes(spec).size(), deep.size());
  deep.pop_back();
  zelgpu::GPUSpec again;
  EXPECT_FALSE(wire::Decode(deep, &again, &error));
  EXPECT_EQ(error, "unexpected EOF");
}

// Record types that contain themselves (none in the agent API; the descriptor
// schema has one) nest at most 100 deep instead of exhausting the stack.
TEST(WireRobustness, SelfNestingRecordsAreBounded) {
  // `levels` records, each the nested_type (field 3) of the one around it.
  auto nested = [](int levels) {
    std::vector<std::string> heads;  // innermost first
    size_t inner = 0;
    for (int i = 0; i < levels; ++i) {
      std::string head = "\x1a";
      for (size_t n = inner;; n >>= 7) {
        head.push_back(static_cast<char>((n & 0x7f) | (n >= 0x80 ? 0x80 : 0)));
        if (n < 0x80) break;
      }
      inner += head.size();
      heads.push_back(head);
    }
    std::string out;
    for (auto h = heads.rbegin(); h != heads.rend(); ++h) out += *h;
    return out;
  };
  std::string error;
  std::unique_ptr<pb::Message> ok = New("google.protobuf.DescriptorProto");
  EXPECT_TRUE(wire::Decode(nested(100), ok.get(), &error)) << error;
  std::unique_ptr<pb::Message> deep = New("google.protobuf.DescriptorProto");
  EXPECT_FALSE(wire::Decode(nested(101), deep.get(), &error));
  EXPECT_EQ(error, "proto: records nested too deeply");
  std::unique_ptr<pb::Message> deeper = New("google.protobuf.DescriptorProto");
  EXPECT_FALSE(wire::Decode(nested(1000000), deeper.get(), &error));
}

}  // namespace
}  // namespace wiretest
