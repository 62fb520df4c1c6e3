// Enumerations of the watch, event, topology and debug schemas, and the
// category, severity and description options of every event identifier.
#include <gtest/gtest.h>

#include <iterator>

#include "debug.pb.h"
#include "events.pb.h"
#include "gpu_watch.pb.h"
#include "schema_lookup.h"
#include "topo.pb.h"

namespace schema_test {
namespace {

// Checks the enumerations of four schemas as the generated descriptor pool holds them, and the
// option extensions that event identifiers carry. The expectations sit in constant tables, and
// each test walks a table or an enumeration and looks its entries up in the pool. Sizes and
// positions come from one table and number to name pairs from another. Watch attributes are also
// compared with their positions, since their pair table holds a selection only. Events are read
// last, through the value options that the three extensions add. The tests share no changing
// state, so they can run in any order.
struct EnumRow {
  const char* file;
  int index;
  const char* full_name;
  int values;
};

// The index is the position among the enumerations of the same file, so it starts at 0 again for
// each file. The last column counts declared values, zero value included: 140 watch attributes
// means numbers 0 to 139.
const EnumRow kEnumRows[] = {
    {"gpu_watch.proto", 0, "zelgpu.GPUWatchAttrId", 140},
    {"events.proto", 0, "zelgpu.EventCategory", 2},
    {"events.proto", 1, "zelgpu.EventSeverity", 5},
    {"events.proto", 2, "zelgpu.EventId", 14},
    {"topo.proto", 0, "zelgpu.DeviceType", 2},
    {"topo.proto", 1, "zelgpu.IOLinkType", 3},
    {"debug.proto", 0, "zelgpu.TraceLevel", 6},
};

// Finds each enumeration by position and again by name. Inserting or reordering an enumeration
// shifts the indexes that follow it and fails here even when the names stay the same.
TEST(SchemaEnums, PositionsAndSizes) {
  for (const EnumRow& row : kEnumRows) {
    SCOPED_TRACE(row.full_name);
    const pb::FileDescriptor* file = Pool().FindFileByName(row.file);
    ASSERT_NE(file, nullptr);
    // The index must be checked before it is used, because enum_type() expects one in range. A
    // failed ASSERT ends the whole test, so the rows after it go unchecked.
    ASSERT_LT(row.index, file->enum_type_count());
    const pb::EnumDescriptor* e = file->enum_type(row.index);
    EXPECT_EQ(e->full_name(), row.full_name);
    // Compares addresses, not contents: a pool holds one descriptor for each definition, so both
    // lookups must reach the same object.
    EXPECT_EQ(Pool().FindEnumTypeByName(row.full_name), e);
    EXPECT_EQ(e->value_count(), row.values);
  }
}

// Pairs a number with its name. The binary encoding carries the number and JSON carries the name,
// so a change to either one matters to peers built from the earlier schema.
struct ValueRow {
  const char* enum_name;
  int number;
  const char* name;
};

// Small enumerations in full; the watch attributes at every step where a
// name is easy to get wrong.
const ValueRow kValueRows[] = {
    {"zelgpu.GPUWatchAttrId", 0, "GPU_WATCH_ATTR_ID_INVALID"},
    {"zelgpu.GPUWatchAttrId", 1, "GPU_WATCH_ATTR_ID_GPU_CLOCK"},
    {"zelgpu.GPUWatchAttrId", 9, "GPU_WATCH_ATTR_ID_GPU_MEMORY_USAGE"},
    {"zelgpu.GPUWatchAttrId", 20, "GPU_WATCH_ATTR_ID_ECC_PCIE_BIF_CE"},
    {"zelgpu.GPUWatchAttrId", 25, "GPU_WATCH_ATTR_ID_ECC_ZLK_WAFL_UE"},
    {"zelgpu.GPUWatchAttrId", 49, "GPU_WATCH_ATTR_ID_ECC_MPIO_UE"},
    {"zelgpu.GPUWatchAttrId", 53, "GPU_WATCH_ATTR_ID_ZLK_0_BEATS_TX"},
    {"zelgpu.GPUWatchAttrId", 63, "GPU_WATCH_ATTR_ID_ZLK_5_THRPUT"},
    {"zelgpu.GPUWatchAttrId", 64, "GPU_WATCH_ATTR_ID_PCIE_BANDWIDTH"},
    {"zelgpu.GPUWatchAttrId", 79, "GPU_WATCH_ATTR_ID_VIOLATION_GFX_CLK_BELOW_HOST_LIMIT_POWER_ACC"},
    {"zelgpu.GPUWatchAttrId", 89, "GPU_WATCH_ATTR_ID_JPEG_BUSY_INST"},
    {"zelgpu.GPUWatchAttrId", 90, "GPU_WATCH_ATTR_ID_VIOLATION_CURRENT_ACC_COUNTER"},
    {"zelgpu.GPUWatchAttrId", 100, "GPU_WATCH_ATTR_ID_VIOLATION_HBM_THERMAL_RESIDENCY_PCT"},
    {"zelgpu.GPUWatchAttrId", 101, "GPU_WATCH_ATTR_ID_ECC_DEF_TOTAL"},
    {"zelgpu.GPUWatchAttrId", 120, "GPU_WATCH_ATTR_ID_ECC_DEF_MPIO"},
    {"zelgpu.GPUWatchAttrId", 126, "GPU_WATCH_ATTR_ID_GPU_POWER_USAGE"},
    {"zelgpu.GPUWatchAttrId", 130, "GPU_WATCH_ATTR_ID_TOTAL_VISIBLE_VRAM"},
    {"zelgpu.GPUWatchAttrId", 138, "GPU_WATCH_ATTR_ID_PCIE_MAX_SPEED"},
    {"zelgpu.GPUWatchAttrId", 139, "GPU_WATCH_ATTR_ID_ENERGY_CONSUMED"},

    {"zelgpu.EventCategory", 0, "EVENT_CATEGORY_NONE"},
    {"zelgpu.EventCategory", 255, "EVENT_CATEGORY_OTHER"},
    {"zelgpu.EventSeverity", 0, "EVENT_SEVERITY_NONE"},
    {"zelgpu.EventSeverity", 1, "EVENT_SEVERITY_DEBUG"},
    {"zelgpu.EventSeverity", 2, "EVENT_SEVERITY_INFO"},
    {"zelgpu.EventSeverity", 3, "EVENT_SEVERITY_WARN"},
    {"zelgpu.EventSeverity", 4, "EVENT_SEVERITY_CRITICAL"},
    {"zelgpu.EventId", 0, "EVENT_ID_NONE"},
    {"zelgpu.EventId", 1, "EVENT_ID_VM_PAGE_FAULT"},
    {"zelgpu.EventId", 2, "EVENT_ID_THERMAL_THROTTLE"},
    {"zelgpu.EventId", 3, "EVENT_ID_GPU_PRE_RESET"},
    {"zelgpu.EventId", 4, "EVENT_ID_GPU_POST_RESET"},
    {"zelgpu.EventId", 5, "EVENT_ID_MIGRATE_START"},
    {"zelgpu.EventId", 6, "EVENT_ID_MIGRATE_END"},
    {"zelgpu.EventId", 7, "EVENT_ID_PAGE_FAULT_START"},
    {"zelgpu.EventId", 8, "EVENT_ID_PAGE_FAULT_END"},
    {"zelgpu.EventId", 9, "EVENT_ID_QUEUE_EVICTION"},
    {"zelgpu.EventId", 10, "EVENT_ID_QUEUE_RESTORE"},
    {"zelgpu.EventId", 11, "EVENT_ID_UNMAP_FROM_GPU"},
    {"zelgpu.EventId", 12, "EVENT_ID_PROCESS_START"},
    {"zelgpu.EventId", 13, "EVENT_ID_PROCESS_END"},

    {"zelgpu.DeviceType", 0, "DEVICE_TYPE_NONE"},
    {"zelgpu.DeviceType", 1, "DEVICE_TYPE_GPU"},
    {"zelgpu.IOLinkType", 0, "IO_LINK_TYPE_NONE"},
    {"zelgpu.IOLinkType", 1, "IO_LINK_TYPE_PCIE"},
    {"zelgpu.IOLinkType", 2, "IO_LINK_TYPE_ZLK"},
    {"zelgpu.TraceLevel", 0, "TRACE_LEVEL_NONE"},
    {"zelgpu.TraceLevel", 1, "TRACE_LEVEL_ERROR"},
    {"zelgpu.TraceLevel", 2, "TRACE_LEVEL_WARN"},
    {"zelgpu.TraceLevel", 3, "TRACE_LEVEL_INFO"},
    {"zelgpu.TraceLevel", 4, "TRACE_LEVEL_DEBUG"},
    {"zelgpu.TraceLevel", 5, "TRACE_LEVEL_VERBOSE"},
};

// Goes from number to name and back to the same value. A swapped pair, such as 3 and 4 of
// EventSeverity, fails at both rows.
TEST(SchemaEnums, ValuesByNumberAndName) {
  for (const ValueRow& row : kValueRows) {
    SCOPED_TRACE(std::string(row.enum_name) + " " + std::to_string(row.number));
    const pb::EnumDescriptor* e = Pool().FindEnumTypeByName(row.enum_name);
    ASSERT_NE(e, nullptr);
    const pb::EnumValueDescriptor* by_number = e->FindValueByNumber(row.number);
    ASSERT_NE(by_number, nullptr);
    EXPECT_EQ(by_number->name(), row.name);
    // With two names on one number, the lookup by number gives the first one declared, so this
    // comparison also fails for a row that names a later alias.
    EXPECT_EQ(e->FindValueByName(row.name), by_number);
  }
}

// Requires number and position to agree for the whole enumeration, which rules out gaps, aliases
// and values declared out of order. It covers the attributes that the pair table leaves out.
TEST(SchemaEnums, WatchAttributesAreNumberedByPosition) {
  const pb::EnumDescriptor* e = zelgpu::GPUWatchAttrId_descriptor();
  ASSERT_EQ(e->value_count(), 140);
  for (int i = 0; i < e->value_count(); ++i) {
    EXPECT_EQ(e->value(i)->number(), i) << e->value(i)->name();
    // A reverse search starting at position 0 can match only at the very start, so the result is 0
    // for a name with the prefix and npos for any other. It does not scan the rest of the name.
    EXPECT_EQ(e->value(i)->name().rfind("GPU_WATCH_ATTR_ID_", 0), 0u) << e->value(i)->name();
  }
  // The last attribute is 139, so 140 is the first number without a name. A new attribute means
  // raising this number and the counts of 140 together.
  EXPECT_EQ(e->FindValueByNumber(140), nullptr);
  // These are settled at compile time and tie the generated C++ constants to the numbers that the
  // tables expect from the pool. EVENT_CATEGORY_OTHER is 255 although its enumeration has two
  // values, so position and number differ there.
  static_assert(zelgpu::GPU_WATCH_ATTR_ID_ENERGY_CONSUMED == 139);
  static_assert(zelgpu::EVENT_CATEGORY_OTHER == 255);
  static_assert(zelgpu::IO_LINK_TYPE_ZLK == 2);
  static_assert(zelgpu::TRACE_LEVEL_VERBOSE == 5);
}

// The names hold only the package and the extension, because the extensions are declared at file
// level and not inside a message.
struct ExtensionRow {
  const char* full_name;
  int number;
  pb::FieldDescriptor::Type type;
  const char* enum_type;  // nullptr for the string option
};

// Checks where each extension is declared, what it extends and how it is typed. The number
// identifies an option in a serialized descriptor, so it has to stay fixed along with the type.
TEST(SchemaEnums, EventValueOptionExtensions) {
  const ExtensionRow rows[] = {
      {"zelgpu.Category", 100001, pb::FieldDescriptor::TYPE_ENUM, "zelgpu.EventCategory"},
      {"zelgpu.Severity", 100002, pb::FieldDescriptor::TYPE_ENUM, "zelgpu.EventSeverity"},
      {"zelgpu.Description", 100003, pb::FieldDescriptor::TYPE_STRING, nullptr},
  };
  const pb::Descriptor* options = pb::EnumValueOptions::descriptor();
  for (const ExtensionRow& row : rows) {
    SCOPED_TRACE(row.full_name);
    const pb::FieldDescriptor* ext = Pool().FindExtensionByName(row.full_name);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->file()->name(), "events.proto");
    EXPECT_EQ(ext->containing_type(), options);
    EXPECT_EQ(ext->number(), row.number);
    EXPECT_EQ(ext->label(), pb::FieldDescriptor::LABEL_OPTIONAL);
    EXPECT_EQ(ext->type(), row.type);
    // Only the two enum options have an enum type to compare. The string row holds nullptr, which
    // must not reach a string comparison.
    if (row.enum_type != nullptr) {
      EXPECT_EQ(ext->enum_type()->full_name(), row.enum_type);
    }
    // Looks the extension up the way a parser does, by extended message and number, and must
    // arrive at the descriptor found by name.
    EXPECT_EQ(Pool().FindExtensionByNumber(options, row.number), ext);
  }
}

// Holds what differs between events. The category has no column because the test expects the same
// one for each event.
struct EventOptionRow {
  zelgpu::EventId id;
  zelgpu::EventSeverity severity;
  const char* description;
};

// Descriptions are the agent's texts as they stand, spelling included.
const EventOptionRow kEventOptionRows[] = {
    {zelgpu::EVENT_ID_NONE, zelgpu::EVENT_SEVERITY_DEBUG, "Invalid event"},
    {zelgpu::EVENT_ID_VM_PAGE_FAULT, zelgpu::EVENT_SEVERITY_INFO, "VM page fault occured"},
    {zelgpu::EVENT_ID_THERMAL_THROTTLE, zelgpu::EVENT_SEVERITY_WARN,
     "Clock frequency has decreased due to temperature rise"},
    {zelgpu::EVENT_ID_GPU_PRE_RESET, zelgpu::EVENT_SEVERITY_INFO, "GPU reset about to happen"},
    {zelgpu::EVENT_ID_GPU_POST_RESET, zelgpu::EVENT_SEVERITY_WARN, "GPU reset happened"},
    {zelgpu::EVENT_ID_MIGRATE_START, zelgpu::EVENT_SEVERITY_WARN, "GPU migrate start"},
    {zelgpu::EVENT_ID_MIGRATE_END, zelgpu::EVENT_SEVERITY_WARN, "GPU migrate end"},
    {zelgpu::EVENT_ID_PAGE_FAULT_START, zelgpu::EVENT_SEVERITY_WARN, "GPU page fault start"},
    {zelgpu::EVENT_ID_PAGE_FAULT_END, zelgpu::EVENT_SEVERITY_WARN, "GPU page fault end"},
    {zelgpu::EVENT_ID_QUEUE_EVICTION, zelgpu::EVENT_SEVERITY_WARN, "GPU queue eviction"},
    {zelgpu::EVENT_ID_QUEUE_RESTORE, zelgpu::EVENT_SEVERITY_WARN, "GPU queue restore"},
    {zelgpu::EVENT_ID_UNMAP_FROM_GPU, zelgpu::EVENT_SEVERITY_WARN, "Unmapped from GPU"},
    {zelgpu::EVENT_ID_PROCESS_START, zelgpu::EVENT_SEVERITY_WARN, "QRX process start"},
    {zelgpu::EVENT_ID_PROCESS_END, zelgpu::EVENT_SEVERITY_WARN, "QRX process end"},
};

TEST(SchemaEnums, EveryEventIdCarriesItsOptions) {
  const pb::EnumDescriptor* e = zelgpu::EventId_descriptor();
  // With 14 values and 14 rows that each name a different event, equal counts mean that no event
  // lacks a row. A new event fails here until its row is added.
  ASSERT_EQ(e->value_count(), static_cast<int>(std::size(kEventOptionRows)));
  for (const EventOptionRow& row : kEventOptionRows) {
    const pb::EnumValueDescriptor* v = e->FindValueByNumber(row.id);
    // The number is printed here because the trace below needs the name from v, which is not
    // available when the lookup fails.
    ASSERT_NE(v, nullptr) << row.id;
    SCOPED_TRACE(v->name());
    const pb::EnumValueOptions& opts = v->options();
    // The category is set explicitly, to 0, on every value.
    EXPECT_TRUE(opts.HasExtension(zelgpu::Category));
    // GetExtension returns the default for an option that is not set, and that default is also
    // EVENT_CATEGORY_NONE. Only the HasExtension check above tells an explicit 0 from a missing
    // option.
    EXPECT_EQ(opts.GetExtension(zelgpu::Category), zelgpu::EVENT_CATEGORY_NONE);
    EXPECT_TRUE(opts.HasExtension(zelgpu::Severity));
    EXPECT_EQ(opts.GetExtension(zelgpu::Severity), row.severity);
    EXPECT_TRUE(opts.HasExtension(zelgpu::Description));
    EXPECT_EQ(opts.GetExtension(zelgpu::Description), row.description);
  }
}

}  // namespace
}  // namespace schema_test
