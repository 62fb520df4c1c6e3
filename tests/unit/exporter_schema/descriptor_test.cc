// The compressed descriptors of vitalprobe's schema files and the index paths
// of their types.
#include "wire/descriptor.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace pb = google::protobuf;

// A missing file is recorded as a failure and null is returned; ASSERT_NE cannot be used here
// because it needs a function returning void.
const pb::FileDescriptor* File(const std::string& path) {
  const pb::FileDescriptor* f = pb::DescriptorPool::generated_pool()->FindFileByName(path);
  EXPECT_NE(f, nullptr) << path;
  return f;
}

// Inflates a whole gzip stream in steps of up to 16384 bytes. A window size of 15 plus 16 tells
// zlib to expect a gzip header and trailer instead of the zlib ones.
std::string Gunzip(const std::string& in) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // avail_out is what the call left unused, so the difference is the number of bytes produced;
    // the last round usually fills only part of the buffer.
    out.append(buf, sizeof buf - zs.avail_out);
  }
  // Truncated or corrupt input also ends the loop, with a code other than Z_OK, and shows up here.
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

// Decompressed and parsed (by the stock parser, which also knows the option
// extensions), each file's descriptor is the registered schema: oneof
// members, map entries, aliases and options included.
TEST(CompressedDescriptor, DescribesTheRegisteredFile) {
  for (const char* path :
       {"exporterconfig.proto", "types.proto", "events.proto", "gpu.proto", "gpu_watch.proto",
        "countrix.proto", "ual.proto", "gpumetricssvc.proto", "nicmetricssvc.proto"}) {
    SCOPED_TRACE(path);
    const pb::FileDescriptor* file = File(path);
    pb::FileDescriptorProto want;
    file->CopyTo(&want);
    // CopyTo leaves the JSON names out, so they are added separately; without this step the
    // comparison would not cover them.
    file->CopyJsonNameTo(&want);
    pb::FileDescriptorProto got;
    ASSERT_TRUE(got.ParseFromString(Gunzip(wire::CompressedFileDescriptor(file))));
    std::string diff;
    pb::util::MessageDifferencer differ;
    // The report target has to be set before Compare runs, since Compare fills it.
    differ.ReportDifferencesToString(&diff);
    EXPECT_TRUE(differ.Compare(want, got)) << diff;
  }
}

TEST(CompressedDescriptor, ComputedOnceWhenTwoThreadsAskFirst) {
  const pb::FileDescriptor* file = File("ual.proto");
  // The latch releases both threads only when both have arrived, which brings their calls close
  // together. Each thread writes its own slot, and the joins come before the slots are read, so no
  // lock is needed.
  std::latch start(2);
  const std::string* seen[2] = {};
  auto ask = [&](int i) {
    start.arrive_and_wait();
    seen[i] = &wire::CompressedFileDescriptor(file);
  };
  std::thread a(ask, 0), b(ask, 1);
  a.join();
  b.join();
  // Addresses are compared, not contents: two equal copies would fail, one stored string passes.
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], &wire::CompressedFileDescriptor(file));
  EXPECT_FALSE(seen[0]->empty());
}

TEST(IndexPath, TopLevelAndNestedTypes) {
  const pb::DescriptorPool& pool = *pb::DescriptorPool::generated_pool();
  struct Case {
    std::string message;
    std::vector<int> path;
  };
  // A path lists positions from the outermost type inwards, counted from 0. {1, 2} is the third
  // type nested in the file's second message; map entries count as nested types.
  const std::vector<Case> messages = {
      {"exportermetrics.GPUHealthThresholds", {0}},
      {"exportermetrics.MetricConfig", {11}},
      {"exportermetrics.GPUMetricConfig.ProfilerMetricsEntry", {1, 2}},
      {"exportermetrics.JXOEMetricConfig.ExtraPodLabelsEntry", {10, 1}},
      {"types.SemanticVersion", {1}},
      {"zelgpu.GpuProfiler", {2}},
      {"zelgpu.UALDeviceDatapathResetResponse", {30}},
      {"zelgpu.EventGenResponse", {8}},
      {"zelgpu.GPUCPERGetResponse", {47}},
  };
  for (const Case& c : messages) {
    const pb::Descriptor* d = pool.FindMessageTypeByName(c.message);
    ASSERT_NE(d, nullptr) << c.message;
    EXPECT_EQ(wire::IndexPath(d), c.path) << c.message;
  }
  // Enumerations are numbered apart from messages, so types.ErrorCode and types.SemanticVersion
  // both have the path {1}.
  const std::vector<Case> enums = {
      {"exportermetrics.JXOEMetricField", {6}},
      {"types.ErrorCode", {1}},
      {"zelgpu.UALFailoverMode", {8}},
      {"nicmetricssvc.Health", {1}},
      {"zelgpu.EventId", {2}},
  };
  for (const Case& c : enums) {
    const pb::EnumDescriptor* e = pool.FindEnumTypeByName(c.message);
    ASSERT_NE(e, nullptr) << c.message;
    EXPECT_EQ(wire::IndexPath(e), c.path) << c.message;
  }
}

}  // namespace
