#include "wire/codec.h"

#include <google/protobuf/message.h>

#include "wire/codec_engine.h"
#include "wire/codec_unknown.h"

namespace wire {

using internal::PlanFor;

size_t Size(const google::protobuf::Message& m) {
  return internal::SizeOf(PlanFor(m.GetDescriptor()), m);
}

// The fill needs no size pass: it writes into a per-thread scratch buffer,
// and the result is copied out in one exact allocation. A scratch buffer that
// grew large is given back.
bool Encode(const google::protobuf::Message& m, std::string* out, std::string* error) {
  constexpr size_t kKeepScratch = 1 << 20;
  thread_local std::string scratch;
  internal::BackWriter w(&scratch);
  std::string ignored;
  bool ok = internal::FillBack(PlanFor(m.GetDescriptor()), m, &w, error ? error : &ignored);
  if (ok) {
    *out = std::string(w.Result());
  } else {
    out->clear();
  }
  if (scratch.size() > kKeepScratch) std::string().swap(scratch);
  return ok;
}

bool Decode(std::string_view in, google::protobuf::Message* m, std::string* error) {
  std::string ignored;
  return internal::DecodeRecord(PlanFor(m->GetDescriptor()), m, in, error ? error : &ignored);
}

std::string UnknownBytes(const google::protobuf::Message& m) {
  const google::protobuf::UnknownFieldSet& u = m.GetReflection()->GetUnknownFields(m);
  std::string storage(internal::UnknownSize(u), '\0');
  internal::BackWriter w(&storage);
  internal::WriteUnknown(u, &w);
  return storage;
}

void DiscardUnknown(google::protobuf::Message* m) { m->DiscardUnknownFields(); }

}  // namespace wire
