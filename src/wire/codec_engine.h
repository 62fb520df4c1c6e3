// The codec's two walks over a record, below the public interface of codec.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "wire/codec_plan.h"
#include "wire/varint.h"

namespace wire::internal {

// Exact length of m's encoding under its plan.
size_t SizeOf(const Plan& plan, const google::protobuf::Message& m);

// Writes m's encoding in front of what w holds. Fails only for a point in
// time out of range.
bool FillBack(const Plan& plan, const google::protobuf::Message& m, BackWriter* w,
              std::string* error);

// Decodes `in` into *m (merging), with the error texts of the codec.
bool DecodeRecord(const Plan& plan, google::protobuf::Message* m, std::string_view in,
                  std::string* error);

}  // namespace wire::internal
