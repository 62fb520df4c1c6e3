// An independent check against stock protobuf: on fully populated records of
// every agent type, both encoders give the same bytes and each side decodes
// the other's bytes to an equal record.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_test_util.h"
#include "events.pb.h"
#include "gpu.pb.h"
#include "support/populate.h"

namespace wiretest {
namespace {

using support::Populate;

const char* const kFiles[] = {"types.proto", "gpu.proto", "gpu_watch.proto",
                              "events.proto", "topo.proto", "debug.proto"};

void CrossCheck(const pb::Message& m) {
  SCOPED_TRACE(m.GetDescriptor()->full_name());
  std::string ours = Encoded(m);
  std::string stock = m.SerializeAsString();
  EXPECT_EQ(Hex(ours), Hex(stock));
  EXPECT_EQ(wire::Size(m), m.ByteSizeLong());

  std::unique_ptr<pb::Message> parsed(m.New());
  ASSERT_TRUE(parsed->ParseFromString(ours));
  EXPECT_TRUE(Same(*parsed, m));

  std::unique_ptr<pb::Message> decoded(m.New());
  std::string error;
  ASSERT_TRUE(wire::Decode(stock, decoded.get(), &error)) << error;
  EXPECT_TRUE(Same(*decoded, m));
}

TEST(WireCrossCheck, EveryAgentTypeFullyPopulated) {
  int types = 0;
  for (const char* file : kFiles) {
    const pb::FileDescriptor* f = pb::DescriptorPool::generated_pool()->FindFileByName(file);
    ASSERT_NE(f, nullptr) << file;
    for (int i = 0; i < f->message_type_count(); ++i) {
      // Seeds turn through every member of every choice.
      for (uint32_t seed = 0; seed < 8; ++seed) {
        std::unique_ptr<pb::Message> m = New(f->message_type(i)->full_name());
        Populate(m.get(), seed);
        CrossCheck(*m);
      }
      ++types;
    }
  }
  EXPECT_EQ(types, 1 + 48 + 15 + 9 + 6 + 5);
}

// The rich fixtures by name: GPUs with statistics and an event with its time.
TEST(WireCrossCheck, RichFixtures) {
  zelgpu::GPUGetResponse gpus;
  for (uint32_t i = 0; i < 4; ++i) Populate(gpus.add_response(), i);
  ASSERT_TRUE(gpus.response(0).stats().has_temperature());
  CrossCheck(gpus);

  zelgpu::EventResponse events;
  Populate(&events, 3);
  ASSERT_TRUE(events.event(0).has_time());
  CrossCheck(events);
}

}  // namespace
}  // namespace wiretest
