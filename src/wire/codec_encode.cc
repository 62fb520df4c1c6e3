// Size and the back-to-front fill. Both walk the fields the same way; the fill
// goes from the highest field number to the lowest (and from the last list
// element to the first), so every length prefix follows a body already
// written and no sub-record size is ever stored.
#include <string>
#include <vector>

#include "wire/codec_engine.h"
#include "wire/codec_kinds.h"
#include "wire/codec_time.h"
#include "wire/codec_unknown.h"

namespace wire::internal {
namespace {

// Set fields with presence (choice members, explicit presence) are written
// whatever their value; others only when not zero.
bool Present(const FieldPlan& f, const pb::Reflection* r, const pb::Message& m) {
  return r->HasField(m, f.fd);
}
// Separates two rules for leaving a scalar or text out: a tracked field asks Present and may be
// written as zero, any other is judged by its value alone.
bool Tracked(const FieldPlan& f) { return f.in_oneof || f.has_presence; }

// Length-delimited field around a body of n bytes.
size_t Delimited(const FieldPlan& f, size_t n) { return f.tag_len + VarintLen(n) + n; }

struct Time {
  int64_t seconds;
  int32_t nanos;
};

// Looks the members up by number, 1 for seconds and 2 for nanos, so the plan of the field's type
// must hold both.
Time ReadTime(const FieldPlan& f, const pb::Message& ts) {
  const pb::Reflection* r = ReflectionOf(*f.sub, ts);
  return {r->GetInt64(ts, f.sub->Find(1)->fd), r->GetInt32(ts, f.sub->Find(2)->fd)};
}

// Takes the same branches as ScalarFill. A change to what one of them leaves out must be made in
// the other too, or Size no longer matches what Encode writes.
template <typename Tr>
size_t ScalarSize(const FieldPlan& f, const pb::Reflection* r, const pb::Message& m) {
  using T = typename Tr::T;
  if (f.repeated) {
    const pb::RepeatedField<T>& list = Scalars<T>(r, m, f.fd);
    // Without this an empty packed list would still cost a tag and a zero length.
    if (list.empty()) return 0;
    size_t body = 0;
    if constexpr (Tr::kWire == kWireVarint) {
      for (T v : list) body += VarintLen(Tr::Wire(v));
    } else {
      // The width does not depend on the value, so one length serves the whole list: 100 doubles
      // make 800 bytes.
      body = list.size() * ValueLen<Tr>(T{});
    }
    // For {1, 300, 5} the values take 1 + 2 + 1 = 4 bytes. With a one-byte tag that is 1 + 1 + 4 =
    // 6 packed, and 3 + 4 = 7 with a tag on each element.
    return f.packed ? Delimited(f, body) : list.size() * f.tag_len + body;
  }
  if (Tracked(f) && !Present(f, r, m)) return 0;
  T v = Tr::Get(r, m, f.fd);
  if (!Tracked(f) && IsZero(v)) return 0;
  return f.tag_len + ValueLen<Tr>(v);
}

template <typename Tr>
void ScalarFill(const FieldPlan& f, const pb::Reflection* r, const pb::Message& m, BackWriter* w) {
  using T = typename Tr::T;
  if (f.repeated) {
    const pb::RepeatedField<T>& list = Scalars<T>(r, m, f.fd);
    if (list.empty()) return;
    if (!f.packed) {
      for (int i = list.size() - 1; i >= 0; --i) WriteElement<Tr>(w, f, list.Get(i));
      return;
    }
    // The bytes written since this mark are the body, so the length prefix needs no pass over the
    // values beforehand.
    const size_t end = w->Written();
    for (int i = list.size() - 1; i >= 0; --i) WriteValue<Tr>(w, list.Get(i));
    w->TagVarint(f.tag, f.tag_len, w->Written() - end);
    return;
  }
  if (Tracked(f) && !Present(f, r, m)) return;
  T v = Tr::Get(r, m, f.fd);
  if (!Tracked(f) && IsZero(v)) return;
  WriteElement<Tr>(w, f, v);
}

size_t FieldSize(const FieldPlan& f, const pb::Reflection* r, const pb::Message& m) {
  switch (f.kind) {
    case Kind::kBytes: {
      if (f.repeated) {
        size_t n = 0;
        // Empty elements count as well, with a tag and a zero length; dropping them would shorten
        // the list for the reader.
        for (const std::string& s : Strings(r, m, f.fd)) n += Delimited(f, s.size());
        return n;
      }
      if (Tracked(f) && !Present(f, r, m)) return 0;
      // Reflection may build the text in here and return a reference to it, so it has to live as
      // long as `s`.
      std::string scratch;
      const std::string& s = r->GetStringReference(m, f.fd, &scratch);
      return s.empty() && !Tracked(f) ? 0 : Delimited(f, s.size());
    }
    case Kind::kMessage: {
      if (f.repeated) {
        size_t n = 0;
        for (const pb::Message& e : Messages(r, m, f.fd)) n += Delimited(f, SizeOf(*f.sub, e));
        return n;
      }
      // A present but empty sub-record still takes its tag and a length byte of 0. The size is
      // worked out afresh at each level and not cached in the record.
      return Present(f, r, m) ? Delimited(f, SizeOf(*f.sub, r->GetMessage(m, f.fd))) : 0;
    }
    case Kind::kTime: {
      if (!Present(f, r, m)) return 0;
      Time t = ReadTime(f, r->GetMessage(m, f.fd));
      // No range check here, since sizes have no way to fail: a time that FieldFill refuses still
      // gets a length.
      return Delimited(f, TimeBodyLen(t.seconds, t.nanos));
    }
    default:
      return VisitScalar(f.kind, [&](auto traits) { return ScalarSize<decltype(traits)>(f, r, m); });
  }
}

// Returns true as well when the field is left out. The only source of false is CheckTime, here or
// in a sub-record further down.
bool FieldFill(const FieldPlan& f, const pb::Reflection* r, const pb::Message& m, BackWriter* w,
               std::string* error) {
  switch (f.kind) {
    case Kind::kBytes: {
      if (f.repeated) {
        const pb::RepeatedPtrField<std::string>& list = Strings(r, m, f.fd);
        for (int i = list.size() - 1; i >= 0; --i) {
          const std::string& s = list.Get(i);
          // The text goes in before its tag and length because the writer puts each piece in front
          // of the previous one.
          w->Bytes(s.data(), s.size());
          w->TagVarint(f.tag, f.tag_len, s.size());
        }
        return true;
      }
      if (Tracked(f) && !Present(f, r, m)) return true;
      std::string scratch;
      const std::string& s = r->GetStringReference(m, f.fd, &scratch);
      if (s.empty() && !Tracked(f)) return true;
      w->Bytes(s.data(), s.size());
      w->TagVarint(f.tag, f.tag_len, s.size());
      return true;
    }
    case Kind::kMessage: {
      auto one = [&](const pb::Message& sub) {
        const size_t end = w->Written();
        if (!FillBack(*f.sub, sub, w, error)) return false;
        w->TagVarint(f.tag, f.tag_len, w->Written() - end);
        return true;
      };
      if (f.repeated) {
        const pb::RepeatedPtrField<pb::Message>& list = Messages(r, m, f.fd);
        for (int i = list.size() - 1; i >= 0; --i) {
          if (!one(list.Get(i))) return false;
        }
        return true;
      }
      return !Present(f, r, m) || one(r->GetMessage(m, f.fd));
    }
    case Kind::kTime: {
      if (!Present(f, r, m)) return true;
      Time t = ReadTime(f, r->GetMessage(m, f.fd));
      // Comes before any byte of this field is written, but later fields are already in `w`. After
      // a failure its contents are therefore incomplete, and Encode discards them.
      if (!CheckTime(t.seconds, t.nanos, error)) return false;
      const size_t end = w->Written();
      WriteTimeBody(w, t.seconds, t.nanos);
      w->TagVarint(f.tag, f.tag_len, w->Written() - end);
      return true;
    }
    default:
      VisitScalar(f.kind, [&](auto traits) { ScalarFill<decltype(traits)>(f, r, m, w); });
      return true;
  }
}

// The extensions set in m, in ascending field number.
std::vector<const FieldPlan*> SetExtensions(const pb::Reflection* r, const pb::Message& m) {
  std::vector<const pb::FieldDescriptor*> set;
  // ListFields gives the set fields in ascending number, ordinary ones included; the loop keeps
  // that order and drops the ordinary ones, which the plan already covers.
  r->ListFields(m, &set);
  std::vector<const FieldPlan*> out;
  for (const pb::FieldDescriptor* fd : set) {
    if (!fd->is_extension()) continue;
    // An extension without a plan is left out of the size and the fill alike, as both take their
    // list from here.
    if (const FieldPlan* f = ExtensionPlanFor(fd)) out.push_back(f);
  }
  return out;
}

}  // namespace

size_t SizeOf(const Plan& plan, const pb::Message& m) {
  const pb::Reflection* r = ReflectionOf(plan, m);
  size_t n = UnknownSize(r->GetUnknownFields(m));
  for (const FieldPlan& f : plan.fields) n += FieldSize(f, r, m);
  if (plan.extendable) {
    // Added after the ordinary fields whatever their numbers, since order does not change a sum.
    for (const FieldPlan* f : SetExtensions(r, m)) n += FieldSize(*f, r, m);
  }
  return n;
}

bool FillBack(const Plan& plan, const pb::Message& m, BackWriter* w, std::string* error) {
  const pb::Reflection* r = ReflectionOf(plan, m);
  // Written first so that these bytes end up last in the encoding.
  WriteUnknown(r->GetUnknownFields(m), w);
  if (!plan.extendable) {
    for (auto f = plan.fields.rbegin(); f != plan.fields.rend(); ++f) {
      if (!FieldFill(*f, r, m, w, error)) return false;
    }
    return true;
  }
  // Merges two ascending lists from their ends. With fields 1, 5 and 9 and a set extension 7, the
  // fill writes 9, 7, 5, 1, and a reader meets 1, 5, 7, 9. This relies on plan.fields being sorted
  // by number.
  std::vector<const FieldPlan*> ext = SetExtensions(r, m);
  auto f = plan.fields.rbegin();
  auto e = ext.rbegin();
  while (f != plan.fields.rend() || e != ext.rend()) {
    // The order of the tests keeps both iterators from being read at their end: once the
    // extensions run out, the loop condition guarantees that a field is left.
    bool take_field = e == ext.rend() || (f != plan.fields.rend() && f->number > (*e)->number);
    const FieldPlan& next = take_field ? *f++ : **e++;
    if (!FieldFill(next, r, m, w, error)) return false;
  }
  return true;
}

}  // namespace wire::internal
