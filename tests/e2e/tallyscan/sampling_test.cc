// What tallyscan hands to the sampling library and how it reports the
// library's result.
#include <gtest/gtest.h>

#include "tallyscan_fixture.h"

namespace e2e {
namespace {

// One command line and the single library call it must lead to; name becomes the last part of the
// test's name.
struct Handed {
  const char* name;
  std::vector<std::string> args;
  std::string call;  // the library call as the stand-in recorded it
};

// GoogleTest finds this overload by argument type and prints the case's name instead of a dump of
// its bytes.
void PrintTo(const Handed& c, std::ostream* os) { *os << c.name; }

class HandedTest : public TallyscanTest, public ::testing::WithParamInterface<Handed> {};

TEST_P(HandedTest, LibraryReceives) {
  // One line ends a stream, so stream cases need no signal here.
  const Outcome o = Tally(GetParam().args, {"ZEL_STANDIN_STREAM_LINES=1"});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  // A sample run prints one line, and the stream is limited to one, so the same check holds for
  // both modes. Lines() counts just the lines that end in a newline.
  EXPECT_EQ(Lines(o.out).size(), 1u) << o.out;
  // The whole record is compared: the device query comes first, then one call, and a second sample
  // or stream call would fail the case.
  EXPECT_EQ(Calls(), (std::vector<std::string>{kDeviceQuery, GetParam().call}));
}

// Numbers are read as decimal up to the first character that does not fit: 15ms gives 15 and +0x20
// gives 0. Negative values wrap, so -1 becomes 18446744073709551615 as a 64-bit duration or
// interval and 4294967295 as a 32-bit delay. A delay of 4294967306 is 2^32 + 10 and leaves 10. An
// interval without stream mode is accepted but does not appear in the call.
INSTANTIATE_TEST_SUITE_P(
    Numbers, HandedTest,
    ::testing::Values(
        Handed{"Defaults", {}, "runSample duration_us=1000 ptl_delay_ms=10 metrics=[]"},
        Handed{"TrailingTextIgnored", {"-d", "15ms"},
               "runSample duration_us=15 ptl_delay_ms=10 metrics=[]"},
        Handed{"LeadingWhiteSpace", {"-d", " \t\n\v\f\r7"},
               "runSample duration_us=7 ptl_delay_ms=10 metrics=[]"},
        Handed{"HexPrefixReadsZero", {"-d", "+0x20"},
               "runSample duration_us=0 ptl_delay_ms=10 metrics=[]"},
        Handed{"MinusOneWraps", {"-d", "-1"},
               "runSample duration_us=18446744073709551615 ptl_delay_ms=10 metrics=[]"},
        Handed{"Largest", {"-d", "18446744073709551615"},
               "runSample duration_us=18446744073709551615 ptl_delay_ms=10 metrics=[]"},
        Handed{"DelayKeepsLow32Bits", {"-p", "4294967306"},
               "runSample duration_us=1000 ptl_delay_ms=10 metrics=[]"},
        Handed{"DelayMinusOne", {"-p", "-1"},
               "runSample duration_us=1000 ptl_delay_ms=4294967295 metrics=[]"},
        Handed{"IntervalWithoutStream", {"-i", "500", "m"},
               "runSample duration_us=1000 ptl_delay_ms=10 metrics=[\"m\"]"},
        Handed{"LastValueWins", {"-d", "1", "-d", "2", "-s", "-s", "m"},
               "runStream duration_us=2 ptl_delay_ms=10 interval_ms=1000 metrics=[\"m\"]"},
        Handed{"LongStreamOptions", {"--stream", "--interval", "-1", "-p", "0", "-d", "3"},
               "runStream duration_us=3 ptl_delay_ms=0 interval_ms=18446744073709551615 "
               "metrics=[]"}),
    [](const auto& info) { return info.param.name; });

// An argument that is not exactly a known option is a metric name, so -d5 and --interval=5 are
// names and a value must be an argument of its own. Options may stand between names: b a -d 3 b -s
// a yields b, a, b, a. The expected texts are raw strings, so their backslashes are part of the
// record, where a tab reads \x09 and a quote \".
INSTANTIATE_TEST_SUITE_P(
    MetricNames, HandedTest,
    ::testing::Values(
        Handed{"NotOptions", {"-x", "--duration", "5", "--", "", "-d5", "--interval=5", "-H"},
               R"(runSample duration_us=1000 ptl_delay_ms=10 )"
               R"(metrics=["-x","--duration","5","--","","-d5","--interval=5","-H"])"},
        Handed{"OrderAndDuplicates", {"b", "a", "-d", "3", "b", "-s", "a"},
               R"(runStream duration_us=3 ptl_delay_ms=10 interval_ms=1000 )"
               R"(metrics=["b","a","b","a"])"},
        Handed{"ByteForByte", {"a\xff\"\\b", "tab\there", "Gr\xc3\xbc\xc3\x9f"},
               R"(runSample duration_us=1000 ptl_delay_ms=10 )"
               R"(metrics=["a\xff\"\\b","tab\x09here","Gr\xc3\xbc\xc3\x9f"])"}),
    [](const auto& info) { return info.param.name; });

struct Result {
  const char* name;
  std::vector<std::string> env;
  std::vector<std::string> args;
  int status;
  std::string err;
};

void PrintTo(const Result& c, std::ostream* os) { *os << c.name; }

class ResultTest : public TallyscanTest, public ::testing::WithParamInterface<Result> {};

TEST_P(ResultTest, BecomesMessageAndStatus) {
  std::vector<std::string> env = GetParam().env;
  // Two lines end a stream by itself, so the stream cases finish without a signal; sample cases
  // get the same setting.
  env.push_back("ZEL_STANDIN_STREAM_LINES=2");
  const Outcome o = Tally(GetParam().args, env);
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, GetParam().status);
  EXPECT_EQ(o.err, GetParam().err);
}

// The first entry selects a standard exception and the second sets its message, which must come
// out unchanged after "Exception caught: ".
const std::vector<std::string> kStdThrow = {"ZEL_STANDIN_THROW=std",
                                            "ZEL_STANDIN_THROW_MESSAGE=counter block busy"};

// The library's result appears in the message, not in the exit status: 3 and -2147483648 both end
// with 255. The negative case is the smallest 32-bit integer, which shows that the number is
// printed as signed. Each kind of failure is run in sample and in stream mode, apart from the
// negative one.
INSTANTIATE_TEST_SUITE_P(
    Results, ResultTest,
    ::testing::Values(
        Result{"Success", {}, {"m"}, 0, ""},
        Result{"StreamSuccess", {}, {"-s", "-i", "1", "m"}, 0, ""},
        Result{"Failure", {"ZEL_STANDIN_RESULT=3"}, {"m"}, 255, "run sample err: 3\n"},
        Result{"StreamFailure", {"ZEL_STANDIN_RESULT=3"}, {"-s", "-i", "1"}, 255,
               "run sample err: 3\n"},
        Result{"NegativeFailure", {"ZEL_STANDIN_RESULT=-2147483648"}, {}, 255,
               "run sample err: -2147483648\n"},
        Result{"StandardException", kStdThrow, {"m"}, 255,
               "Exception caught: counter block busy\n"},
        Result{"StreamStandardException", kStdThrow, {"-s"}, 255,
               "Exception caught: counter block busy\n"},
        Result{"OtherException", {"ZEL_STANDIN_THROW=other"}, {"m"}, 255,
               "Unknown exception caught\n"},
        Result{"StreamOtherException", {"ZEL_STANDIN_THROW=other"}, {"--stream"}, 255,
               "Unknown exception caught\n"}),
    [](const auto& info) { return info.param.name; });

// Whatever a run does, it first says on standard error, in one line, that
// the stand-ins make its values up; standard output is left as it was.
TEST_F(TallyscanTest, EveryRunSaysTheCountersAreSimulated) {
  // The status and err fields describe the quiet run; the loud run must differ from it by the
  // notice alone. The runtime failure ends with 1, where the other two failures end with 255.
  const struct {
    const char* name;
    std::vector<std::string> env, args;
    int status;
    std::string err;
  } cases[] = {
      {"help", {}, {"-h"}, 0, ""},
      {"sample", {}, {"m1"}, 0, ""},
      {"stream", {"ZEL_STANDIN_STREAM_LINES=1"}, {"-s", "m1"}, 0, ""},
      {"bad value", {}, {"-d", "x"}, 255, "Invalid value for -d: x\n"},
      {"no device", {"ZEL_STANDIN_DEVICE_COUNT=0"}, {"m1"}, 255,
       "No GPU devices found. Exiting.\n"},
      {"runtime failure", {"ZEL_STANDIN_VELA_STATUS=3"}, {"m1"}, 1,
       "vela: runtime not initialized\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = c.env;
    // Env() adds ZEL_STANDIN_QUIET=1 unless the caller gives that variable, so it takes an
    // explicit 0 to bring the notice out.
    env.push_back("ZEL_STANDIN_QUIET=0");
    const Outcome loud = Tally(c.args, env);
    const Outcome quiet = Tally(c.args, c.env);
    ASSERT_TRUE(loud.exited && quiet.exited);
    EXPECT_EQ(loud.status, c.status);
    // The notice has to come before tallyscan's own message, also when the run fails before it
    // samples.
    EXPECT_EQ(loud.err, kSimulatedNotice + c.err);
    EXPECT_EQ(quiet.status, c.status);
    EXPECT_EQ(quiet.err, c.err);
    // Comparing two separate runs also relies on the simulated values being the same from one run
    // to the next.
    EXPECT_EQ(loud.out, quiet.out);
  }
}

}  // namespace
}  // namespace e2e
