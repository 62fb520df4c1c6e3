// Stream mode ends on SIGTERM or SIGINT, which the sampling library takes;
// tallyscan then ends normally with the library's result.
#include <signal.h>
#include <string.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/run.h"
#include "support/stalled_pipe.h"
#include "tallyscan_fixture.h"

namespace e2e {
namespace {

constexpr auto kBound = std::chrono::seconds(20);

class StreamStopTest : public TallyscanTest, public ::testing::WithParamInterface<int> {
 protected:
  // Streams with `interval_ms`, waits for `lines` complete lines, sends the
  // signal and returns how the run ended.
  Outcome StopAfter(const std::string& interval_ms, size_t lines) {
    std::unique_ptr<Child> child = Start({"-s", "-i", interval_ms, "m1", "m2"});
    const bool seen = child->WaitForOut(
        [lines](const std::string& out) { return Lines(out).size() >= lines; }, kBound);
    EXPECT_TRUE(seen) << "no " << lines << " stream lines in time";
    child->Signal(GetParam());
    return child->Finish(kBound);
  }
};

void ExpectJsonLines(const std::string& out) {
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n') << "last line cut short";
  for (const std::string& line : Lines(out)) {
    const auto json = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    EXPECT_TRUE(json.is_object()) << line;
  }
}

TEST_P(StreamStopTest, EndsNormallyAfterManyLines) {
  const Outcome o = StopAfter("1", 3);
  ASSERT_TRUE(o.exited) << "not ended by exit; err: " << o.err;
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_GE(Lines(o.out).size(), 3u);
  ExpectJsonLines(o.out);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         kDeviceQuery, R"(runStream duration_us=1000 ptl_delay_ms=10 )"
                                       R"(interval_ms=1 metrics=["m1","m2"])"}));
}

// With an hour between lines, only the signal can end the stream in time.
TEST_P(StreamStopTest, SignalCutsTheIntervalShort) {
  const Outcome o = StopAfter("3600000", 1);
  ASSERT_TRUE(o.exited) << "not ended by exit; err: " << o.err;
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(Lines(o.out).size(), 1u);
  ExpectJsonLines(o.out);
}

TEST_P(StreamStopTest, LibraryResultAfterSignal) {
  std::unique_ptr<Child> child = Start({"-s", "-i", "3600000"}, {"ZEL_STANDIN_RESULT=4"});
  ASSERT_TRUE(child->WaitForOut([](const std::string& out) { return !Lines(out).empty(); },
                                kBound));
  child->Signal(GetParam());
  const Outcome o = child->Finish(kBound);
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.err, "run sample err: 4\n");
}

// A reader that never reads holds up no stop signal: the stream ends as it
// does between lines.
TEST_P(StreamStopTest, SignalEndsAStreamWhoseOutputIsBlocked) {
  test_support::StalledPipe pipe(dir_);
  std::string error;
  std::unique_ptr<fake::Child> child =
      fake::Child::Start(TALLYSCAN_BIN, {"-s", "-i", "0", "m1", "m2"},
                         {.env = Env(), .dir = dir_, .out_file = pipe.path()}, &error);
  ASSERT_NE(child, nullptr) << error;
  ASSERT_TRUE(pipe.WaitForStalledWriter(child->pid(), kBound)) << "the output never stalled";
  const auto signalled = std::chrono::steady_clock::now();
  child->Signal(GetParam());
  const fake::RunResult r = child->Wait(kBound);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3));
  EXPECT_FALSE(r.timed_out) << "the stream went on after the signal";
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, StreamStopTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace e2e
