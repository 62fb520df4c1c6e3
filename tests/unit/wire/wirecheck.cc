// wirecheck: decodes hex bytes as an agent record and shows what the codec
// makes of them.
//
//   wirecheck decode <FullName> <hex>   ok [<re-encoded hex>]  |  error <text>
//   wirecheck json <FullName> <hex>     the record's JSON form   |  error <text>
//
// Hex digits may be separated by blanks. Exit status: 0 ok, 1 decode error,
// 2 bad usage (unknown type, bad hex).
#include <cstdio>
#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "hex.h"
#include "wire/codec.h"
#include "wire/json_writer.h"

namespace {

namespace pb = google::protobuf;

int Usage() {
  std::fputs("usage: wirecheck decode|json <FullName> <hex>\n", stderr);
  return 2;
}

std::unique_ptr<pb::Message> NewRecord(const std::string& full_name) {
  const pb::Descriptor* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
  if (d == nullptr) return nullptr;
  return std::unique_ptr<pb::Message>(pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// Decodes hex as a record of type and prints the re-encoded bytes, or with
// `json` its JSON form.
int Run(bool json, const std::string& type, const std::string& hex) {
  std::unique_ptr<pb::Message> m = NewRecord(type);
  if (!m) {
    std::fprintf(stderr, "wirecheck: no record type %s\n", type.c_str());
    return 2;
  }
  std::string in;
  if (!wiretest::FromHex(hex, &in)) {
    std::fputs("wirecheck: bad hex\n", stderr);
    return 2;
  }
  std::string error;
  std::string out;
  if (!wire::Decode(in, m.get(), &error) || !wire::Encode(*m, &out, &error)) {
    std::printf("error %s\n", error.c_str());
    return 1;
  }
  if (json) {
    std::printf("%s\n", wire::ToJson(*m).c_str());
  } else {
    std::printf("ok%s%s\n", out.empty() ? "" : " ", wiretest::ToHex(out).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string verb = argv[1];
  if (verb != "decode" && verb != "json") return Usage();
  return Run(verb == "json", argv[2], argv[3]);
}
