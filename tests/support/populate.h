// Fills records through reflection so that every field holds a value that is
// written on the wire: the rich fixtures of the codec and client tests and of
// the codec benchmark. Generic over descriptors: it links no schema.
#pragma once

#include <cstdint>

namespace google::protobuf {
class Message;
}

namespace support {

// Sets every field of *m from `seed`: scalars non-zero, texts ASCII, byte
// strings of 16 bytes, lists of three elements, sub-records filled in turn,
// one member of each choice (which one turns with the seed), enumerations a
// named non-zero value and points in time a valid instant.
void Populate(google::protobuf::Message* m, uint32_t seed);

}  // namespace support
