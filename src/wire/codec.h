// The wire codec of the agent API records: size, encode and decode, driven by
// the records' descriptors. Stock protobuf serialization is never used on the
// wire path (it writes -0.0, checks UTF-8, accepts wrong wire types and gives
// no error text).
//
// Rules in short: fields go out in ascending number, zero scalars and empty
// texts are left out (a present sub-record, a set choice member and every list
// element are always written), repeated numbers are packed, and the unknown
// bytes that a decoder kept come last, byte for byte. Decoding merges into the
// record: the last scalar wins, lists and unknown bytes grow, sub-records
// merge, a choice member replaces whatever the choice held. A singular field
// of type google.protobuf.Timestamp is a point in time, range-checked on both
// sides and replaced (never merged) by a repeated occurrence.
//
// The error shape of this unit (codec, JSON reader, time checks): a function
// that can fail returns bool and, on failure, sets the text of its error in
// the `error` it is given; lookups that may find nothing give std::optional.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
}

namespace wire {

// The decoder keeps unknown fields as raw bytes in the record's
// UnknownFieldSet: one length-delimited entry under this number, which no
// schema can use (protoc reserves 19000 to 19999). Stock copy, merge and
// discard-unknown therefore carry them along; the encoder writes such entries
// verbatim, and entries under any other number in their standard form.
inline constexpr int kUnknownBytesField = 19999;

// The exact length of m's encoding.
size_t Size(const google::protobuf::Message& m);

// Writes m's encoding into *out (replacing its contents) with one exact
// allocation. Fails only for an event time out of range; *error then holds the
// text ("timestamp: ... before 0001-01-01", ...) and *out is left empty.
[[nodiscard]] bool Encode(const google::protobuf::Message& m, std::string* out,
                          std::string* error);

// Decodes `in` into *m, merging into what *m holds. On failure *error holds the
// codec's text ("unexpected EOF", "proto: GPUSpec: illegal tag 0 (wire type 0)",
// ...) and *m is left as far as decoding got.
[[nodiscard]] bool Decode(std::string_view in, google::protobuf::Message* m,
                          std::string* error);

// The unknown bytes that decoders kept in m itself (not its sub-records), tags
// included, in arrival order.
std::string UnknownBytes(const google::protobuf::Message& m);

// Drops the unknown bytes of m and of every record it holds.
void DiscardUnknown(google::protobuf::Message* m);

}  // namespace wire
