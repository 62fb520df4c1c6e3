// The compressed file descriptors and the index paths of records and
// enumerations.
#include <string>
#include <vector>

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "events.pb.h"
#include "gpu.pb.h"
#include "gpu_watch.pb.h"
#include "types.pb.h"
#include "wire/descriptor.h"

namespace {

namespace pb = google::protobuf;

// Undoes wire::CompressedFileDescriptor step by step: Decompressed fetches the bytes for a file,
// Gunzip inflates them, and stock protobuf parses the result, so the tests can compare names,
// counts and options in an ordinary FileDescriptorProto. Index paths are checked against literal
// positions, counted from 0 and separately for records and enumerations. Those literals follow
// declaration order in the schemas, so moving or inserting a declaration there means updating them
// here.
std::string Gunzip(const std::string& in) {
  z_stream zs{};
  // 15 is zlib's largest window (32 KB); adding 16 makes inflate accept a gzip wrapper only, so a
  // zlib or raw deflate stream fails.
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  std::string out;
  char buf[16384];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  int rc;
  // Z_OK means progress with more to come. Input that ends early gives Z_BUF_ERROR once no
  // progress is possible, so the loop still stops.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // avail_out is the space left unused: with 384 of 16384 bytes free, 16000 are appended.
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  // Reached only after inflate has matched the gzip trailer's checksum and length.
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

pb::FileDescriptorProto Decompressed(const pb::FileDescriptor* file) {
  const std::string& gz = wire::CompressedFileDescriptor(file);
  EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");  // gzip
  pb::FileDescriptorProto proto;
  EXPECT_TRUE(proto.ParseFromString(Gunzip(gz)));
  return proto;
}

TEST(Descriptor, IndexPaths) {
  EXPECT_EQ(wire::IndexPath(zelgpu::GPUSpec::descriptor()), std::vector<int>{3});
  // The last of the 48 records counted in CompressedGpuFile, hence 47.
  EXPECT_EQ(wire::IndexPath(zelgpu::GPUCPERGetResponse::descriptor()), std::vector<int>{47});
  EXPECT_EQ(wire::IndexPath(zelgpu::GPUClockFrequencyRange::descriptor()), std::vector<int>{0});
  EXPECT_EQ(wire::IndexPath(types::Empty::descriptor()), std::vector<int>{0});
  EXPECT_EQ(wire::IndexPath(zelgpu::GPUWatchDeleteResponse::descriptor()), std::vector<int>{14});
  EXPECT_EQ(wire::IndexPath(zelgpu::EventGenResponse::descriptor()), std::vector<int>{8});
  EXPECT_EQ(wire::IndexPath(zelgpu::CPERNotificationType_descriptor()), std::vector<int>{14});
  EXPECT_EQ(wire::IndexPath(types::ErrorCode_descriptor()), std::vector<int>{1});
  EXPECT_EQ(wire::IndexPath(zelgpu::EventId_descriptor()), std::vector<int>{2});
}

TEST(Descriptor, CompressedGpuFile) {
  const pb::FileDescriptor* file = zelgpu::GPUSpec::descriptor()->file();
  pb::FileDescriptorProto proto = Decompressed(file);
  EXPECT_EQ(proto.name(), "gpu.proto");
  EXPECT_EQ(proto.package(), "zelgpu");
  EXPECT_EQ(proto.message_type_size(), 48);
  EXPECT_EQ(proto.enum_type_size(), 15);
  ASSERT_EQ(proto.service_size(), 2);
  EXPECT_EQ(proto.service(0).name(), "GPUSvc");
  EXPECT_EQ(proto.service(1).name(), "DebugGPUSvc");
  ASSERT_EQ(proto.dependency_size(), 1);
  EXPECT_EQ(proto.dependency(0), "types.proto");

  // Fields carry their JSON name and metadata mark.
  const pb::DescriptorProto& spec = proto.message_type(3);
  ASSERT_EQ(spec.name(), "GPUSpec");
  const pb::FieldDescriptorProto& id = spec.field(0);
  EXPECT_EQ(id.name(), "Id");
  EXPECT_EQ(id.json_name(), "Id");
  EXPECT_EQ(id.options().GetExtension(types::Meta), "meta:mandatory,immutable");
  EXPECT_EQ(spec.field(1).type_name(), ".zelgpu.GPUAdminState");

  // Computed once: the same bytes at the same place.
  EXPECT_EQ(&wire::CompressedFileDescriptor(file), &wire::CompressedFileDescriptor(file));
}

TEST(Descriptor, CompressedOtherFiles) {
  pb::FileDescriptorProto types = Decompressed(types::Empty::descriptor()->file());
  EXPECT_EQ(types.name(), "types.proto");
  EXPECT_EQ(types.package(), "types");
  EXPECT_EQ(types.message_type_size(), 1);
  EXPECT_EQ(types.enum_type_size(), 2);

  pb::FileDescriptorProto events = Decompressed(zelgpu::Event::descriptor()->file());
  EXPECT_EQ(events.message_type_size(), 9);
  ASSERT_EQ(events.enum_type_size(), 3);
  // enum_type(2) is EventId, as its index path {2} says; value(1) goes by position in the
  // declaration, not by enumeration number.
  const pb::EnumValueDescriptorProto& v = events.enum_type(2).value(1);
  EXPECT_EQ(v.options().GetExtension(zelgpu::Description), "VM page fault occured");
  EXPECT_EQ(v.options().GetExtension(zelgpu::Severity), zelgpu::EVENT_SEVERITY_INFO);
}

}  // namespace
