// Unknown bytes kept in a record's UnknownFieldSet. The decoder keeps what it
// does not know as raw bytes, tags included, in length-delimited entries under
// kUnknownBytesField (codec.h); entries under other numbers (made by other
// code) are written in their standard form. Entries keep their order.
#pragma once

#include <cstddef>
#include <string>

#include <google/protobuf/unknown_field_set.h>

#include "wire/varint.h"

namespace wire::internal {

// Bytes that WriteUnknown writes for u.
size_t UnknownSize(const google::protobuf::UnknownFieldSet& u);

// Writes u's bytes so that they end at w's cursor.
void WriteUnknown(const google::protobuf::UnknownFieldSet& u, BackWriter* w);

// Appends n raw bytes (whole fields, tags included) after what u holds.
void AppendUnknown(google::protobuf::UnknownFieldSet* u, const char* p, size_t n);

}  // namespace wire::internal
