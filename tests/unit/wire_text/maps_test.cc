// Map fields in the JSON writer, the JSON reader and the YAML writer.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "wire/json_reader.h"
#include "wire/json_writer.h"
#include "wire/writer_rules.h"
#include "wire/yaml_writer.h"
#include "writer_maps.pb.h"

namespace wire {
namespace {

using wiretest::Maps;

// Adds one entry to the list form of a map field through reflection, as a
// decoder that meets the key again does; set_key and set_value fill it.
void AddRawEntry(Maps* m, const char* field,
                 const std::function<void(google::protobuf::Message*)>& fill) {
  // FindFieldByName matches the schema name exactly, so callers pass "Labels" and not the lowered
  // accessor name "labels".
  const google::protobuf::FieldDescriptor* f = Maps::descriptor()->FindFieldByName(field);
  // AddMessage appends to the entry list without looking for an equal key, so the same key can
  // stand there twice. The generated accessor operator[] would overwrite instead.
  fill(m->GetReflection()->AddMessage(m, f));
}

// Both halves are set with SetString because Labels maps text to text; a map with another key or
// value type needs the matching setter.
void AddRawLabel(Maps* m, const std::string& key, const std::string& value) {
  AddRawEntry(m, "Labels", [&](google::protobuf::Message* e) {
    const google::protobuf::Descriptor* d = e->GetDescriptor();
    e->GetReflection()->SetString(e, d->map_key(), key);
    e->GetReflection()->SetString(e, d->map_value(), value);
  });
}

// One map content and the exact JSON it must give. fill gets a new, empty Maps, and name only
// labels a failure.
struct WriteCase {
  const char* name;
  std::function<void(Maps*)> fill;
  std::string json;
};

TEST(MapsToJson, ObjectsOfEveryEntryInKeyOrder) {
  // Text keys sort by byte, so "B" (0x42) comes before "a" (0x61). Integer keys sort by value: 10,
  // -2, 9 come out as -2, 9, 10, where sorting their decimal texts would put 10 before 9. A float
  // value is written in its own precision, 0.1f as 0.1 and not as 0.10000000149011612, and a NaN
  // becomes null. An entry that holds a zero value is still written; only a map without entries
  // disappears.
  const WriteCase cases[] = {
      {"empty map left out", [](Maps*) {}, "{}"},
      {"texts in byte order",
       [](Maps* m) {
         (*m->mutable_labels())["b"] = "2";
         (*m->mutable_labels())["a"] = "1";
         (*m->mutable_labels())["B"] = "3";
       },
       R"({"Labels":{"B":"3","a":"1","b":"2"}})"},
      {"zero values written",
       [](Maps* m) {
         (*m->mutable_flags())["off"] = false;
         (*m->mutable_byint32())[0] = "";
         (*m->mutable_byuint32())[0] = wiretest::LEVEL_NONE;
       },
       R"({"Flags":{"off":false},"ByInt32":{"0":""},"ByUint32":{"0":0}})"},
      {"integers by value, in decimal",
       [](Maps* m) {
         (*m->mutable_byint32())[10] = "x";
         (*m->mutable_byint32())[-2] = "y";
         (*m->mutable_byint32())[9] = "z";
         (*m->mutable_bysint64())[std::numeric_limits<int64_t>::min()] = 0.5;
         (*m->mutable_bysint64())[3] = std::nan("");
         (*m->mutable_byint64())[-1] = 0.1f;
       },
       R"({"ByInt32":{"-2":"y","9":"z","10":"x"},)"
       R"("BySint64":{"-9223372036854775808":0.5,"3":null},"ByInt64":{"-1":0.1}})"},
      {"unsigned keys, enum and bytes values",
       [](Maps* m) {
         (*m->mutable_byuint32())[4294967295u] = wiretest::LEVEL_HIGH;
         (*m->mutable_byfixed64())[std::numeric_limits<uint64_t>::max()] = "fo";
         (*m->mutable_byfixed64())[1] = "";
       },
       R"({"ByUint32":{"4294967295":1},"ByFixed64":{"1":"","18446744073709551615":"Zm8="}})"},
      {"bool keys, false first",
       [](Maps* m) {
         (*m->mutable_bybool())[true] = 1;
         (*m->mutable_bybool())[false] = 0;
       },
       R"({"ByBool":{"false":0,"true":1}})"},
      {"record and time values, empty ones included",
       [](Maps* m) {
         (*m->mutable_points())["p"].set_x(1);
         (*m->mutable_points())["q"];
         (*m->mutable_times())["t"].set_seconds(1);
       },
       R"({"Points":{"p":{"X":1},"q":{}},"Times":{"t":"1970-01-01T00:00:01Z"}})"},
      {"keys escaped like texts",
       [](Maps* m) {
         (*m->mutable_labels())["a<b"] = "v";
         (*m->mutable_labels())["\xff"] = "w";
       },
       R"({"Labels":{"a\u003cb":"v","\ufffd":"w"}})"},
      {"a key met again: the last entry counts",
       [](Maps* m) {
         // The list now holds k, a, k. The writer must drop the first k and still sort, which
         // gives a, then k with "last"; writing the list as it stands would repeat a member name.
         AddRawLabel(m, "k", "first");
         AddRawLabel(m, "a", "x");
         AddRawLabel(m, "k", "last");
       },
       R"({"Labels":{"a":"x","k":"last"}})"},
      {"inside a sub-record", [](Maps* m) { (*m->mutable_inner()->mutable_flags())["x"] = true; },
       R"({"Inner":{"Flags":{"x":true}}})"},
  };
  for (const WriteCase& c : cases) {
    Maps m;
    c.fill(&m);
    std::string json = ToJson(m);
    EXPECT_EQ(json, c.json) << c.name;
    // Guards the expected texts too: a malformed one that the writer happened to match would still
    // fail here.
    EXPECT_TRUE(nlohmann::json::accept(json)) << c.name;
  }
}

// One space is added per level: "Labels" stands one deep and "a" two deep, a blank follows each
// colon, and no line break ends the text.
TEST(MapsToJson, Indented) {
  Maps m;
  (*m.mutable_labels())["a"] = "1";
  EXPECT_EQ(ToJsonIndented(m, "", " "), "{\n \"Labels\": {\n  \"a\": \"1\"\n }\n}");
}

TEST(MapEntries, SortedKeysAsText) {
  Maps m;
  (*m.mutable_byint32())[-5] = "a";
  (*m.mutable_byint32())[3] = "b";
  std::vector<std::string> keys;
  // Keys arrive already turned into decimal text, so the callers need no switch on the key type.
  for (const MapEntry& e : MapEntries(m, *Maps::descriptor()->FindFieldByName("ByInt32"))) {
    keys.push_back(e.key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"-5", "3"}));
  // Inner is a single sub-record, not a map, and must be refused with an exception rather than
  // return an empty list.
  EXPECT_THROW(MapEntries(m, *Maps::descriptor()->FindFieldByName("Inner")),
               std::invalid_argument);
}

// The wanted text is what the writer makes of the result, so it has sorted keys and schema
// spelling even where the input has not.
struct ReadCase {
  std::string json;
  std::string want;  // ToJson of what was read
};

TEST(MapsFromJson, ObjectsFillMaps) {
  // Integer keys are compared after parsing: "007" is stored as 7, and "7" followed by "07" is one
  // key with the later value "b". A repeated key replaces the whole value, so p keeps only Label
  // and loses the X of its first object. A repeated field likewise replaces the whole map, and
  // null empties it. A null inside a map is different: the entry stays, with the zero value of its
  // type, so x becomes false and p an empty record. Unknown members such as Other are skipped.
  const ReadCase cases[] = {
      {R"({"Labels":{"b":"2","a":"1"}})", R"({"Labels":{"a":"1","b":"2"}})"},
      {R"({"labels":{"A":"1"}})", R"({"Labels":{"A":"1"}})"},  // field names only ignore case
      {R"({"ByInt32":{"-2":"y","10":"x","007":"z"}})", R"({"ByInt32":{"-2":"y","7":"z","10":"x"}})"},
      {R"({"BySint64":{"-9223372036854775808":1.5}})",
       R"({"BySint64":{"-9223372036854775808":1.5}})"},
      {R"({"ByUint32":{"4294967295":1}})", R"({"ByUint32":{"4294967295":1}})"},
      {R"({"ByFixed64":{"18446744073709551615":"Zm8="}})",
       R"({"ByFixed64":{"18446744073709551615":"Zm8="}})"},
      {R"({"ByBool":{"true":1,"false":0}})", R"({"ByBool":{"false":0,"true":1}})"},
      {R"({"Flags":{"x":false,"y":true}})", R"({"Flags":{"x":false,"y":true}})"},
      {R"({"Flags":{"x":null},"Points":{"p":null}})", R"({"Flags":{"x":false},"Points":{"p":{}}})"},
      {R"({"Points":{"p":{"X":3,"Label":"l","Other":[1]}}})",
       R"({"Points":{"p":{"X":3,"Label":"l"}}})"},
      {R"({"Labels":{"a":"1","a":"2"}})", R"({"Labels":{"a":"2"}})"},
      {R"({"Points":{"p":{"X":3},"p":{"Label":"l"}}})", R"({"Points":{"p":{"Label":"l"}}})"},
      {R"({"ByInt32":{"7":"a","07":"b"}})", R"({"ByInt32":{"7":"b"}})"},
      {R"({"Labels":{"a":"1"},"Labels":{"b":"2"}})", R"({"Labels":{"b":"2"}})"},
      {R"({"Labels":{"a":"1"},"Labels":null})", "{}"},
      {R"({"Labels":{}})", "{}"},
      {R"({"Inner":{"Labels":{"a":"1"}}})", R"({"Inner":{"Labels":{"a":"1"}}})"},
      // A map's key is data: kept whole, however long.
      {R"({"Labels":{")" + std::string(5000, 'k') + R"(":"1"}})",
       R"({"Labels":{")" + std::string(5000, 'k') + R"(":"1"}})"},
  };
  for (const ReadCase& c : cases) {
    Maps m;
    std::string error;
    // ASSERT leaves the test at the first text that is refused, so the cases after it do not run.
    ASSERT_TRUE(ReadJson(c.json, &m, &error)) << c.json << ": " << error;
    EXPECT_EQ(ToJson(m), c.want) << c.json;
  }
}

// ToJson merges repeated keys by itself, so comparing its text cannot show whether the reader left
// two entries for one key. This test looks at the message directly.
TEST(MapsFromJson, AKeyGivenAgainKeepsOneEntry) {
  Maps m;
  std::string error;
  ASSERT_TRUE(ReadJson(R"({"Labels":{"a":"1","b":"2","a":"3"}})", &m, &error)) << error;
  const google::protobuf::FieldDescriptor* labels = Maps::descriptor()->FindFieldByName("Labels");
  // Three members were read but two keys are distinct; an entry left over from the first "a" would
  // make this 3.
  EXPECT_EQ(m.GetReflection()->FieldSize(m, labels), 2);
  EXPECT_EQ(m.labels().at("a"), "3");
}

TEST(MapsFromJson, WhatDoesNotFitIsAnError) {
  // A bad key is quoted as it stands, so " 1" and the empty key leave two blanks in a row in the
  // message. A sign or blank in front is refused although leading zeros are accepted elsewhere,
  // and 2147483648 is one above the int32 maximum. A bad value is reported by its kind and field
  // path instead, and the path leaves out the map key: the X of point p is Maps.Points.X.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"ByInt32":{"x":"a"}})", "json: cannot unmarshal number x into Go value of type int32"},
      {R"({"ByInt32":{"2147483648":"a"}})",
       "json: cannot unmarshal number 2147483648 into Go value of type int32"},
      {R"({"ByInt32":{"+1":"a"}})", "json: cannot unmarshal number +1 into Go value of type int32"},
      {R"({"ByInt32":{" 1":"a"}})", "json: cannot unmarshal number  1 into Go value of type int32"},
      {R"({"ByInt32":{"":"a"}})", "json: cannot unmarshal number  into Go value of type int32"},
      {R"({"ByUint32":{"-1":1}})", "json: cannot unmarshal number -1 into Go value of type uint32"},
      {R"({"ByFixed64":{"1.5":""}})", "json: cannot unmarshal number 1.5 into Go value of type uint64"},
      {R"({"ByBool":{"yes":1}})", "json: cannot unmarshal bool yes into Go value of type bool"},
      {R"({"Labels":{"a":1}})",
       "json: cannot unmarshal number into Go struct field Maps.Labels of type string"},
      {R"({"Inner":{"Flags":{"a":"x"}}})",
       "json: cannot unmarshal string into Go struct field Maps.Inner.Flags of type bool"},
      {R"({"Points":{"p":{"X":"1"}}})",
       "json: cannot unmarshal string into Go struct field Maps.Points.X of type int32"},
      {R"({"Labels":[{"key":"a","value":"b"}]})",
       "json: cannot unmarshal array into Go struct field Maps.Labels of type map[string]string"},
      {R"({"Labels":"a"})",
       "json: cannot unmarshal string into Go struct field Maps.Labels of type map[string]string"},
  };
  for (const auto& [json, want] : cases) {
    Maps m;
    std::string error;
    EXPECT_FALSE(ReadJson(json, &m, &error)) << json;
    // The whole message is compared, so any change of wording in the reader shows up here.
    EXPECT_EQ(error, want) << json;
  }
}

