// What tallyscan does before it calls the sampling library: the device
// check, the usage text and the option errors.
#include <gtest/gtest.h>

#include "tallyscan_fixture.h"

namespace e2e {
namespace {

// One run that must stop in the device check or in option parsing, with the exact traces it has to
// leave.
struct EarlyEnd {
  const char* name;
  std::vector<std::string> env;
  std::vector<std::string> args;
  // 1 for an error from the runtime, 255 for a missing device or a bad option.
  int status;
  // Compared byte for byte, line feed included. The long form --interval is reported as -i, and
  // the value is quoted as given: " +" yields two blanks after the colon, one from the message and
  // one from the argument.
  std::string err;
  std::vector<std::string> calls;  // every call the stand-ins saw
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's bytes.
void PrintTo(const EarlyEnd& c, std::ostream* os) { *os << c.name; }

class EarlyEndTest : public TallyscanTest, public ::testing::WithParamInterface<EarlyEnd> {};

// Nothing is written to standard output and the library is never called.
TEST_P(EarlyEndTest, EndsBeforeSampling) {
  const EarlyEnd& c = GetParam();
  const Outcome o = Tally(c.args, c.env);
  // Stops here if a signal or the time bound ended the run: the status would be -1 and the
  // comparisons below would only add noise.
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(o.err, c.err);
  // Usage text would land here, so for {"-d", "x", "-h"} an empty string also shows that -h was
  // not acted on.
  EXPECT_EQ(o.out, "");
  // The record is compared whole, so a runSample or runStream line after the device query fails
  // the case.
  EXPECT_EQ(Calls(), c.calls);
}

// The query itself succeeds and counts nothing, so no velaGetErrorString call follows, unlike in
// the runtime errors.
const std::vector<std::string> kNoDevice = {"ZEL_STANDIN_DEVICE_COUNT=0"};
// kDeviceQuery is an inline variable defined earlier in this translation unit, so it is
// initialized before this copy is made.
const std::vector<std::string> kQueryOnly = {kDeviceQuery};

// The device check comes first, whatever the arguments hold.
INSTANTIATE_TEST_SUITE_P(
    DeviceCheck, EarlyEndTest,
    ::testing::Values(
        EarlyEnd{"RuntimeErrorBeforeHelp", {"ZEL_STANDIN_VELA_STATUS=5"}, {"-h"}, 1,
                 "vela: no usable GPU device\n", {kDeviceQuery, "velaGetErrorString status=5"}},
        EarlyEnd{"RuntimeErrorUnknownCode", {"ZEL_STANDIN_VELA_STATUS=-9"}, {}, 1,
                 "vela: unrecognized status code\n", {kDeviceQuery, "velaGetErrorString status=-9"}},
        EarlyEnd{"RuntimeErrorBeforeBadOption", {"ZEL_STANDIN_VELA_STATUS=3"}, {"-d", "x"}, 1,
                 "vela: runtime not initialized\n", {kDeviceQuery, "velaGetErrorString status=3"}},
        EarlyEnd{"NoDeviceBeforeHelp", kNoDevice, {"-h"}, 255, "No GPU devices found. Exiting.\n",
                 kQueryOnly},
        EarlyEnd{"NoDeviceWithoutArguments", kNoDevice, {}, 255,
                 "No GPU devices found. Exiting.\n", kQueryOnly},
        EarlyEnd{"NoDeviceBeforeMissingValue", kNoDevice, {"-d"}, 255,
                 "No GPU devices found. Exiting.\n", kQueryOnly}),
    [](const auto& info) { return info.param.name; });

// The first failure ends the run with status 255.
INSTANTIATE_TEST_SUITE_P(
    OptionErrors, EarlyEndTest,
    ::testing::Values(
        EarlyEnd{"DurationLast", {}, {"m", "-d"}, 255, "Option -d requires a numeric argument\n",
                 kQueryOnly},
        EarlyEnd{"DelayLast", {}, {"-s", "-d", "5", "-p"}, 255,
                 "Option -p requires a numeric argument\n", kQueryOnly},
        EarlyEnd{"IntervalLast", {}, {"-i"}, 255, "Option -i requires a numeric argument\n",
                 kQueryOnly},
        EarlyEnd{"LongIntervalLast", {}, {"--interval"}, 255,
                 "Option -i requires a numeric argument\n", kQueryOnly},
        EarlyEnd{"OptionTakenAsValue", {}, {"-d", "-s"}, 255, "Invalid value for -d: -s\n",
                 kQueryOnly},
        EarlyEnd{"DurationAbove64Bits", {}, {"-d", "18446744073709551616"}, 255,
                 "Invalid value for -d: 18446744073709551616\n", kQueryOnly},
        EarlyEnd{"DelayAbove64Bits", {}, {"-p", "-99999999999999999999"}, 255,
                 "Invalid value for -p: -99999999999999999999\n", kQueryOnly},
        EarlyEnd{"DelayNoDigit", {}, {"-p", "x10"}, 255, "Invalid value for -p: x10\n",
                 kQueryOnly},
        EarlyEnd{"IntervalEmpty", {}, {"--interval", ""}, 255, "Invalid value for -i: \n",
                 kQueryOnly},
        EarlyEnd{"IntervalSignOnly", {}, {"-s", "-i", " +"}, 255, "Invalid value for -i:  +\n",
                 kQueryOnly},
        EarlyEnd{"BadValueBeforeHelp", {}, {"-d", "x", "-h"}, 255, "Invalid value for -d: x\n",
                 kQueryOnly}),
    [](const auto& info) { return info.param.name; });

// Only the arguments vary. Status, text and calls are the same for each help run, so the test
// itself holds them.
struct HelpCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class HelpTest : public TallyscanTest, public ::testing::WithParamInterface<HelpCase> {};

// Help stops reading where it stands: nothing after it is read or sampled.
TEST_P(HelpTest, WritesUsageAndSamplesNothing) {
  const Outcome o = Tally(GetParam().args);
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
  // The usage text names the path the child was started with, since TALLYSCAN_BIN is also its
  // argv[0].
  EXPECT_EQ(o.out, Usage(TALLYSCAN_BIN));
  EXPECT_EQ(o.err, "");
  // Help still costs the one device query, because parsing starts after it. The m1 read before -h
  // must not lead to a sample.
  EXPECT_EQ(Calls(), kQueryOnly);
}

// BeforeBadValue has "-d x" after --help and expects status 0; BadValueBeforeHelp above has the
// two the other way round and expects 255.
INSTANTIATE_TEST_SUITE_P(
    Help, HelpTest,
    ::testing::Values(HelpCase{"Short", {"-h"}}, HelpCase{"Long", {"--help"}},
                      HelpCase{"BetweenMetrics", {"m1", "-h", "m2"}},
                      HelpCase{"BeforeBadValue", {"-d", "5", "--help", "-d", "x"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
