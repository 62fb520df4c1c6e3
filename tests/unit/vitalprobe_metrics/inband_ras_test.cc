// Decoding of the in-band RAS answer and the counting of its records, whole
// and in pieces.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "vitalprobe/metrics/inband_ras.h"

namespace vitalprobe::metrics {
namespace {

// The body handed over in pieces of `size` bytes (0: whole).
InbandRasAnswer Parse(const std::string& body, uint64_t zfid, size_t size = 0) {
  // Both live outside the lambda because the parser calls it repeatedly and each call has to go on
  // where the last one stopped.
  size_t at = 0;
  bool given = false;
  return ParseInbandRasErrorsResponse(
      [&](std::string_view* piece) {
        // Whole means one piece even for an empty body, which split into pieces gives none at all.
        if (size == 0) {
          if (given) return false;
          given = true;
          *piece = body;
          return true;
        }
        if (at >= body.size()) return false;
        *piece = std::string_view(body).substr(at, size);
        // Moves by what was handed out, as the last piece may be shorter: 5 bytes in pieces of 2
        // go out as 2, 2 and 1.
        at += piece->size();
        return true;
      },
      zfid);
}

std::optional<int64_t> Count(const std::string& body, uint64_t zfid, size_t size = 0) {
  return CheckedRasCount(Parse(body, zfid, size));
}

struct CountCase {
  const char* what;
  std::string body;
  // 0 counts every record, whatever its ZFId list holds.
  uint64_t zfid;
  int64_t want;
};

class RasCount : public testing::TestWithParam<CountCase> {};

TEST_P(RasCount, Counts) {
  const CountCase& c = GetParam();
  // Small pieces cut keys, numbers and lists at many points, and the count may not depend on where
  // a piece ends; 0 hands over the body whole.
  for (size_t size : {0, 1, 2, 3, 7}) {
    std::optional<int64_t> count = Count(c.body, c.zfid, size);
    ASSERT_TRUE(count.has_value()) << c.what << " in pieces of " << size;
    EXPECT_EQ(*count, c.want) << c.what << " in pieces of " << size;
  }
}

// The first GPU has three records and the second two, its null entry included: five in all. 7
// stands twice in record 1 and counts once; 9 stands in records 1 and 2 and counts twice.
const char kTwoGpus[] = R"({"CPER":[
  {"GPU":"AAECAwQFBgcICQoLDA0ODw==","CPEREntry":[
    {"RecordId":"1","Severity":2,"ZFId":[7,7,9]},
    {"RecordId":"2","Severity":1,"ZFId":[9]},
    {"RecordId":"3","Severity":3}]},
  {"CPEREntry":[{"ZFId":[18446744073709551615]},null]}]})";

// Where a key comes twice, matches found under the first must not stand: for 7, "ZFId":[7]
// followed by "ZFId":[1] gives 0, not 1.
const CountCase kCounts[] = {
    {"every record without a zfid", kTwoGpus, 0, 5},
    {"a zfid repeated in one record counts once", kTwoGpus, 7, 1},
    {"a zfid in two records", kTwoGpus, 9, 2},
    {"the largest zfid", kTwoGpus, 18446744073709551615u, 1},
    {"a zfid nobody holds", kTwoGpus, 8, 0},
    {"no CPER key", "{}", 0, 0},
    {"null body", "null", 0, 0},
    {"null GPU entry counts nothing", R"({"CPER":[null,{"CPEREntry":[{}]}]})", 0, 1},
    {"keys ignore letter case", R"({"cper":[{"cperentry":[{"zfid":[3]}]}]})", 3, 1},
    // A key given again replaces what the one before held.
    {"a record list read again", R"({"CPER":[{"CPEREntry":[{},{}],"CPEREntry":[{}]}]})", 0, 1},
    {"a record list made null", R"({"CPER":[{"CPEREntry":[{},{}],"CPEREntry":null}]})", 0, 0},
    {"the GPU list read again", R"({"CPER":[{"CPEREntry":[{},{}]}],"CPER":[{"CPEREntry":[{}]}]})",
     0, 1},
    {"a ZFId list read again", R"({"CPER":[{"CPEREntry":[{"ZFId":[7],"ZFId":[1]}]}]})", 7, 0},
    {"a ZFId list made null", R"({"CPER":[{"CPEREntry":[{"ZFId":[7],"ZFId":null}]}]})", 7, 0},
    {"the zfid after another", R"({"CPER":[{"CPEREntry":[{"ZFId":[1,2,7,7]}]}]})", 7, 1},
};

INSTANTIATE_TEST_SUITE_P(Answers, RasCount, testing::ValuesIn(kCounts),
                         support::NameFromWhat());

// Answers that must not be judged as zero errors, however the body is split;
// the reason is the same as for the whole body.
TEST(RasAnswer, RejectedWhenUndecodableOrFailed) {
  // A failed ApiStatus is refused whether it comes before or after the records, so no count is
  // final until the end of the body is reached. The other bodies are no object, hold a value of
  // the wrong kind, go on after the object or break off early.
  for (const char* body : {"", "Internal Server Error", "[]", R"({"ApiStatus":1})",
                           R"({"ApiStatus":5,"CPER":[{"CPEREntry":[{}]}]})",
                           R"({"CPER":[{"CPEREntry":[{}]}],"ApiStatus":5})",
                           R"({"CPER":[{"CPEREntry":[{"Severity":"CPER_SEVERITY_FATAL"}]}]})",
                           R"({"CPER":[{"CPEREntry":[{"ZFId":[-1]}]}]})",
                           R"({"CPER":[{"GPU":"not base64!"}]})", R"({"CPER":{}} trailing)",
                           R"({"CPER":[{"CPEREntry":[{}]}]} {})", R"({"CPER":[{"CPEREntry":[{})"}) {
    InbandRasAnswer whole = Parse(body, 0);
    EXPECT_FALSE(CheckedRasCount(whole).has_value()) << body;
    for (size_t size : {1, 2, 5}) {
      InbandRasAnswer split = Parse(body, 0, size);
      EXPECT_FALSE(CheckedRasCount(split).has_value()) << body << " in pieces of " << size;
      EXPECT_EQ(split.error, whole.error) << body << " in pieces of " << size;
      EXPECT_EQ(split.api_status, whole.api_status) << body;
    }
  }
}

}  // namespace
}  // namespace vitalprobe::metrics
