/*
 * Checks the key that ChoiceKey gives a oneof and the limits within which Rfc3339Utc returns a
 * time text.
 */
#include "wire/writer_rules.h"

#include <gtest/gtest.h>

#include "gpu.pb.h"

namespace wire {
namespace {

TEST(ChoiceKey, UnderscoreWhereTheNameIsAnOperation) {
  EXPECT_EQ(ChoiceKey(*zelgpu::GPUResetRequest::descriptor()->FindOneofByName("reset")), "Reset_");
}

TEST(Rfc3339Utc, RangeOfYears) {
  EXPECT_EQ(Rfc3339Utc(-62167219200, 0), "0000-01-01T00:00:00Z");
  EXPECT_EQ(Rfc3339Utc(951782400, 0), "2000-02-29T00:00:00Z");
  EXPECT_EQ(Rfc3339Utc(4107542399, 0), "2100-02-28T23:59:59Z");
  // Refused: the second before year 0, the first second of year 10000, and nanos that make a full
  // second.
  EXPECT_EQ(Rfc3339Utc(-62167219201, 0), std::nullopt);
  EXPECT_EQ(Rfc3339Utc(253402300800, 0), std::nullopt);
  EXPECT_EQ(Rfc3339Utc(0, 1000000000), std::nullopt);
}

}  // namespace
}  // namespace wire
