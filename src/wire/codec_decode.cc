// The decoder: one tag loop per record, merging into what the record holds.
// Every read is checked against the end of the record being decoded; lengths
// are checked for overflow before any pointer arithmetic.
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include <google/protobuf/timestamp.pb.h>

#include "wire/codec_engine.h"
#include "wire/codec_kinds.h"
#include "wire/codec_time.h"
#include "wire/codec_unknown.h"

namespace wire::internal {
namespace {

constexpr char kEof[] = "unexpected EOF";
constexpr char kOverflow[] = "proto: integer overflow";
constexpr char kNegativeLength[] = "proto: negative length found during unmarshaling";
constexpr char kEndOfGroup[] = "proto: unexpected end of group";
constexpr char kTooDeep[] = "proto: records nested too deeply";

// A length above this would turn negative as a signed 64-bit integer, hence the text of
// kNegativeLength.
constexpr uint64_t kMaxLength = std::numeric_limits<int64_t>::max();

// Records of a schema that reaches itself could nest without bound; no schema
// of the agent API does, so this only guards the stack.
constexpr int kMaxDepth = 100;

std::string Num(uint64_t v) { return std::to_string(v); }

// Walks the bytes with a position that the methods take as `p` and move forward. Record reads a
// tag and hands the value to Field or Unknown; Field calls Record again for a sub-record, with the
// body's end as the new limit. A false return means that error_ has been set, and callers pass it
// straight up.
class Decoder {
 public:
  explicit Decoder(std::string* error) : error_(error) {}

  bool Record(const Plan& plan, pb::Message* m, const uint8_t* begin, const uint8_t* end,
              int depth) {
    // The outermost record has depth 0, so 100 levels may nest below it. The body of a point in
    // time counts as a level too.
    if (depth > kMaxDepth) return Fail(kTooDeep);
    const pb::Reflection* r = ReflectionOf(plan, *m);
    const uint8_t* p = begin;
    while (p < end) {
      // Kept because an unknown field is stored with its tag, so Unknown has to go back to this
      // byte.
      const uint8_t* start = p;
      uint64_t tag;
      if (!Varint(&p, end, &tag)) return false;
      const int wt = static_cast<int>(tag & 7);
      // The tag byte 0x0A, for instance, gives wire type 2 and number 1. The cast keeps the low 32
      // bits, so a number from 2^31 up to 2^32 - 1 turns negative and falls to the check for
      // numbers below 1.
      const int32_t number = static_cast<int32_t>(static_cast<uint32_t>(tag >> 3));
      // Tested before the number, so a zero tag number with this wire type reports the group
      // error. The end tag of a skipped group does not arrive here, since Skip consumes it with
      // the group.
      if (wt == kWireEndGroup) {
        return Fail("proto: " + plan.desc->name() + ": wiretype end group for non-group");
      }
      if (number <= 0) {
        return Fail("proto: " + plan.desc->name() + ": illegal tag " + std::to_string(number) +
                    " (wire type " + Num(wt) + ")");
      }
      const FieldPlan* f = plan.Find(number);
      if (f == nullptr) {
        if (!Unknown(r, m, begin, start, end, &p)) return false;
        continue;
      }
      // `accepts` holds one bit per wire type, and the shift binds tighter than the &: a mask of
      // 0b101 admits wire types 0 and 2.
      if (!(f->accepts >> wt & 1)) {
        return Fail("proto: wrong wireType = " + Num(wt) + " for field " + f->error_name);
      }
      if (!Field(*f, wt, r, m, begin, &p, end, depth)) return false;
    }
    return true;
  }

 private:
  bool Fail(std::string text) {
    *error_ = std::move(text);
    return false;
  }

  bool Varint(const uint8_t** p, const uint8_t* limit, uint64_t* v) {
    switch (ReadVarint(p, limit, v)) {
      case VarintStatus::kOk: return true;
      case VarintStatus::kEof: return Fail(kEof);
      case VarintStatus::kOverflow: return Fail(kOverflow);
    }
    return false;
  }

  // Reads a length and checks that the value it announces lies in [*p, end).
  // Positions count from the start of the record, as the error rules do.
  bool Length(const uint8_t* begin, const uint8_t** p, const uint8_t* end, uint64_t* n) {
    if (!Varint(p, end, n)) return false;
    // Written as a subtraction so that the sum of position and length is never formed. At offset 3
    // a length of 2^63 - 2 fails here, as its end would pass kMaxLength. This test comes before
    // the comparison with the bytes left, so such a length is reported as negative and not as EOF.
    if (*n > kMaxLength || *n > kMaxLength - static_cast<uint64_t>(*p - begin)) {
      return Fail(kNegativeLength);
    }
    if (*n > static_cast<uint64_t>(end - *p)) return Fail(kEof);
    return true;
  }

