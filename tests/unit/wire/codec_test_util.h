// Helpers of the codec tests: records by full name, hex bytes, text fixtures.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "hex.h"
#include "support/same_record.h"
#include "wire/codec.h"

namespace wiretest {

namespace pb = google::protobuf;

// A new, empty record of the generated type with this full name.
inline std::unique_ptr<pb::Message> New(std::string_view full_name) {
  const pb::Descriptor* d =
      pb::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(full_name));
  if (d == nullptr) {
    ADD_FAILURE() << "no record type " << full_name;
    return nullptr;
  }
  return std::unique_ptr<pb::Message>(pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// A record of that type holding the fields written in protobuf text format.
inline std::unique_ptr<pb::Message> FromText(std::string_view full_name, std::string_view text) {
  std::unique_ptr<pb::Message> m = New(full_name);
  if (m && !pb::TextFormat::ParseFromString(std::string(text), m.get())) {
    ADD_FAILURE() << "bad fixture text for " << full_name << ": " << text;
  }
  return m;
}

// Bytes from spaced hex ("0a 10 ff").
inline std::string Bytes(std::string_view hex) {
  std::string out;
  if (!FromHex(hex, &out)) ADD_FAILURE() << "bad hex in test: " << hex;
  return out;
}

// Spaced hex of bytes, the form failures are shown in.
inline std::string Hex(std::string_view bytes) { return ToHex(bytes, ' '); }

inline std::string Encoded(const pb::Message& m) {
  std::string out;
  std::string error;
  EXPECT_TRUE(wire::Encode(m, &out, &error)) << error;
  return out;
}

inline bool Same(const pb::Message& a, const pb::Message& b) {
  return pb::util::MessageDifferencer::Equals(a, b);
}

using testsupport::SameNanEqual;

// The independent check against stock protobuf: both encoders give the same
// bytes and each side decodes the other's bytes to an equal record.
inline void ExpectSameAsStock(const pb::Message& m) {
  SCOPED_TRACE(m.GetDescriptor()->full_name());
  std::string ours = Encoded(m);
  std::string stock = m.SerializeAsString();
  EXPECT_EQ(Hex(ours), Hex(stock));
  EXPECT_EQ(wire::Size(m), m.ByteSizeLong());

  std::unique_ptr<pb::Message> parsed(m.New());
  ASSERT_TRUE(parsed->ParseFromString(ours));
  EXPECT_TRUE(SameNanEqual(*parsed, m));

  std::unique_ptr<pb::Message> decoded(m.New());
  std::string error;
  ASSERT_TRUE(wire::Decode(stock, decoded.get(), &error)) << error;
  EXPECT_TRUE(SameNanEqual(*decoded, m));
}

}  // namespace wiretest
