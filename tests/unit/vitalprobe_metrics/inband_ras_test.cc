// Decoding of the in-band RAS answer and the counting of its records.
#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"
#include "vitalprobe/metrics/inband_ras.h"

namespace vitalprobe::metrics {
namespace {

struct CountCase {
  const char* what;
  std::string body;
  uint64_t zfid;
  int64_t want;
};

class RasCount : public testing::TestWithParam<CountCase> {};

TEST_P(RasCount, Counts) {
  const CountCase& c = GetParam();
  auto response = ParseInbandRasErrorsResponse(c.body);
  ASSERT_TRUE(response.has_value()) << c.what;
  EXPECT_EQ(CountRasRecords(*response, c.zfid), c.want) << c.what;
}

const char kTwoGpus[] = R"({"CPER":[
  {"GPU":"AAECAwQFBgcICQoLDA0ODw==","CPEREntry":[
    {"RecordId":"1","Severity":2,"ZFId":[7,7,9]},
    {"RecordId":"2","Severity":1,"ZFId":[9]},
    {"RecordId":"3","Severity":3}]},
  {"CPEREntry":[{"ZFId":[18446744073709551615]},null]}]})";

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
};

INSTANTIATE_TEST_SUITE_P(Answers, RasCount, testing::ValuesIn(kCounts),
                         support::NameFromWhat());

// Answers that must not be judged as zero errors.
TEST(RasAnswer, RejectedWhenUndecodableOrFailed) {
  for (const char* body : {"", "Internal Server Error", "[]", R"({"ApiStatus":1})",
                           R"({"ApiStatus":5,"CPER":[{"CPEREntry":[{}]}]})",
                           R"({"CPER":[{"CPEREntry":[{"Severity":"CPER_SEVERITY_FATAL"}]}]})",
                           R"({"CPER":[{"CPEREntry":[{"ZFId":[-1]}]}]})",
                           R"({"CPER":[{"GPU":"not base64!"}]})", R"({"CPER":{}} trailing)"}) {
    EXPECT_FALSE(ParseInbandRasErrorsResponse(body).has_value()) << body;
  }
}

}  // namespace
}  // namespace vitalprobe::metrics
