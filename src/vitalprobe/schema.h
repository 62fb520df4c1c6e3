// Start-up check of vitalprobe's schema registry: the nine schema files it
// carries and the enumerations its checks read.
#pragma once

#include "vitalprobe/result.h"

namespace google::protobuf {
class DescriptorPool;
}

namespace vitalprobe {

// Builds the descriptors of the nine schema files in the generated pool, each
// after the files it imports, and checks that they are the exporter's versions
// and hold the enumerations the health check reads. Called first thing in
// main. A failure is a build defect: its error is one line for standard
// error, and the program ends with status 2.
Result<void> CheckSchemas();

// The same check against any pool.
Result<void> CheckSchemas(const google::protobuf::DescriptorPool& pool);

}  // namespace vitalprobe
