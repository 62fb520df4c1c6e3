// The event time: a nested timestamp record, range-checked on both sides,
// replaced by a repeated occurrence.
#include <string>

#include <google/protobuf/timestamp.pb.h>
#include <gtest/gtest.h>

#include "codec_test_util.h"
#include "events.pb.h"

namespace wiretest {
namespace {

zelgpu::Event At(int64_t seconds, int32_t nanos) {
  zelgpu::Event e;
  e.mutable_time()->set_seconds(seconds);
  e.mutable_time()->set_nanos(nanos);
  return e;
}

// Field 4 of an Event holding a timestamp body written by stock code, which
// checks no range.
std::string TimeField(int64_t seconds, int32_t nanos) {
  pb::Timestamp ts;
  ts.set_seconds(seconds);
  ts.set_nanos(nanos);
  std::string body = ts.SerializeAsString();
  return std::string("\x22", 1) + static_cast<char>(body.size()) + body;
}

TEST(WireTime, Encoding) {
  struct Case {
    int64_t seconds;
    int32_t nanos;
    const char* hex;
  } cases[] = {
      {0, 0, "22 00"},
      {1, 5, "22 04 08 01 10 05"},
      {-1, 0, "22 0b 08 ff ff ff ff ff ff ff ff ff 01"},
      {0, 7, "22 02 10 07"},
      {-62135596800, 0, "22 0b 08 80 92 b8 c3 98 fe ff ff ff 01"},
      {253402300799, 999999999, "22 0d 08 ff 82 d1 ff af 07 10 ff 93 eb dc 03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    zelgpu::Event e = At(c.seconds, c.nanos);
    EXPECT_EQ(Hex(Encoded(e)), Hex(Bytes(c.hex)));
    zelgpu::Event back;
    std::string error;
    ASSERT_TRUE(wire::Decode(Bytes(c.hex), &back, &error)) << error;
    ASSERT_TRUE(back.has_time());
    EXPECT_EQ(back.time().seconds(), c.seconds);
    EXPECT_EQ(back.time().nanos(), c.nanos);
  }
  zelgpu::Event none;
  EXPECT_EQ(Hex(Encoded(none)), "");
}

TEST(WireTime, OutOfRangeFailsBothWays) {
  struct Case {
    int64_t seconds;
    int32_t nanos;
    const char* text;
  } cases[] = {
      {-62135596801, 0, "timestamp: Timestamp{Seconds:-62135596801, Nanos:0} before 0001-01-01"},
      {-62135596801, -1, "timestamp: Timestamp{Seconds:-62135596801, Nanos:-1} before 0001-01-01"},
      {253402300800, 0, "timestamp: Timestamp{Seconds:253402300800, Nanos:0} after 10000-01-01"},
      {0, -1, "timestamp: Timestamp{Seconds:0, Nanos:-1}: nanos not in range [0, 1e9)"},
      {0, 1000000000,
       "timestamp: Timestamp{Seconds:0, Nanos:1000000000}: nanos not in range [0, 1e9)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Encoding: the whole record fails, also when the time is deep inside it.
    zelgpu::EventResponse r;
    r.set_apistatus(types::API_STATUS_ERR);
    *r.add_event() = At(c.seconds, c.nanos);
    std::string out = "stale";
    std::string error;
    EXPECT_FALSE(wire::Encode(r, &out, &error));
    EXPECT_EQ(error, c.text);
    EXPECT_EQ(out, "");

    // Decoding: the time held before stays.
    zelgpu::Event back = At(5, 0);
    EXPECT_FALSE(wire::Decode(TimeField(c.seconds, c.nanos), &back, &error));
    EXPECT_EQ(error, c.text);
    EXPECT_EQ(back.time().seconds(), 5);
  }
}

TEST(WireTime, Decoding) {
  struct Case {
    const char* in;
    const char* text;  // failure text, or "" for success
    const char* reencoded;
  } cases[] = {
      // A later time replaces the earlier one whole.
      {"22 02 08 05 22 02 10 07", "", "22 02 10 07"},
      // Other fields of the timestamp record are skipped.
      {"22 04 08 01 18 05", "", "22 02 08 01"},
      {"22 01 00", "proto: Timestamp: illegal tag 0 (wire type 0)", ""},
      {"22 01 0c", "proto: Timestamp: wiretype end group for non-group", ""},
      {"22 01 0d", "proto: wrong wireType = 5 for field Seconds", ""},
      {"22 01 15", "proto: wrong wireType = 5 for field Nanos", ""},
      {"22 02 08 80", "unexpected EOF", ""},
      {"22 03 08 01", "unexpected EOF", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    zelgpu::Event e;
    std::string error;
    bool ok = wire::Decode(Bytes(c.in), &e, &error);
    EXPECT_EQ(ok, *c.text == 0) << error;
    if (ok) {
      EXPECT_EQ(Hex(Encoded(e)), Hex(Bytes(c.reencoded)));
    } else {
      EXPECT_EQ(error, c.text);
    }
  }
}

}  // namespace
}  // namespace wiretest