TEST(MapsFromJson, ReadsBackWhatTheWriterWrote) {
  Maps m;
  (*m.mutable_labels())["a \"q\""] = "x";
  (*m.mutable_flags())["f"] = false;
  (*m.mutable_byint32())[-1] = "n";
  (*m.mutable_bysint64())[5] = -0.25;
  (*m.mutable_byuint32())[2] = wiretest::LEVEL_HIGH;
  (*m.mutable_byfixed64())[9] = std::string("\x00\xff", 2);
  (*m.mutable_bybool())[true] = 7;
  (*m.mutable_points())["p"].set_label("l");
  (*m.mutable_byint64())[1] = 2.5f;
  (*m.mutable_inner()->mutable_labels())["i"] = "j";
  // The text stands in for the message in the comparison. That works because the writer sorts
  // keys, so equal maps give equal texts whatever order they were filled in. The float values,
  // -0.25 and 2.5, are exact in binary, so rounding plays no part.
  const std::string json = ToJson(m);
  Maps back;
  std::string error;
  ASSERT_TRUE(ReadJson(json, &back, &error)) << error;
  EXPECT_EQ(ToJson(back), json);
}

TEST(MapsToYaml, MappingsInKeyOrder) {
  Maps m;
  (*m.mutable_labels())["b"] = "x";
  (*m.mutable_labels())["a"] = "yes";  // would read back as a bool unquoted
  (*m.mutable_byint32())[10] = "t";
  (*m.mutable_byint32())[-2] = "u";
  (*m.mutable_bybool())[true] = 1;
  (*m.mutable_bybool())[false] = 0;
  (*m.mutable_points())["p"].set_x(4);
  (*m.mutable_points())["q"];
  (*m.mutable_times())["t"].set_seconds(0);
  // The raw text is kept beside the parsed tree, since parsing loses the quotes.
  const std::string text = ToYaml(m);
  YAML::Node y = YAML::Load(text);

  std::vector<std::string> label_keys;
  // yaml-cpp walks a parsed mapping in document order, so this vector shows the order in which the
  // writer put the keys.
  for (const auto& kv : y["labels"]) label_keys.push_back(kv.first.as<std::string>());
  EXPECT_EQ(label_keys, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(y["labels"]["a"].as<std::string>(), "yes");
  // The parsed check above would also pass for a plain yes, which as<std::string> returns
  // unchanged; only the raw text proves the quotes.
  EXPECT_NE(text.find("  a: \"yes\"\n"), std::string::npos) << text;
  // Searching for both lines as one piece checks order, indentation and the unquoted integer keys
  // together.
  EXPECT_NE(text.find("  -2: u\n  10: t\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  false: 0\n  true: 1\n"), std::string::npos) << text;
  EXPECT_EQ(y["points"]["p"]["x"].as<int>(), 4);
  // An empty record is written out in full with its zero fields, while the JSON writer gives {}
  // for it.
  EXPECT_EQ(y["points"]["q"]["x"].as<int>(), 0);
  EXPECT_TRUE(y["points"]["q"]["xxx_unrecognized"].IsSequence());
  EXPECT_EQ(y["times"]["t"].as<std::string>(), "1970-01-01T00:00:00Z");
  // No flag was set, yet the key appears with an empty mapping; JSON leaves such a map out.
  EXPECT_NE(text.find("flags: {}\n"), std::string::npos) << text;
  EXPECT_TRUE(y["inner"].IsNull());
}

}  // namespace
}  // namespace wire
