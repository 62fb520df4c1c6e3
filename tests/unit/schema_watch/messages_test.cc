// Files, message positions and field layouts of the watch, event, topology
// and debug schemas as registered in the generated descriptor pool.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "schema_lookup.h"

namespace schema_test {
namespace {

// Compares the registered schema files with two tables, one for whole files and one for messages.
// The file table gives the package, the imports and the number of definitions of each kind. The
// message table gives each message's position and its fields as one line of text, which the
// helpers below build from the descriptor in the same form. The message test ends by checking its
// rows against the file table's counts, so the two tables have to be changed together.
struct FileRow {
  const char* name;
  const char* package;
  std::set<std::string> imports;
  int messages, enums, extensions, services;
};

// The four numbers are messages, enums, extensions and services, in that order. They count
// top-level definitions only.
const FileRow kFileRows[] = {
    {"gpu_watch.proto", "zelgpu", {"types.proto"}, 15, 1, 0, 1},
    {"events.proto",
     "zelgpu",
     {"types.proto", "google/protobuf/timestamp.proto", "google/protobuf/descriptor.proto"},
     9, 3, 3, 2},
    {"topo.proto", "zelgpu", {"types.proto"}, 6, 2, 0, 1},
    {"debug.proto", "zelgpu", {"types.proto"}, 5, 1, 0, 1},
};

// Checks the name a file is registered under, which is also the name other schema files import it
// by. Moving a file into a directory would change that name and fail the lookup.
TEST(SchemaFiles, RegisteredUnderTheirNames) {
  for (const FileRow& row : kFileRows) {
    SCOPED_TRACE(row.name);
    const pb::FileDescriptor* file = Pool().FindFileByName(row.name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), row.package);
    EXPECT_EQ(file->syntax(), pb::FileDescriptor::SYNTAX_PROTO3);
    // Gathered into a set, so the order of the import lines does not matter, while an added or
    // dropped import still fails.
    std::set<std::string> imports;
    for (int i = 0; i < file->dependency_count(); ++i) imports.insert(file->dependency(i)->name());
    EXPECT_EQ(imports, row.imports);
    EXPECT_EQ(file->message_type_count(), row.messages);
    EXPECT_EQ(file->enum_type_count(), row.enums);
    EXPECT_EQ(file->extension_count(), row.extensions);
    EXPECT_EQ(file->service_count(), row.services);
  }
}

// Each file's messages in declaration order, which fixes their index paths.
// Fields: "number name [repeated] type [@oneof]" in declaration order.
struct MessageRow {
  const char* file;
  const char* name;
  // Must match the output of FieldsText() character for character, including the "; " between
  // fields.
  const char* fields;
};

// The order of rows within a file is part of the expectation: the third gpu_watch.proto row must
// be message 2 of that file. A new message needs its row at the place where it is declared.
const MessageRow kMessageRows[] = {
    {"gpu_watch.proto", "GPUWatchAttrIndexedVal",
     "1 Index uint32; 2 SubType string; 3 LongVal uint64 @indexed_attr_val; "
     "4 FloatVal float @indexed_attr_val"},
    {"gpu_watch.proto", "GPUWatchAttrVal",
     "1 LongVal uint64 @watch_attr_val; 2 FloatVal float @watch_attr_val; "
     "3 StringVal string @watch_attr_val; 4 Units string; "
     "5 IndexedVal repeated zelgpu.GPUWatchAttrIndexedVal"},
    {"gpu_watch.proto", "GPUWatchAttr", "1 Id zelgpu.GPUWatchAttrId; 2 Value zelgpu.GPUWatchAttrVal"},
    {"gpu_watch.proto", "GPUWatchAttrs", "1 GPU bytes; 2 Attr repeated zelgpu.GPUWatchAttr"},
    {"gpu_watch.proto", "GPUWatchSpec",
     "1 Id bytes; 2 GPU repeated bytes; 3 Attribute repeated zelgpu.GPUWatchAttrId; "
     "4 FastPeriodSecs uint32; 5 SlowPeriodSecs uint32"},
    {"gpu_watch.proto", "GPUWatchStatus", "1 NumSubscribers uint32"},
    {"gpu_watch.proto", "GPUWatchStats", "1 GPUWatchAttr repeated zelgpu.GPUWatchAttrs"},
    {"gpu_watch.proto", "GPUWatch",
     "1 Spec zelgpu.GPUWatchSpec; 2 Status zelgpu.GPUWatchStatus; 3 Stats zelgpu.GPUWatchStats"},
    {"gpu_watch.proto", "GPUWatchRequest", "1 Spec repeated zelgpu.GPUWatchSpec"},
    {"gpu_watch.proto", "GPUWatchResponse", "1 ApiStatus types.ApiStatus"},
    {"gpu_watch.proto", "GPUWatchGetRequest", "1 Id repeated bytes"},
    {"gpu_watch.proto", "GPUWatchGetResponse",
     "1 ApiStatus types.ApiStatus; 2 Response repeated zelgpu.GPUWatch"},
    {"gpu_watch.proto", "GPUWatchSubscribeRequest", "1 Id repeated bytes"},
    {"gpu_watch.proto", "GPUWatchDeleteRequest", "1 Id repeated bytes"},
    {"gpu_watch.proto", "GPUWatchDeleteResponse", "1 ApiStatus types.ApiStatus"},

    {"events.proto", "EventList", "1 Id repeated zelgpu.EventId"},
    {"events.proto", "EventMatchAttrs",
     "1 Severity zelgpu.EventSeverity; 2 Category zelgpu.EventCategory"},
    {"events.proto", "EventFilter",
     "1 Events zelgpu.EventList @filter; 2 MatchAttrs zelgpu.EventMatchAttrs @filter; "
     "3 Gpu repeated bytes"},
    {"events.proto", "EventRequest", "1 Filter zelgpu.EventFilter"},
    {"events.proto", "EventSubscribeRequest", "1 Filter zelgpu.EventFilter"},
    {"events.proto", "Event",
     "1 Id zelgpu.EventId; 2 Category zelgpu.EventCategory; 3 Severity zelgpu.EventSeverity; "
     "4 Time google.protobuf.Timestamp; 5 GPU bytes; 6 Description string"},
    {"events.proto", "EventResponse",
     "1 ApiStatus types.ApiStatus; 2 ErrorCode types.ErrorCode; 3 Event repeated zelgpu.Event"},
    {"events.proto", "EventGenRequest", "1 Id repeated zelgpu.EventId; 2 GPU repeated bytes"},
    {"events.proto", "EventGenResponse", "1 ApiStatus types.ApiStatus"},

    {"topo.proto", "DeviceConnection", "1 Type zelgpu.IOLinkType"},
    {"topo.proto", "Device", "1 Id bytes; 2 Type zelgpu.DeviceType; 3 Name string"},
    {"topo.proto", "PeerDevice",
     "1 PeerDevice zelgpu.Device; 2 Connection zelgpu.DeviceConnection; 3 NumHops uint32; "
     "4 Weight uint32"},
    {"topo.proto", "DeviceTopology", "1 Device zelgpu.Device; 2 PeerDevice repeated zelgpu.PeerDevice"},
    {"topo.proto", "DeviceTopologyGetRequest", ""},
    {"topo.proto", "DeviceTopologyGetResponse",
     "1 ApiStatus types.ApiStatus; 2 ErrorCode types.ErrorCode; "
     "3 DeviceTopology repeated zelgpu.DeviceTopology"},

    {"debug.proto", "TraceSpec", "1 TraceLevel zelgpu.TraceLevel; 2 ApiTraceEn bool"},
    {"debug.proto", "TraceRequest", "1 Spec zelgpu.TraceSpec"},
    {"debug.proto", "TraceResponse", "1 ApiStatus types.ApiStatus"},
    {"debug.proto", "TraceGetResponse",
     "1 TraceLevel zelgpu.TraceLevel; 2 TraceFile string; 3 ApiTraceEn bool"},
    {"debug.proto", "VersionGetResponse", "1 Version string"},
};

// Gives enum and message types with their package, so that types.ApiStatus and a type of the same
// name in zelgpu stay distinct. Scalars have no full name and use the schema keyword, such as
// uint32.
std::string TypeText(const pb::FieldDescriptor* f) {
  switch (f->type()) {
    case pb::FieldDescriptor::TYPE_ENUM:
      return f->enum_type()->full_name();
    case pb::FieldDescriptor::TYPE_MESSAGE:
      return f->message_type()->full_name();
    default:
      return f->type_name();
  }
}

// Writes the fields in declaration order, not by number, so moving a field changes the text even
// if its number stays. Field 3 of GPUWatchAttrIndexedVal becomes "3 LongVal uint64
// @indexed_attr_val". A message without fields gives an empty string, as the row for
// DeviceTopologyGetRequest expects.
std::string FieldsText(const pb::Descriptor* m) {
  std::string out;
  for (int i = 0; i < m->field_count(); ++i) {
    const pb::FieldDescriptor* f = m->field(i);
    if (i > 0) out += "; ";
    out += std::to_string(f->number()) + " " + f->name() + " ";
    if (f->is_repeated()) out += "repeated ";
    out += TypeText(f);
    // A proto3 optional field also has a containing oneof, a synthetic one, so marking a field
    // optional changes the text as well.
    if (f->containing_oneof() != nullptr) out += " @" + f->containing_oneof()->name();
  }
  return out;
}

TEST(SchemaMessages, PositionsNamesAndFields) {
  std::map<std::string, int> next_index;
  for (const MessageRow& row : kMessageRows) {
    const std::string full = std::string("zelgpu.") + row.name;
    SCOPED_TRACE(full);
    // A file seen for the first time starts at 0, because the map creates its entry with that
    // value. Counting by file keeps the positions right even if rows of different files were
    // mixed.
    const int index = next_index[row.file]++;
    const pb::FileDescriptor* file = Pool().FindFileByName(row.file);
    ASSERT_NE(file, nullptr);
    // Stops before an index out of range when the table has more rows for a file than the file has
    // messages.
    ASSERT_LT(index, file->message_type_count());
    const pb::Descriptor* m = file->message_type(index);
    EXPECT_EQ(m->full_name(), full) << "at position " << index;
    EXPECT_EQ(Pool().FindMessageTypeByName(full), m);
    EXPECT_EQ(FieldsText(m), row.fields);
  }
  // The loop above cannot notice a message added at the end of a file, since no row asks for it.
  // Together with the message count in the file test, this check does: for gpu_watch.proto both
  // must be 15.
  for (const FileRow& row : kFileRows) EXPECT_EQ(next_index[row.name], row.messages) << row.name;
}

// The derived JSON name drops underscores and capitalizes the letter after each one, so num_hops
// would become numHops and fail. Names such as NumHops pass through unchanged, which keeps JSON
// keys equal to the schema's names.
TEST(SchemaMessages, JsonNamesAreTheFieldNames) {
  for (const pb::Descriptor* m : AllMessages()) {
    for (int i = 0; i < m->field_count(); ++i) {
      EXPECT_EQ(m->field(i)->json_name(), m->field(i)->name()) << FieldKey(m->field(i));
    }
  }
}

}  // namespace
}  // namespace schema_test