  // Skips the field whose tag starts at `start`, groups included, without
  // recursion. Sets *after to the offset from `begin` of the byte after it;
  // that offset may lie beyond `end`, which the caller checks.
  bool Skip(const uint8_t* begin, const uint8_t* start, const uint8_t* end, uint64_t* after) {
    // Positions are kept as offsets because a skipped length may lead far beyond the buffer, where
    // merely forming a pointer would be undefined.
    const uint64_t len = static_cast<uint64_t>(end - begin);
    uint64_t pos = static_cast<uint64_t>(start - begin);
    uint64_t depth = 0;
    for (;;) {
      // In bounds each time round: the first tag starts before `end`, and the loop repeats only
      // while pos < len.
      const uint8_t* p = begin + pos;
      uint64_t tag;
      uint64_t v;
      if (!Varint(&p, end, &tag)) return false;
      pos = static_cast<uint64_t>(p - begin);
      switch (tag & 7) {
        case kWireVarint:
          if (!Varint(&p, end, &v)) return false;
          pos = static_cast<uint64_t>(p - begin);
          break;
        case kWireFixed64: pos += 8; break;
        case kWireBytes:
          if (!Varint(&p, end, &v)) return false;
          // Both summands of the next addition stay below 2^63, so it cannot wrap; a sum that is
          // too large is caught after the switch.
          if (v > kMaxLength) return Fail(kNegativeLength);
          pos = static_cast<uint64_t>(p - begin) + v;
          break;
        case kWireStartGroup: ++depth; break;
        case kWireEndGroup:
          // Without this test the unsigned depth would wrap round on the decrement.
          if (depth == 0) return Fail(kEndOfGroup);
          --depth;
          break;
        case kWireFixed32: pos += 4; break;
        default: return Fail("proto: illegal wireType " + Num(tag & 7));
      }
      if (pos > kMaxLength) return Fail(kNegativeLength);
      // A plain field ends after one round, a group once its end tag brings the depth back to 0.
      // The bytes 0B 10 05 0C open a group, hold one varint field and close it: pos goes 1, 3, 4,
      // and *after becomes 4.
      if (depth == 0) {
        *after = pos;
        return true;
      }
      // A group is still open here, so running out of bytes means that its end tag is missing.
      if (pos >= len) return Fail(kEof);
    }
  }

  bool Unknown(const pb::Reflection* r, pb::Message* m, const uint8_t* begin,
               const uint8_t* start, const uint8_t* end, const uint8_t** p) {
    uint64_t after;
    if (!Skip(begin, start, end, &after)) return false;
    // Skip adds fixed widths and lengths without comparing them to the end, so this check must
    // come before the pointer is formed and the bytes are copied.
    if (after > static_cast<uint64_t>(end - begin)) return Fail(kEof);
    *p = begin + after;
    AppendUnknown(r->MutableUnknownFields(m), reinterpret_cast<const char*>(start),
                  static_cast<size_t>(*p - start));
    return true;
  }

  bool Field(const FieldPlan& f, int wt, const pb::Reflection* r, pb::Message* m,
             const uint8_t* begin, const uint8_t** p, const uint8_t* end, int depth) {
    // Scalars branch off first because only their packed form starts with a length; the kinds
    // below always do.
    if (f.kind != Kind::kBytes && f.kind != Kind::kMessage && f.kind != Kind::kTime) {
      return VisitScalar(f.kind, [&](auto traits) {
        return Scalar<decltype(traits)>(f, wt, r, m, begin, p, end);
      });
    }
    uint64_t n;
    if (!Length(begin, p, end, &n)) return false;
    // The position moves past the value before the value is read. The body then lies in [body,
    // *p), and Record goes on behind it.
    const uint8_t* body = *p;
    *p += n;
    switch (f.kind) {
      case Kind::kBytes: {
        const char* s = reinterpret_cast<const char*>(body);
        if (f.repeated) {
          MutableStrings(r, m, f.fd)->Add()->assign(s, n);
        } else {
          r->SetString(m, f.fd, std::string(s, n));
        }
        return true;
      }
      case Kind::kTime: return Time(f, r, m, body, *p, depth);
      default: break;
    }
    pb::Message* sub;
    if (f.repeated) {
      sub = r->AddMessage(m, f.fd);
    } else if (f.in_oneof && r->HasField(*m, f.fd)) {
      sub = r->MutableMessage(m, f.fd);  // a choice member is replaced, not merged
      sub->Clear();
    } else {
      // Creates the sub-record if it is absent, so a body of zero bytes still leaves it present,
      // though empty.
      sub = r->MutableMessage(m, f.fd);
    }
    return Record(*f.sub, sub, body, *p, depth + 1);
  }

  template <typename Tr>
  bool Element(const uint8_t** p, const uint8_t* limit, uint64_t* w) {
    if constexpr (Tr::kWire == kWireVarint) {
      return Varint(p, limit, w);
    } else {
      constexpr size_t kLen = Tr::kWire == kWireFixed32 ? 4 : 8;
      if (static_cast<size_t>(limit - *p) < kLen) return Fail(kEof);
      *w = kLen == 4 ? LoadFixed32(*p) : LoadFixed64(*p);
      *p += kLen;
      return true;
    }
  }

