// The schema as the protobuf runtime registers it: each file's descriptor,
// serialized and gzip-compressed, and each type's index path in its file.
#pragma once

#include <string>
#include <vector>

namespace google::protobuf {
class Descriptor;
class EnumDescriptor;
class FileDescriptor;
}  // namespace google::protobuf

namespace wire {

// The gzip-compressed encoding of file's FileDescriptorProto (JSON names
// included). Computed once per file; thread-safe; valid until exit.
const std::string& CompressedFileDescriptor(const google::protobuf::FileDescriptor* file);

// A type's position in its file: {index} for a top-level type, the containing
// message's path followed by the index for a nested one.
std::vector<int> IndexPath(const google::protobuf::Descriptor* d);
std::vector<int> IndexPath(const google::protobuf::EnumDescriptor* e);

}  // namespace wire
