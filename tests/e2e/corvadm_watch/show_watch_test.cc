// show gpu-watch, show gpu-watch all and show gpu-watch statistics: every
// output form, the request they send and their failures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/corvadm_e2e.h"
#include "watch_records.h"

namespace corvadm_watch {
namespace {

using corvadm_e2e::Fixture;
using corvadm_e2e::IdBytes;
using corvadm_e2e::Join;

// Runs the three show commands against a scripted GPUWatchGet answer and compares what they print
// with fixture files or literal text. The replies come from shared sample records, some altered in
// place, or from raw bytes where the reply has to be broken. Behaviour common to all three
// commands, such as id selection and failures, is tested by looping over one list of them. Since
// the fixture scripts nothing, a test that needs an answer sets it before its first run.
constexpr char kGet[] = "/zelgpu.GPUWatchSvc/GPUWatchGet";
// A command added here is also held to the empty-reply, id, bad-word and call-failure tests.
const std::vector<std::vector<std::string>> kShowCommands = {
    {"show", "gpu-watch"}, {"show", "gpu-watch", "all"}, {"show", "gpu-watch", "statistics"}};

class ShowWatchTest : public corvadm_e2e::AgentTest {};

TEST_F(ShowWatchTest, PrintsEveryForm) {
  agent().Script(kGet, fake::Reply(TwoWatches()));
  // Giving a flag is what counts, so "--status=false" and "--json=false" print the same as the
  // bare flags. When several are given, JSON wins over the status table and YAML wins over JSON.
  const struct {
    std::vector<std::string> args;
    const char* fixture;
  } cases[] = {
      {{"show", "gpu-watch"}, "show_gpu_watch.txt"},
      {{"show", "gpu-watch", "--status"}, "show_gpu_watch_status.txt"},
      {{"show", "gpu-watch", "--status=false"}, "show_gpu_watch_status.txt"},
      {{"show", "gpu-watch", "statistics"}, "show_gpu_watch_statistics.txt"},
      {{"show", "gpu-watch", "all"}, "show_gpu_watch_all.txt"},
      {{"show", "gpu-watch", "--json"}, "show_gpu_watch.json"},
      {{"show", "gpu-watch", "--json=false"}, "show_gpu_watch.json"},
      {{"show", "gpu-watch", "--status", "--json"}, "show_gpu_watch.json"},
      {{"show", "gpu-watch", "--yaml"}, "show_gpu_watch.yaml"},
      {{"show", "gpu-watch", "--json", "--yaml"}, "show_gpu_watch.yaml"},
  };
  for (const auto& c : cases) ExpectOutput(c.args, Fixture(c.fixture));
}

// The framing of the JSON list leaves odd blanks, but it stays JSON.
TEST_F(ShowWatchTest, JsonListReadsBack) {
  agent().Script(kGet, fake::Reply(TwoWatches()));
  fake::RunResult r = Corvadm({"show", "gpu-watch", "--json"});
  // The last argument turns exceptions off: bad text gives a discarded value, so the assertion
  // below can fail with the output shown.
  nlohmann::json list = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(list.is_discarded()) << r.out;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["Spec"]["Id"], kWatchA);
  EXPECT_EQ(list[0]["Spec"]["Attribute"].size(), 7u);
  EXPECT_TRUE(list[1]["Status"].is_null());
}

// JSON cannot hold NaN or infinities: they are written as null, so the
// output stays valid and complete; the tables show them as text.
TEST_F(ShowWatchTest, FloatsThatAreNotNumbers) {
  zelgpu::GPUWatchGetResponse reply;
  *reply.add_response() = NonFiniteWatch();
  agent().Script(kGet, fake::Reply(reply));
  ExpectOutput({"show", "gpu-watch", "--json"}, Fixture("show_gpu_watch_nan.json"));
  ExpectOutput({"show", "gpu-watch", "statistics"}, Fixture("show_gpu_watch_nan.txt"));
}

// Large 32-bit values in their shortest digits, not their exact binary value.
TEST_F(ShowWatchTest, LargeFloatsInTheirShortestDigits) {
  zelgpu::GPUWatchGetResponse reply;
  zelgpu::GPUWatch* watch = reply.add_response();
  *watch = NonFiniteWatch();
  // The mutable accessors take only indexes that exist, so this relies on NonFiniteWatch() having
  // a plain value in the first attribute and an indexed one in the second.
  zelgpu::GPUWatchAttrs* gpu = watch->mutable_stats()->mutable_gpuwatchattr(0);
  // The nearest 32-bit float is 123456792, but nine digits are more than it takes to tell it from
  // its neighbours: 12345679 is enough, and a zero fills the last place.
  gpu->mutable_attr(0)->mutable_value()->set_floatval(123456789.0f);
  gpu->mutable_attr(1)->mutable_value()->mutable_indexedval(0)->set_floatval(1e20f);
  agent().Script(kGet, fake::Reply(reply));
  fake::RunResult r = Corvadm({"show", "gpu-watch", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The newline in the searched text ends the number, so extra digits, a fraction or an exponent
  // would not match.
  EXPECT_NE(r.out.find("\"FloatVal\": 123456790\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"FloatVal\": 100000000000000000000\n"), std::string::npos) << r.out;
}

TEST_F(ShowWatchTest, EmptyReply) {
  agent().Script(kGet, fake::Reply(zelgpu::GPUWatchGetResponse()));
  for (const auto& args : kShowCommands) ExpectOutput(args, "\nNo. of GPU watch objects : 0\n\n");
  ExpectOutput({"show", "gpu-watch", "--status"}, "\nNo. of GPU watch objects : 0\n\n");
  ExpectOutput({"show", "gpu-watch", "--json"}, "[]\n");
  // YAML output closes with its "---" separator even when the list is empty.
  ExpectOutput({"show", "gpu-watch", "--yaml"}, "[]\n\n---\n");
}

TEST_F(ShowWatchTest, IdSelectsOneWatch) {
  // An empty reply is enough here, as only the exit codes and the requests are checked.
  agent().Script(kGet, fake::Reply(zelgpu::GPUWatchGetResponse()));
  zelgpu::GPUWatchGetRequest one;
  one.add_id(IdBytes(kWatchA));
  for (const auto& command : kShowCommands) {
    SCOPED_TRACE(Join(command));
    // Each command makes two calls, first without and then with an id; clearing keeps the indexes
    // 0 and 1 below valid for every command.
    agent().ClearCalls();
    EXPECT_EQ(Corvadm(command).exit_code, 0);  // no id: every watch
    std::vector<std::string> args = command;
    // The urn:uuid: prefix and the missing dashes are accepted, and the request still carries the
    // bytes of kWatchA.
    args.insert(args.end(), {"-i", "urn:uuid:3F2E000000004000800000000000000A"});
    EXPECT_EQ(Corvadm(args).exit_code, 0);
    auto calls = agent().Calls(kGet);
    ASSERT_EQ(calls.size(), 2u);
    // A request with no id set encodes to no bytes at all.
    EXPECT_EQ(calls[0].bytes, "");
    EXPECT_EQ(calls[1].bytes, fake::Bytes(one));
  }
}

// After the leftover-word test usage is silenced: an id given empty fails
// with the error line alone, and no call is made.
TEST_F(ShowWatchTest, BadWordsFailBeforeAnyCall) {
  for (const auto& command : kShowCommands) {
    SCOPED_TRACE(Join(command));
    std::vector<std::string> args = command;
    args.push_back("extra");
    fake::RunResult r = Corvadm(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("Error: Invalid argument\nUsage:\n")) << r.err;
    // Takes the place of "extra", so the second run fails on the id alone.
    args.back() = "--id=";
    r = Corvadm(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Incorrect id \n");
  }
  EXPECT_TRUE(agent().Calls().empty());
}

TEST_F(ShowWatchTest, FailuresOfTheCallPrintOnlyTheErrorLine) {
  const std::string failed = "Getting GPU watch failed, err rpc error: code = ";
  // In the second reply, field 2 claims two bytes but only one follows, so decoding fails. The
  // third holds status 0x63, which is 99 and is printed as a number, plus an empty record that
  // must not be shown. Its length is passed explicitly because the text ends in a zero byte, where
  // a plain literal would be cut short.
  const std::pair<fake::Answer, std::string> answers[] = {
      {fake::Fail(grpc::UNAVAILABLE, "agent down"), failed + "Unavailable desc = agent down"},
      {fake::RawReply("\x12\x02\x0a"),
       failed + "Internal desc = grpc: failed to unmarshal the received message: unexpected EOF"},
      {fake::RawReply(std::string("\x08\x63\x12\x00", 4)), "Operation failed with 99 error"},
  };
  for (const auto& command : kShowCommands) {
    for (const auto& [answer, error] : answers) {
      SCOPED_TRACE(Join(command) + ": " + error);
      agent().Script(kGet, answer);
      fake::RunResult r = Corvadm(command);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "Error: " + error + "\n");
    }
  }
}

}  // namespace
}  // namespace corvadm_watch
