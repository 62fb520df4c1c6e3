// The wire codec of the agent API records: size, encode and decode, driven by
// the records' descriptors. Stock protobuf serialization is never used on the
// wire path (it writes -0.0, checks UTF-8, accepts wrong wire types and gives
// no error text).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
}

namespace wire {

// The exact length of m's encoding.
size_t Size(const google::protobuf::Message& m);

// Writes m's encoding into *out (replacing its contents) with one exact
// allocation. Fails only for an event time out of range; *error then holds the
// text ("timestamp: ... before 0001-01-01", ...).
bool Encode(const google::protobuf::Message& m, std::string* out, std::string* error);

// Decodes `in` into *m, merging into what *m holds. On failure *error holds the
// codec's text ("unexpected EOF", "proto: GPUSpec: illegal tag 0 (wire type 0)",
// ...) and *m is left as far as decoding got.
bool Decode(std::string_view in, google::protobuf::Message* m, std::string* error);

// The unknown bytes that decoders kept in m itself (not its sub-records), tags
// included, in arrival order.
std::string UnknownBytes(const google::protobuf::Message& m);

// Drops the unknown bytes of m and of every record it holds.
void DiscardUnknown(google::protobuf::Message* m);

}  // namespace wire