  template <typename Tr>
  void Append(const FieldPlan& f, const pb::Reflection* r, pb::Message* m,
              pb::RepeatedField<typename Tr::T>* list, typename Tr::T v) {
    if constexpr (std::is_same_v<Tr, KindTraits<Kind::kEnum>>) {
      // `list` is null for these fields, so this branch must return before the Add below.
      // Reflection puts a number that a closed enumeration does not name among the unknown fields
      // instead of in the list.
      if (f.closed_enum) {
        r->AddEnumValue(m, f.fd, v);
        return;
      }
    }
    list->Add(v);
  }

  template <typename Tr>
  bool Scalar(const FieldPlan& f, int wt, const pb::Reflection* r, pb::Message* m,
              const uint8_t* begin, const uint8_t** p, const uint8_t* end) {
    using T = typename Tr::T;
    // f.packed plays no part in decoding: packed runs and single elements of one field may
    // alternate, and both append to the same list.
    if (wt == kWireBytes) return Run<Tr>(f, r, m, begin, p, end);
    uint64_t w;
    if (!Element<Tr>(p, end, &w)) return false;
    if (f.repeated) {
      Append<Tr>(f, r, m, f.closed_enum ? nullptr : MutableScalars<T>(r, m, f.fd), Tr::FromWire(w));
    } else {
      Tr::Set(r, m, f.fd, Tr::FromWire(w));
    }
    return true;
  }

  // A packed run: counted first so that an empty list grows once.
  template <typename Tr>
  bool Run(const FieldPlan& f, const pb::Reflection* r, pb::Message* m, const uint8_t* begin,
           const uint8_t** p, const uint8_t* end) {
    using T = typename Tr::T;
    uint64_t n;
    if (!Length(begin, p, end, &n)) return false;
    const uint8_t* q = *p;
    const uint8_t* run_end = q + n;
    *p = run_end;
    if (n == 0) return true;
    pb::RepeatedField<T>* list = f.closed_enum ? nullptr : MutableScalars<T>(r, m, f.fd);
    if (list != nullptr && list->empty()) {
      size_t count = 0;
      if constexpr (Tr::kWire == kWireVarint) {
        // The last byte of a varint has its high bit clear, so counting such bytes counts the
        // values: 01 AC 02 holds two, 1 and 300.
        for (const uint8_t* b = q; b < run_end; ++b) count += *b < 0x80;
      } else {
        // Rounds down. A run of 10 bytes of 4-byte values counts 2; both are appended, then the 2
        // bytes left over fail in Element with EOF.
        count = n / (Tr::kWire == kWireFixed32 ? 4 : 8);
      }
      if (count != 0) list->Reserve(static_cast<int>(count));
    }
    // The limit is the end of the run and not of the record, so a cut-off last value cannot borrow
    // bytes from the next field.
    while (q < run_end) {
      uint64_t w;
      if (!Element<Tr>(&q, run_end, &w)) return false;
      Append<Tr>(f, r, m, list, Tr::FromWire(w));
    }
    return true;
  }

  // A point in time: decoded and checked apart, then replaces the time held.
  bool Time(const FieldPlan& f, const pb::Reflection* r, pb::Message* m, const uint8_t* body,
            const uint8_t* end, int depth) {
    static const Plan& plan = PlanFor(pb::Timestamp::descriptor());
    // Decoding into a local leaves the time held untouched when the body is malformed or out of
    // range. Fields missing from the body stay 0, and unknown fields inside it are dropped, since
    // only seconds and nanos are copied.
    pb::Timestamp ts;
    if (!Record(plan, &ts, body, end, depth + 1)) return false;
    if (!CheckTime(ts.seconds(), ts.nanos(), error_)) return false;
    pb::Message* t = r->MutableMessage(m, f.fd);
    t->Clear();
    // Written through the plan and reflection of the field's own type, as the held record need not
    // be the compiled Timestamp class.
    const pb::Reflection* tr = ReflectionOf(*f.sub, *t);
    tr->SetInt64(t, f.sub->Find(1)->fd, ts.seconds());
    tr->SetInt32(t, f.sub->Find(2)->fd, ts.nanos());
    return true;
  }

  // Borrowed from the caller. Must not be null, because Fail writes through it unconditionally.
  std::string* error_;
};

}  // namespace

// Empty input succeeds and leaves *m as it was. After a failure, the fields decoded before it stay
// in *m.
bool DecodeRecord(const Plan& plan, pb::Message* m, std::string_view in, std::string* error) {
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(in.data());
  return Decoder(error).Record(plan, m, begin, begin + in.size(), 0);
}

}  // namespace wire::internal
