// Stock protobuf serialization must stay off the wire path: no source under
// src/ may call it.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace {

// Walks ZEL_SOURCE_DIR recursively and searches each .h, .cc and .cpp file line by line for the
// listed names, reporting path and line number. The search sees plain text, so a name in a comment
// or string fails the test too.
TEST(StockSerialization, NotUsedInSources) {
  const std::regex stock(
      "\\b(SerializeToString|SerializeToArray|SerializeAsString|SerializePartial\\w*|"
      "SerializeToOstream|SerializeToCodedStream|SerializeToFileDescriptor|ParseFromString|"
      "ParseFromArray|ParsePartial\\w*|ParseFromIstream|ParseFromCodedStream|"
      "ParseFromFileDescriptor|MergeFromString|MergeFromCodedStream|ByteSizeLong|ByteSize)\\b");
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ZEL_SOURCE_DIR)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cc" && ext != ".cpp")) continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      EXPECT_FALSE(std::regex_search(line, stock)) << entry.path().string() << ":" << n << ": " << line;
    }
  }
  // A tree with no matching files would otherwise pass without a single line searched.
  EXPECT_GT(files, 0);
}

}  // namespace
