/*
 * Measures, writes and extends the unknown fields of a record. UnknownSize and WriteUnknown walk
 * the set through EntrySize and WriteEntry, which call back into them for groups, and the two
 * sides must agree byte for byte since one predicts what the other writes. Output is produced from
 * the end backwards.
 */
#include "wire/codec_unknown.h"

#include "wire/codec.h"

namespace wire::internal {
namespace {

namespace pb = google::protobuf;

bool IsRaw(const pb::UnknownField& f) {
  return f.number() == kUnknownBytesField && f.type() == pb::UnknownField::TYPE_LENGTH_DELIMITED;
}

uint64_t Tag(const pb::UnknownField& f, WireType wt) {
  return static_cast<uint64_t>(f.number()) << 3 | wt;
}

// Raw entries count their payload alone, as it already contains tags. A varint entry for field 5
// holding 300 takes 1 tag byte plus 2 value bytes, 3 in all.
size_t EntrySize(const pb::UnknownField& f) {
  if (IsRaw(f)) return f.length_delimited().size();
  switch (f.type()) {
    case pb::UnknownField::TYPE_VARINT:
      return VarintLen(Tag(f, kWireVarint)) + VarintLen(f.varint());
    case pb::UnknownField::TYPE_FIXED32:
      return VarintLen(Tag(f, kWireFixed32)) + 4;
    case pb::UnknownField::TYPE_FIXED64:
      return VarintLen(Tag(f, kWireFixed64)) + 8;
    case pb::UnknownField::TYPE_LENGTH_DELIMITED: {
      size_t n = f.length_delimited().size();
      return VarintLen(Tag(f, kWireBytes)) + VarintLen(n) + n;
    }
    case pb::UnknownField::TYPE_GROUP:
      return VarintLen(Tag(f, kWireStartGroup)) + UnknownSize(f.group()) +
             VarintLen(Tag(f, kWireEndGroup));
  }
  return 0;
}

void WriteEntry(const pb::UnknownField& f, BackWriter* w) {
  if (IsRaw(f)) {
    w->Bytes(f.length_delimited().data(), f.length_delimited().size());
    return;
  }
  switch (f.type()) {
    case pb::UnknownField::TYPE_VARINT:
      w->Varint(f.varint());
      w->Varint(Tag(f, kWireVarint));
      break;
    case pb::UnknownField::TYPE_FIXED32:
      w->Fixed32(f.fixed32());
      w->Varint(Tag(f, kWireFixed32));
      break;
    case pb::UnknownField::TYPE_FIXED64:
      w->Fixed64(f.fixed64());
      w->Varint(Tag(f, kWireFixed64));
      break;
    case pb::UnknownField::TYPE_LENGTH_DELIMITED:
      w->Bytes(f.length_delimited().data(), f.length_delimited().size());
      w->Varint(f.length_delimited().size());
      w->Varint(Tag(f, kWireBytes));
      break;
    case pb::UnknownField::TYPE_GROUP:
      // Written backwards, the end tag comes first and the start tag last, with the group's
      // content between them.
      w->Varint(Tag(f, kWireEndGroup));
      WriteUnknown(f.group(), w);
      w->Varint(Tag(f, kWireStartGroup));
      break;
  }
}

}  // namespace

size_t UnknownSize(const pb::UnknownFieldSet& u) {
  size_t n = 0;
  for (int i = 0; i < u.field_count(); ++i) n += EntrySize(u.field(i));
  return n;
}

void WriteUnknown(const pb::UnknownFieldSet& u, BackWriter* w) {
  for (int i = u.field_count() - 1; i >= 0; --i) WriteEntry(u.field(i), w);
}

// Only the last entry may be extended; joining an earlier raw one would move the bytes ahead of
// what follows it. Adding 3 and then 4 bytes to an empty set yields one entry of 7.
void AppendUnknown(pb::UnknownFieldSet* u, const char* p, size_t n) {
  int last = u->field_count() - 1;
  if (last >= 0 && IsRaw(u->field(last))) {
    u->mutable_field(last)->mutable_length_delimited()->append(p, n);
  } else {
    u->AddLengthDelimited(kUnknownBytesField)->assign(p, n);
  }
}

}  // namespace wire::internal
