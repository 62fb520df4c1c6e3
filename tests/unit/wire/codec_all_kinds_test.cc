// Every scalar kind against stock protobuf, on a schema of its own: records
// filled with the values where encodings differ (signs, widths, limits,
// non-finite floats, long texts) give the same bytes both ways, and inputs in
// the forms a peer may send but we never write decode as stock decodes them.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "all_kinds.pb.h"
#include "codec_test_util.h"
#include "option_extensions.pb.h"

namespace wiretest {
namespace {

using Limits32 = std::numeric_limits<int32_t>;
using Limits64 = std::numeric_limits<int64_t>;

// The values of each C++ type; sint32 and int32 share theirs, so each wire
// form meets every sign and width.
struct Values {
  std::vector<int32_t> i32 = {0, 1, -1, 63, 64, -64, -65, 127, 128, Limits32::min(),
                              Limits32::max(), -300};
  std::vector<int64_t> i64 = {0, 1, -1, Limits64::min(), Limits64::max(), int64_t{1} << 35,
                              -(int64_t{1} << 35), Limits32::min(), int64_t{Limits32::max()} + 1};
  std::vector<uint32_t> u32 = {0, 1, 127, 128, 16384, 0x80000000u, 0xffffffffu};
  std::vector<uint64_t> u64 = {0, 1, 300, uint64_t{1} << 63, ~uint64_t{0}, 0xffffffffull + 1};
  std::vector<float> f32 = {0.0f,
                            1.5f,
                            -2.25f,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
  std::vector<double> f64 = {0.0,
                             1e-300,
                             -0.1,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
  std::vector<bool> flags = {false, true};
  // Unnamed values too: the schema's enumeration is open.
  std::vector<int32_t> shades = {0, 1, 2, -1, 99, Limits32::min()};
  std::vector<std::string> texts = {"", "a", "\xc3\xa9\xe2\x82\xac", std::string(200, 'x')};
  std::vector<std::string> bytes = {"", std::string(1, '\0'), "\xff\xfe", std::string(300, '\x80')};
};

template <typename T>
T Pick(const std::vector<T>& values, size_t i) {
  return values[i % values.size()];
}

// One value of field `fd`, the i-th of its type.
void Put(pb::Message* m, const pb::FieldDescriptor* fd, const Values& v, size_t i) {
  const pb::Reflection* r = m->GetReflection();
  const bool list = fd->is_repeated();
  switch (fd->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32:
      list ? r->AddInt32(m, fd, Pick(v.i32, i)) : r->SetInt32(m, fd, Pick(v.i32, i));
      break;
    case pb::FieldDescriptor::CPPTYPE_INT64:
      list ? r->AddInt64(m, fd, Pick(v.i64, i)) : r->SetInt64(m, fd, Pick(v.i64, i));
      break;
    case pb::FieldDescriptor::CPPTYPE_UINT32:
      list ? r->AddUInt32(m, fd, Pick(v.u32, i)) : r->SetUInt32(m, fd, Pick(v.u32, i));
      break;
    case pb::FieldDescriptor::CPPTYPE_UINT64:
      list ? r->AddUInt64(m, fd, Pick(v.u64, i)) : r->SetUInt64(m, fd, Pick(v.u64, i));
      break;
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
      list ? r->AddFloat(m, fd, Pick(v.f32, i)) : r->SetFloat(m, fd, Pick(v.f32, i));
      break;
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
      list ? r->AddDouble(m, fd, Pick(v.f64, i)) : r->SetDouble(m, fd, Pick(v.f64, i));
      break;
    case pb::FieldDescriptor::CPPTYPE_BOOL:
      list ? r->AddBool(m, fd, Pick(v.flags, i)) : r->SetBool(m, fd, Pick(v.flags, i));
      break;
    case pb::FieldDescriptor::CPPTYPE_ENUM:
      list ? r->AddEnumValue(m, fd, Pick(v.shades, i)) : r->SetEnumValue(m, fd, Pick(v.shades, i));
      break;
    case pb::FieldDescriptor::CPPTYPE_STRING: {
      const std::string s = fd->type() == pb::FieldDescriptor::TYPE_BYTES ? Pick(v.bytes, i)
                                                                            : Pick(v.texts, i);
      list ? r->AddString(m, fd, s) : r->SetString(m, fd, s);
      break;
    }
    case pb::FieldDescriptor::CPPTYPE_MESSAGE:
      break;
  }
}

size_t CountOf(const pb::FieldDescriptor* fd, const Values& v) {
  switch (fd->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32: return v.i32.size();
    case pb::FieldDescriptor::CPPTYPE_INT64: return v.i64.size();
    case pb::FieldDescriptor::CPPTYPE_UINT32: return v.u32.size();
    case pb::FieldDescriptor::CPPTYPE_UINT64: return v.u64.size();
    case pb::FieldDescriptor::CPPTYPE_FLOAT: return v.f32.size();
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: return v.f64.size();
    case pb::FieldDescriptor::CPPTYPE_BOOL: return v.flags.size();
    case pb::FieldDescriptor::CPPTYPE_ENUM: return v.shades.size();
    case pb::FieldDescriptor::CPPTYPE_STRING: return v.texts.size();
    case pb::FieldDescriptor::CPPTYPE_MESSAGE: return 0;
  }
  return 0;
}

// Row `row` of the table: singular fields take values that shift with the
// row and the field, lists hold every value of their type starting at the
// row's, the choice holds member row % 16, and sub-records repeat the fill
// one level down.
void Fill(wiretest::AllKinds* m, size_t row, int depth = 1) {
  static const Values values;
  const pb::Descriptor* d = m->GetDescriptor();
  const pb::OneofDescriptor* choice = d->FindOneofByName("Choice");
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* fd = d->field(i);
    if (fd->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (fd->containing_oneof() == choice) {
      if (choice->field(static_cast<int>(row % choice->field_count())) == fd) {
        Put(m, fd, values, row / choice->field_count());
      }
      continue;
    }
    if (!fd->is_repeated()) {
      Put(m, fd, values, row + static_cast<size_t>(fd->number()));
      continue;
    }
    for (size_t k = 0; k < CountOf(fd, values); ++k) Put(m, fd, values, row + k);
  }
  if (depth > 0) {
    Fill(m->mutable_inner(), row + 1, depth - 1);
    for (size_t k = 0; k < row % 3; ++k) Fill(m->add_items(), row + k, depth - 1);
  }
}

// -0.0 is the one value where we differ from stock on purpose (a zero is not
// written): keep it out of singular fields here.
bool WritesNegativeZero(const wiretest::AllKinds& m) {
  return (m.float_() == 0 && std::signbit(m.float_())) ||
         (m.double_() == 0 && std::signbit(m.double_()));
}

TEST(WireAllKinds, StockAgreesBothWays) {
  for (size_t row = 0; row < 48; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    wiretest::AllKinds m;
    Fill(&m, row);
    ASSERT_FALSE(WritesNegativeZero(m));
    ExpectSameAsStock(m);
  }
}

// Set extensions are written in field-number order among the fields, as stock
// writes them, also from several threads at once.
TEST(WireAllKinds, ExtensionsAsStockWritesThem) {
  pb::MessageOptions options;
  options.set_deprecated(true);
  options.SetExtension(wiretest::Label, "x");
  options.MutableExtension(wiretest::Remark)->set_text("y");
  options.MutableExtension(wiretest::Remark)->set_level(-2);
  const std::string stock = options.SerializeAsString();
  std::vector<std::string> ours(4);
  std::vector<std::thread> threads;
  for (std::string& out : ours) threads.emplace_back([&] { out = Encoded(options); });
  for (std::thread& t : threads) t.join();
  for (const std::string& out : ours) EXPECT_EQ(Hex(out), Hex(stock));
  EXPECT_EQ(wire::Size(options), options.ByteSizeLong());
}

// Each kind alone at every one of its values, so a failure names the kind.
TEST(WireAllKinds, EachKindAlone) {
  const pb::Descriptor* d = wiretest::AllKinds::descriptor();
  static const Values values;
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* fd = d->field(i);
    for (size_t k = 0; k < CountOf(fd, values); ++k) {
      SCOPED_TRACE(fd->name() + " value " + std::to_string(k));
      wiretest::AllKinds m;
      Put(&m, fd, values, k);
      ExpectSameAsStock(m);
    }
  }
}

TEST(WireAllKinds, NegativeInt32TakesTenBytes) {
  wiretest::AllKinds m;
  m.set_int32(-1);
  EXPECT_EQ(Hex(Encoded(m)), "08 ff ff ff ff ff ff ff ff ff 01");
  m.Clear();
  m.add_packedint32(-2);
  EXPECT_EQ(Hex(Encoded(m)), "8a 02 0a fe ff ff ff ff ff ff ff ff 01");
  m.Clear();
  m.set_choiceint32(Limits32::min());
  EXPECT_EQ(Hex(Encoded(m)), "f8 02 80 80 80 80 f8 ff ff ff ff 01");
}

// Inputs that a peer may send in forms we never write: both decoders read
// them, to equal records.
TEST(WireAllKinds, OtherFormsDecodeAsStockDoes) {
  const char* const inputs[] = {
      "08 ff ff ff ff 0f",                 // int32 -1 in five bytes
      "08 80 80 80 80 80 80 80 80 80 01",  // int32: only the low 32 bits count
      "28 ff ff ff ff 0f",                 // sint32 in five bytes
      "28 ff ff ff ff ff ff ff ff ff 01",  // sint32 in ten bytes
      "18 ff ff ff ff ff 01",              // uint32 beyond 32 bits
      "68 02",                             // bool: any non-zero varint
      "68 80 80 80 80 80 80 80 80 80 01",  // bool from a high bit
      "70 ff ff ff ff 0f",                 // enum -1 in five bytes
      "70 e3 00",                          // an overlong varint
      "88 01 05 88 01 06",                 // an unpacked list
      "8a 01 02 05 06",                    // the same list packed
      "8a 01 01 05 88 01 06 8a 01 00",     // both forms mixed, an empty run
      "88 02 05 8a 02 02 06 07",           // a packed list sent unpacked too
      "bd 02 01 00 00 00 3d 02 00 00 00",  // fixed32: list and singular
      "f8 02 01 80 03 02",                 // choice: the last member wins
      "ea 03 01 61 f8 02 00",              // choice: a zero member stays set
      "08 01 08 02",                       // the last scalar wins
      "fa 03 02 08 01 fa 03 02 10 02",     // sub-records merge
  };
  for (const char* hex : inputs) {
    SCOPED_TRACE(hex);
    std::string in = Bytes(hex);
    wiretest::AllKinds stock;
    ASSERT_TRUE(stock.ParseFromString(in));
    wiretest::AllKinds ours;
    std::string error;
    ASSERT_TRUE(wire::Decode(in, &ours, &error)) << error;
    EXPECT_TRUE(Same(ours, stock)) << ours.ShortDebugString() << " / " << stock.ShortDebugString();
    EXPECT_EQ(Hex(Encoded(ours)), Hex(stock.SerializeAsString()));
  }
}

}  // namespace
}  // namespace wiretest
