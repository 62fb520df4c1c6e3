/*
 * Checks the text that the YAML writer builds for single records, lists and lone scalars. The text
 * is parsed back with yaml-cpp and its nodes are compared; where quoting, layout or number format
 * matters, the raw text is examined as well, because parsing hides those. Keys and ByteValues turn
 * nodes into plain vectors so that order and content are compared in one step. ExpectReadsBack
 * sends a text through a record's string field and back, which gives the scalar tests a check that
 * does not depend on how the text was escaped.
 */
#include "wire/yaml_writer.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

#include "events.pb.h"
#include "gpu.pb.h"
#include "gpu_watch.pb.h"
#include "topo.pb.h"
#include "wire/codec.h"

namespace wire {
namespace {

using namespace zelgpu;

// Keeps the document order, so comparing the result with a list checks the order of the keys and
// not just their presence.
std::vector<std::string> Keys(const YAML::Node& map) {
  std::vector<std::string> keys;
  for (const auto& kv : map) keys.push_back(kv.first.as<std::string>());
  return keys;
}

// Bytes are written as a sequence of numbers from 0 to 255. as<int> throws on an item that is not
// a number, which fails the test.
std::vector<int> ByteValues(const YAML::Node& seq) {
  std::vector<int> out;
  for (const auto& n : seq) out.push_back(n.as<int>());
  return out;
}

TEST(ToYaml, LoweredKeysInSchemaOrderThenTheThreeExtras) {
  // Nothing is set in this record, yet each field must have its key, with a null, zero or empty
  // value.
  YAML::Node spec = YAML::Load(ToYaml(GPUSpec()));
  EXPECT_EQ(Keys(spec), (std::vector<std::string>{
                            "id", "adminstate", "overdrivelevel", "gpupowercap", "performancelevel",
                            "clockfrequency", "fanspeed", "rasspec", "computepartitiontype",
                            "memorypartitiontype", "xxx_nounkeyedliteral", "xxx_unrecognized",
                            "xxx_sizecache"}));
  EXPECT_TRUE(spec["xxx_nounkeyedliteral"].IsMap());
  // The kind is checked as well as the size, because a null node also has size 0.
  EXPECT_EQ(spec["xxx_nounkeyedliteral"].size(), 0u);
  EXPECT_TRUE(spec["xxx_unrecognized"].IsSequence());
  EXPECT_EQ(spec["xxx_unrecognized"].size(), 0u);
  EXPECT_EQ(spec["xxx_sizecache"].as<int>(), 0);
  // An unset sub-record is null, while the unset list below is an empty sequence.
  EXPECT_TRUE(spec["rasspec"].IsNull());
  EXPECT_TRUE(spec["gpupowercap"].IsSequence());
  EXPECT_EQ(spec["gpupowercap"].size(), 0u);

  EXPECT_EQ(Keys(YAML::Load(ToYaml(GPU()))),
            (std::vector<std::string>{"spec", "status", "stats", "xxx_nounkeyedliteral",
                                      "xxx_unrecognized", "xxx_sizecache"}));
}

TEST(ToYaml, ValueKinds) {
  GPUSpec spec;
  // The length is given because the literal begins with a NUL; taken as a C string it would be
  // empty.
  spec.set_id(std::string("\x00\x7f\xff", 3));
  spec.set_adminstate(GPU_ADMIN_STATE_DOWN);
  // This value does not fit a signed 64-bit integer, so a writer that went through int64_t would
  // print -1.
  spec.set_fanspeed(std::numeric_limits<uint64_t>::max());
  spec.add_gpupowercap()->set_powercap(300);
  // Touching the sub-record marks it as set without filling a field. It must then be a mapping
  // with just the three extra keys and no longer null.
  spec.mutable_rasspec();
  YAML::Node y = YAML::Load(ToYaml(spec));
  EXPECT_EQ(ByteValues(y["id"]), (std::vector<int>{0, 127, 255}));
  EXPECT_EQ(y["adminstate"].as<int>(), 2);
  EXPECT_EQ(y["fanspeed"].as<uint64_t>(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(y["gpupowercap"][0]["powercap"].as<int>(), 300);
  EXPECT_EQ(y["gpupowercap"][0]["type"].as<int>(), 0);
  EXPECT_TRUE(y["gpupowercap"][0]["xxx_unrecognized"].IsSequence());
  EXPECT_TRUE(y["rasspec"].IsMap());
  EXPECT_EQ(Keys(y["rasspec"]), (std::vector<std::string>{"xxx_nounkeyedliteral",
                                                          "xxx_unrecognized", "xxx_sizecache"}));

  GPUClockStatus clock;
  clock.set_locked(true);
  YAML::Node c = YAML::Load(ToYaml(clock));
  EXPECT_TRUE(c["locked"].as<bool>());
  EXPECT_FALSE(c["deepsleep"].as<bool>());

  GPUStatus status;
  status.add_gpupartition("\x01\x02");
  // An empty element still takes its place in the list, as an empty sequence at index 1.
  status.add_gpupartition("");
  status.set_partitionid(7);
  YAML::Node s = YAML::Load(ToYaml(status));
  EXPECT_EQ(ByteValues(s["gpupartition"][0]), (std::vector<int>{1, 2}));
  EXPECT_EQ(s["gpupartition"][1].size(), 0u);
  EXPECT_TRUE(s["physicalgpu"].IsSequence());
  EXPECT_EQ(s["serialnum"].as<std::string>(), "");
}

TEST(ToYaml, FloatsReadBackAsFloats) {
  // The text must look like a float to a YAML reader, so whole numbers get ".0" and exponents get
  // a point: 300 becomes 300.0 and 1e-7 becomes 1.0e-7. Digits are those of the float itself, so
  // 0.1f is 0.1 and not its longer double expansion.
  const std::pair<float, std::string> floats[] = {
      {0.5f, "0.5"},
      {300.0f, "300.0"},
      {0.1f, "0.1"},
      {-0.0f, "-0.0"},
      {1e-7f, "1.0e-7"},
      {3e30f, "3.0e+30"},
      {std::numeric_limits<float>::infinity(), ".inf"},
      {-std::numeric_limits<float>::infinity(), "-.inf"},
      {std::numeric_limits<float>::quiet_NaN(), ".nan"},
  };
  for (const auto& [v, text] : floats) {
    GPUTemperatureStats t;
    t.set_edgetemperature(v);
    std::string yaml = ToYaml(t);
    // The key in front and the line break behind pin the whole value; without the break, 0.5 would
    // also match 0.55.
    EXPECT_NE(yaml.find("edgetemperature: " + text + "\n"), std::string::npos) << yaml;
    float back = YAML::Load(yaml)["edgetemperature"].as<float>();
    // A NaN is not equal to itself, so it needs its own check.
    if (std::isnan(v)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      // -0.0 compares equal to 0.0, so the sign of zero is proved only by the text search above.
      EXPECT_EQ(back, v) << text;
    }
  }
  GPUStats stats;
  // This field is a double and has to read back to the exact double 0.1, which float precision
  // would miss.
  stats.set_energyconsumed(0.1);
  EXPECT_EQ(YAML::Load(ToYaml(stats))["energyconsumed"].as<double>(), 0.1);
}

// Inside a record the scalar reads back as the very same text.
void ExpectReadsBack(const std::string& text) {
  // Going through a record puts the scalar behind a key, where characters such as ": " or " #"
  // could end it early.
  GPUStatus status;
  status.set_serialnum(text);
  EXPECT_EQ(YAML::Load(ToYaml(status))["serialnum"].as<std::string>(), text);
}

TEST(YamlScalar, QuotesWhatWouldReadBackAsAnotherKind) {
  // Blanks, slashes, dots, dashes and brackets within a text do not force quotes as long as no
  // reader would take it for something else.
  const std::string plain[] = {"abc", "Hello World", "GPU_ADMIN", "/dev/dri/card0", "v1.2-rc(3)"};
  const std::string quoted[] = {
      // other kinds: null, bools, numbers, dates, sexagesimal
      "", "true", "True", "yes", "No", "on", "OFF", "y", "null", "~", "123", "-1", "+1", "1.5",
      "0x1F", ".inf", ".nan", "1e3", "2001-12-14", "1:20",
      // blanks at the ends, indicators, comments, line breaks, controls
      " lead", "trail ", "a: b", "a #b", "#c", "- x", "-", "[x]", "{x}", "'q'", "\"q\"", "&a", "*a",
      "!tag", "|", ">", "%x", "@x", "`x", "a\nb", "tab\there", "<<", "=", "a,b", "?", "a\\b",
      std::string("nul\0l", 5), "bell\x07", "del\x7f",
      // beyond ASCII, and what YAML cannot hold unescaped (NEL, LS, BOM)
      "\xc3\xa9t\xc3\xa9", "\xc2\x85\xe2\x80\xa8\xef\xbb\xbf"};
  for (const auto& text : plain) {
    EXPECT_EQ(YamlScalar(text), text);
    ExpectReadsBack(text);
  }
  for (const auto& text : quoted) {
    SCOPED_TRACE(text);
    std::string s = YamlScalar(text);
    // front() needs a non-empty result, which holds even for the empty text since that becomes a
    // pair of quotes. Only the opening quote is checked here; reading back covers the escapes.
    EXPECT_EQ(s.front(), '"');
    ExpectReadsBack(text);
  }
}

// A YAML 1.1 reader takes these words as a bool or null in each of their
// three letter cases; quoted, they stay texts.
TEST(YamlScalar, QuotesEveryCaseOfTheBoolAndNullWords) {
  for (std::string_view word : {"true", "false", "yes", "no", "on", "off", "y", "n", "null", "~"}) {
    // "yes" gives yes, Yes and YES. For "~" all three are the same text.
    std::string lower(word), capital(word), upper(word);
    // toupper is defined only for values of unsigned char and EOF, hence the cast before the call.
    capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& text : {lower, capital, upper}) {
      SCOPED_TRACE(text);
      EXPECT_EQ(YamlScalar(text), "\"" + text + "\"");
      ExpectReadsBack(text);
    }
  }
}

// Each byte that is not part of valid UTF-8 reads back as U+FFFD, as in the
// JSON form, never as another character that looks valid.
TEST(YamlScalar, InvalidUtf8BecomesTheReplacementCharacter) {
  EXPECT_EQ(YamlScalar("SN\xff\xfe"), "\"SN\\uFFFD\\uFFFD\"");
  // 0xC3 announces a two-byte character, but the text ends before the second byte.
  EXPECT_EQ(YamlScalar("a\xc3"), "\"a\\uFFFD\"");
  // ED A0 80 would encode U+D800, which UTF-8 does not allow. Its three bytes give three
  // replacement characters, EF BF BD each, and the x after them survives.
  const std::pair<std::string, std::string> cases[] = {
      {"SN\xff", "SN\xef\xbf\xbd"},
      {"\xc3\xa9\xc3", "\xc3\xa9\xef\xbf\xbd"},       // a valid rune, then a cut one
      {"\xed\xa0\x80x", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx"},  // a surrogate
  };
  for (const auto& [text, back] : cases) {
    GPUStatus status;
    status.set_serialnum(text);
    EXPECT_EQ(YAML::Load(ToYaml(status))["serialnum"].as<std::string>(), back);
  }
}

// Keys are member names: the field Size of GPUVRAMStatus is held in Size_.
TEST(ToYaml, KeysAreMemberNamesLowered) {
  GPUVRAMStatus vram;
  vram.set_size(16384);
  EXPECT_EQ(Keys(YAML::Load(ToYaml(vram))),
            (std::vector<std::string>{"type", "vendor", "size_", "maxbandwidth",
                                      "xxx_nounkeyedliteral", "xxx_unrecognized",
                                      "xxx_sizecache"}));
  // The line break in front keeps the search from matching the tail of a longer key.
  EXPECT_NE(ToYaml(vram).find("\nsize_: 16384\n"), std::string::npos);
}

TEST(ToYaml, UnknownBytesOfEachRecord) {
  // A tag byte is the field number times 8 plus the wire type, here 0: field 15 gives 0x78 and
  // field 9 gives 0x48. The bytes 0A 02 open the Spec with a length of two, so 78 01 belongs to it
  // and 48 05 to the GPU.
  GPU gpu;
  std::string error;
  // GPU: unknown field 9 (varint 5); its Spec: unknown field 15 (varint 1).
  ASSERT_TRUE(Decode(std::string("\x0a\x02\x78\x01\x48\x05", 6), &gpu, &error)) << error;
  YAML::Node y = YAML::Load(ToYaml(gpu));
  // The tag is kept along with the value, and each record lists only its own unknown bytes.
  EXPECT_EQ(ByteValues(y["xxx_unrecognized"]), (std::vector<int>{0x48, 5}));
  EXPECT_EQ(ByteValues(y["spec"]["xxx_unrecognized"]), (std::vector<int>{0x78, 1}));
}

TEST(ToYaml, Choices) {
  GPUWatchAttrVal none;
  GPUWatchAttrVal long_val;
  long_val.set_longval(1500);
  long_val.set_units("MHz");
  GPUWatchAttrVal text;
  text.set_stringval("true");
  YAML::Node n = YAML::Load(ToYaml(none));
  // The choice takes one key, named after the oneof; its members do not appear beside units and
  // indexedval.
  EXPECT_EQ(Keys(n),
            (std::vector<std::string>{"watchattrval", "units", "indexedval", "xxx_nounkeyedliteral",
                                      "xxx_unrecognized", "xxx_sizecache"}));
  EXPECT_TRUE(n["watchattrval"].IsNull());
  YAML::Node l = YAML::Load(ToYaml(long_val))["watchattrval"];
  EXPECT_EQ(Keys(l), (std::vector<std::string>{"longval"}));  // no xxx_ keys
  EXPECT_EQ(l["longval"].as<int>(), 1500);
  EXPECT_EQ(YAML::Load(ToYaml(text))["watchattrval"]["stringval"].as<std::string>(), "true");

  GPUResetRequest reset;
  // Setting a member selects it even when the value is false, so the choice is a mapping here and
  // not null.
  reset.set_resetnpsmode(false);
  YAML::Node r = YAML::Load(ToYaml(reset));
  EXPECT_FALSE(r["reset_"]["resetnpsmode"].as<bool>());

  EventFilter filter;
  filter.mutable_events()->add_id(EVENT_ID_GPU_PRE_RESET);
  YAML::Node f = YAML::Load(ToYaml(filter))["filter"]["events"];
  EXPECT_EQ(f["id"][0].as<int>(), 3);
  // The chosen record has its own extra keys, although the mapping around it has none.
  EXPECT_TRUE(f["xxx_unrecognized"].IsSequence());
}

TEST(ToYaml, EventTimeAsText) {
  Event e;
  EXPECT_TRUE(YAML::Load(ToYaml(e))["time"].IsNull());
  e.mutable_time()->set_seconds(1);
  e.mutable_time()->set_nanos(500000000);
  // Half a second is written as .5, without trailing zeros.
  EXPECT_EQ(YAML::Load(ToYaml(e))["time"].as<std::string>(), "1970-01-01T00:00:01.5Z");
}

TEST(ToYamlList, SequenceOfRecords) {
  EXPECT_EQ(ToYamlList(std::vector<const google::protobuf::Message*>{}), "[]\n");

  GPUComputePartitionGetResponse reply;
  auto* p = reply.add_response();
  p->set_id("\x0a\x0b");
  p->set_partitiontype(GPU_COMPUTE_PARTITION_TYPE_SPX);
  p->add_gpupartition("\x01");
  // A second record with nothing set, to be written in full like the first.
  reply.add_response();
  std::string text = ToYamlList(reply.response());
  // The dash of the nested byte list stands in the same column as the key id, two blanks in.
  EXPECT_EQ(text.substr(0, 9), "- id:\n  -");
  YAML::Node y = YAML::Load(text);
  ASSERT_TRUE(y.IsSequence());
  ASSERT_EQ(y.size(), 2u);
  EXPECT_EQ(Keys(y[0]),
            (std::vector<std::string>{"id", "partitiontype", "gpupartition", "xxx_nounkeyedliteral",
                                      "xxx_unrecognized", "xxx_sizecache"}));
  EXPECT_EQ(ByteValues(y[0]["id"]), (std::vector<int>{10, 11}));
  EXPECT_EQ(y[0]["partitiontype"].as<int>(), 1);
  EXPECT_EQ(ByteValues(y[0]["gpupartition"][0]), (std::vector<int>{1}));
  EXPECT_EQ(y[1]["gpupartition"].size(), 0u);

  DeviceTopology topo;
  topo.mutable_device()->set_name("GPU0");
  topo.add_peerdevice()->mutable_connection();
  // The list holds plain pointers, so topo has to outlive it. A null pointer becomes a null item,
  // which keeps the positions of the others.
  std::vector<const google::protobuf::Message*> list{&topo, nullptr};
  YAML::Node t = YAML::Load(ToYamlList(list));
  EXPECT_EQ(t[0]["device"]["name"].as<std::string>(), "GPU0");
  EXPECT_TRUE(t[0]["peerdevice"][0]["peerdevice"].IsNull());
  EXPECT_EQ(t[0]["peerdevice"][0]["connection"]["type"].as<int>(), 0);
  EXPECT_TRUE(t[1].IsNull());
}

// Written in pieces to a stream, the text is the same as built whole, also
// when it spans many pieces.
TEST(WriteYamlList, StreamsTheSameText) {
  GPUGetResponse reply;
  for (int i = 0; i < 300; ++i) {
    GPU* gpu = reply.add_response();
    // The cast wraps beyond 255, so record 256 has the same id bytes as record 0; the serial
    // number tells them apart.
    gpu->mutable_spec()->set_id(std::string(16, static_cast<char>(i)));
    gpu->mutable_status()->set_serialnum("SN-" + std::to_string(i));
    gpu->mutable_stats()->set_energyconsumed(i + 0.5);
  }
  std::ostringstream out;
  WriteYamlList(out, reply.response());
  const std::string whole = ToYamlList(reply.response());
  // Makes sure the text is longer than 256 KiB; a short one could fit in a single piece and prove
  // nothing about the joins.
  EXPECT_GT(whole.size(), 256u * 1024);
  EXPECT_EQ(out.str(), whole);
  EXPECT_EQ(YAML::Load(out.str()).size(), 300u);

  std::ostringstream empty;
  WriteYamlList(empty, std::vector<const google::protobuf::Message*>{});
  EXPECT_EQ(empty.str(), "[]\n");
}

}  // namespace
}  // namespace wire
