/*
 * Checks how PromotedObject merges own keys and the fields of embedded records into one flat JSON
 * object. Own adds a single key, Embed adds a record's fields by descriptor or by an explicit key
 * list, and Build settles the clashes. An own key hides an embedded one of the same name, while a
 * key claimed by two embedded parts is left out altogether. Surviving keys follow the order in
 * which the parts were added, and since the tests compare compact JSON text, that order is checked
 * too.
 */
#include "corvadm/cmd/promoted_object.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "gpu.pb.h"

namespace corvadm::cmd {
namespace {

using namespace zelgpu;

// The explicit length is needed because the first byte is zero; without it the string would end
// there and be empty.
const std::string kUuid("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);

// The shadow record of a GPU: its own text Id, then the three parts promoted.
wire::Json Shadow(const GPU& gpu, const std::string& id) {
  // An absent part is passed as a null record together with its descriptor, so its keys still take
  // part in the clashes.
  return PromotedObject()
      .Own("Id", wire::Json::String(id))
      .Embed(*GPUSpec::descriptor(), gpu.has_spec() ? &gpu.spec() : nullptr)
      .Embed(*GPUStatus::descriptor(), gpu.has_status() ? &gpu.status() : nullptr)
      .Embed(*GPUStats::descriptor(), gpu.has_stats() ? &gpu.stats() : nullptr)
      .Build();
}

TEST(PromotedObject, ShadowGpu) {
  GPU full;
  // These raw bytes must not appear in the result, because the own text Id hides the embedded one.
  full.mutable_spec()->set_id(kUuid);
  full.mutable_spec()->set_adminstate(GPU_ADMIN_STATE_UP);
  full.mutable_spec()->set_fanspeed(5);
  full.mutable_status()->set_index(3);
  full.mutable_stats()->set_fanspeed(7);
  full.mutable_stats()->set_packagepower(100);
  GPU stats_fan_only;
  stats_fan_only.mutable_stats()->set_fanspeed(7);
  GPU empty_spec;
  // Calling mutable_spec is enough to make has_spec true, so Embed receives a record with nothing
  // set instead of null.
  empty_spec.mutable_spec();

  const std::pair<wire::Json, std::string> cases[] = {
      {Shadow(full, "00112233-4455-6677-8899-aabbccddeeff"),
       R"({"Id":"00112233-4455-6677-8899-aabbccddeeff","AdminState":1,"Index":3,"PackagePower":100})"},
      // FanSpeed clashes by type, even when only one part holds it or the
      // other part is absent.
      {Shadow(stats_fan_only, "-"), R"({"Id":"-"})"},
      {Shadow(empty_spec, "-"), R"({"Id":"-"})"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(wire::CompactJson(got), want);
}

TEST(PromotedObject, LayoutsOfOtherPartsAreNotMixedUp) {
  GPU gpu;
  gpu.mutable_spec()->set_adminstate(GPU_ADMIN_STATE_UP);
  gpu.mutable_status()->set_index(3);
  // Only the own key varies while the record types stay the same. A key layout remembered by
  // record type alone would therefore give wrong keys from the second call on.
  auto build = [&](const char* own) {
    return wire::CompactJson(PromotedObject()
                           .Own(own, wire::Json::Int(9))
                           .Embed(*GPUSpec::descriptor(), &gpu.spec())
                           .Embed(*GPUStatus::descriptor(), &gpu.status())
                           .Build());
  };
  // The same record types under other own keys, each built twice.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(build("AdminState"), R"({"AdminState":9,"Index":3})");
    EXPECT_EQ(build("Index"), R"({"Index":9,"AdminState":1})");
    EXPECT_EQ(build("Other"), R"({"Other":9,"AdminState":1,"Index":3})");
  }
  EXPECT_EQ(wire::CompactJson(PromotedObject()
                            .Embed(*GPUStatus::descriptor(), &gpu.status())
                            .Embed(*GPUSpec::descriptor(), &gpu.spec())
                            .Build()),
            R"({"Index":3,"AdminState":1})");
}

// The descriptor chooses the keys and the record only supplies values for them. Index is no key of
// GPUSpec, so the status yields an empty object; from the statistics only FanSpeed is taken and
// PackagePower is dropped.
TEST(PromotedObject, ARecordOfAnotherTypeIsShownUnderTheKeysOfTheType) {
  GPUStatus status;
  status.set_index(3);
  GPUStats stats;  // shares FanSpeed and nothing else with GPUSpec
  stats.set_fanspeed(7);
  stats.set_packagepower(1);
  EXPECT_EQ(wire::CompactJson(PromotedObject().Embed(*GPUSpec::descriptor(), &status).Build()), "{}");
  EXPECT_EQ(wire::CompactJson(PromotedObject().Embed(*GPUSpec::descriptor(), &stats).Build()),
            R"({"FanSpeed":7})");
}

TEST(PromotedObject, ABuilderKeptBuildsAgain) {
  GPUSpec spec;
  spec.set_adminstate(GPU_ADMIN_STATE_UP);
  PromotedObject builder;
  // The result of the chain is discarded, so Own and Embed have to change the builder itself.
  // Build must then leave its parts in place for the second call.
  builder.Own("Id", wire::Json::String("x")).Embed(*GPUSpec::descriptor(), &spec);
  EXPECT_EQ(wire::CompactJson(builder.Build()), R"({"Id":"x","AdminState":1})");
  EXPECT_EQ(wire::CompactJson(builder.Build()), R"({"Id":"x","AdminState":1})");
}

wire::Json Obj(std::initializer_list<std::pair<const char*, int>> members) {
  wire::Json o = wire::Json::Object();
  for (const auto& [k, v] : members) o.Set(k, wire::Json::Int(v));
  return o;
}

TEST(PromotedObject, HidingRule) {
  struct PromoteCase {
    const char* name;
    PromotedObject object;
    std::string want;
  };
  // The key list given to Embed claims names independently of the values. With nullopt for {"x"},
  // the x of the second part is still dropped although only one part has a value for it.
  PromoteCase cases[] = {
      {"own hides embedded",
       PromotedObject().Own("a", wire::Json::Int(0)).Embed({"a", "b"}, Obj({{"a", 1}, {"b", 2}})),
       R"({"a":0,"b":2})"},
      {"same depth: both left out",
       PromotedObject()
           .Embed({"x", "y"}, Obj({{"x", 1}, {"y", 2}}))
           .Embed({"x", "z"}, Obj({{"x", 3}, {"z", 4}})),
       R"({"y":2,"z":4})"},
      {"absent embedded still clashes",
       PromotedObject().Embed({"x"}, std::nullopt).Embed({"x", "z"}, Obj({{"x", 3}, {"z", 4}})),
       R"({"z":4})"},
      {"order of parts",
       PromotedObject()
           .Embed({"b"}, Obj({{"b", 2}}))
           .Own("a", wire::Json::Int(1))
           .Embed({"c"}, Obj({{"c", 3}})),
       R"({"b":2,"a":1,"c":3})"},
      {"nothing", PromotedObject(), "{}"},
  };
  for (auto& c : cases) EXPECT_EQ(wire::CompactJson(c.object.Build()), c.want) << c.name;
}

}  // namespace
}  // namespace corvadm::cmd
