// Oneofs, packed lists and metadata marks of the watch, event, topology and
// debug schemas, checked over every message so that a stray one shows too.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "schema_lookup.h"
#include "types.pb.h"

namespace schema_test {
namespace {

// Collects schema properties from each message that AllMessages() returns and compares the whole
// collection with the expected one. A missing entry and an unexpected one therefore both fail,
// with no separate count. The three tests do this for oneofs with their members in order, for
// packed lists, and for the Meta field option.
TEST(SchemaFields, OneofsAndTheirMembers) {
  const std::map<std::string, std::vector<std::string>> want = {
      {"GPUWatchAttrIndexedVal.indexed_attr_val", {"LongVal", "FloatVal"}},
      {"GPUWatchAttrVal.watch_attr_val", {"LongVal", "FloatVal", "StringVal"}},
      {"EventFilter.filter", {"Events", "MatchAttrs"}},
  };
  std::map<std::string, std::vector<std::string>> got;
  for (const pb::Descriptor* m : AllMessages()) {
    for (int i = 0; i < m->oneof_decl_count(); ++i) {
      const pb::OneofDescriptor* o = m->oneof_decl(i);
      // A proto3 field marked optional gets a synthetic oneof of its own, which would otherwise
      // show up in the map as a stray entry.
      EXPECT_FALSE(o->is_synthetic()) << o->full_name();
      auto& members = got[m->name() + "." + o->name()];
      for (int j = 0; j < o->field_count(); ++j) members.push_back(o->field(j)->name());
    }
  }
  EXPECT_EQ(got, want);
}

TEST(SchemaFields, RepeatedEnumListsArePacked) {
  const std::set<std::string> want = {"GPUWatchSpec.Attribute", "EventList.Id", "EventGenRequest.Id"};
  std::set<std::string> packable, packed;
  for (const pb::Descriptor* m : AllMessages()) {
    for (int i = 0; i < m->field_count(); ++i) {
      const pb::FieldDescriptor* f = m->field(i);
      // Packable means a repeated number, bool or enum, so a new repeated uint32 would fail here
      // too. Repeated bytes and messages never count.
      if (f->is_packable()) packable.insert(FieldKey(f));
      if (f->is_packed()) packed.insert(FieldKey(f));
    }
  }
  EXPECT_EQ(packable, want);
  // Proto3 packs such lists by default; a field with packed set to false would be in the first set
  // and missing from this one.
  EXPECT_EQ(packed, want);
}

TEST(SchemaFields, MetadataMarks) {
  const std::map<std::string, std::string> want = {
      {"GPUWatchSpec.Id", "meta:mandatory,immutable"},
      {"EventSubscribeRequest.Filter", "meta:mandatory"},
  };
  std::map<std::string, std::string> got;
  for (const pb::Descriptor* m : AllMessages()) {
    for (int i = 0; i < m->field_count(); ++i) {
      const pb::FieldDescriptor* f = m->field(i);
      // Fields without the mark are left out, so an empty string in the map would mean a mark set
      // to empty.
      if (f->options().HasExtension(types::Meta)) got[FieldKey(f)] = f->options().GetExtension(types::Meta);
    }
  }
  EXPECT_EQ(got, want);
  // The mark travels as field option 65006.
  EXPECT_EQ(types::Meta.number(), 65006);
}

}  // namespace
}  // namespace schema_test
