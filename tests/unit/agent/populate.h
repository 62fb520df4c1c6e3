// Fills any record with distinct non-zero values, so that a round trip shows
// every field: each scalar set, texts and byte strings non-empty, two
// elements per list, sub-records filled down to a few levels, the last member
// of each choice chosen. Times stay in the valid range.
#pragma once

#include <google/protobuf/message.h>

namespace agent_test {

void Populate(google::protobuf::Message* m, int seed = 1);

}  // namespace agent_test
