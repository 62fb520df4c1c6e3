/*
 * Serves the gzip-compressed schema of a file from a process-wide cache, and the index path of a
 * type within its file. On a miss the descriptor is copied to its proto form, encoded with this
 * library's own Encode and compressed.
 */
#include "wire/descriptor.h"

#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <zlib.h>

#include "wire/codec.h"

namespace wire {
namespace {

namespace pb = google::protobuf;

std::string Gzip(const std::string& in) {
  z_stream zs{};
  // windowBits 15 + 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  // deflateBound gives room for the worst case, so one Z_FINISH call can complete the stream; any
  // other outcome returns an empty string.
  std::string out(deflateBound(&zs, in.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(rc == Z_STREAM_END ? zs.total_out : 0);
  deflateEnd(&zs);
  return out;
}

std::string Compress(const pb::FileDescriptor* file) {
  pb::FileDescriptorProto proto;
  file->CopyTo(&proto);
  // CopyTo leaves JSON names out; this adds them to the fields it has already copied, so it must
  // come second.
  file->CopyJsonNameTo(&proto);
  std::string bytes;
  std::string error;
  // Descriptors hold no point in time, the one thing that encoding refuses.
  if (!Encode(proto, &bytes, &error)) {
    throw std::logic_error("descriptor of " + file->name() + ": " + error);
  }
  return Gzip(bytes);
}

}  // namespace

const std::string& CompressedFileDescriptor(const pb::FileDescriptor* file) {
  static std::mutex mu;
  static auto* cache = new std::unordered_map<const pb::FileDescriptor*, std::string>();
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache->find(file);
  // If Compress throws, nothing is cached and the next call tries again. References to map values
  // survive rehashing.
  if (it == cache->end()) it = cache->emplace(file, Compress(file)).first;
  return it->second;
}

std::vector<int> IndexPath(const pb::Descriptor* d) {
  std::vector<int> path;
  if (d->containing_type() != nullptr) path = IndexPath(d->containing_type());
  path.push_back(d->index());
  return path;
}

// The last index counts among the parent's enums, the earlier ones among messages: the first enum
// in the second top-level message gives {1, 0}.
std::vector<int> IndexPath(const pb::EnumDescriptor* e) {
  std::vector<int> path;
  if (e->containing_type() != nullptr) path = IndexPath(e->containing_type());
  path.push_back(e->index());
  return path;
}

}  // namespace wire
