/*
 * Works out, once per descriptor, what the codec needs for each field: its kind, tag bytes,
 * accepted wire types and sub-record plan. PlanFor goes through a process-wide registry set up
 * with FillPlan, which makes a FieldPlan for each field that is not a group, sorts them and lays a
 * dense index over them. Extension fields share MakeField but have a cache and mutex of their own.
 * Plan::Find relies on the order and index that FillPlan leaves.
 */
#include "wire/codec_plan.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "wire/member_name.h"
#include "wire/plan_registry.h"

namespace wire::internal {
namespace {

namespace pb = google::protobuf;

// Field numbers up to this bound are found through a dense table.
constexpr int kDenseLimit = 4096;

// The name alone is not enough, since a descriptor pool can hold its own definition under it; one
// without an int64 field 1 and an int32 field 2 is handled as an ordinary record.
bool IsTimestamp(const pb::FieldDescriptor* fd) {
  if (fd->type() != pb::FieldDescriptor::TYPE_MESSAGE || fd->is_repeated()) return false;
  const pb::Descriptor* t = fd->message_type();
  if (t->full_name() != "google.protobuf.Timestamp") return false;
  const pb::FieldDescriptor* s = t->FindFieldByNumber(1);
  const pb::FieldDescriptor* n = t->FindFieldByNumber(2);
  return s && n && s->type() == pb::FieldDescriptor::TYPE_INT64 &&
         n->type() == pb::FieldDescriptor::TYPE_INT32 && !s->is_repeated() && !n->is_repeated();
}

struct KindOf {
  Kind kind;
  uint8_t wire_type;
};

// Only a group yields kWireStartGroup; FillPlan and ExtensionPlans test for it to leave groups out
// before MakeField runs.
KindOf KindFor(const pb::FieldDescriptor* fd) {
  using F = pb::FieldDescriptor;
  switch (fd->type()) {
    case F::TYPE_UINT32: return {Kind::kUInt32, kWireVarint};
    case F::TYPE_UINT64: return {Kind::kUInt64, kWireVarint};
    case F::TYPE_INT32: return {Kind::kInt32, kWireVarint};
    case F::TYPE_INT64: return {Kind::kInt64, kWireVarint};
    case F::TYPE_SINT32: return {Kind::kSInt32, kWireVarint};
    case F::TYPE_SINT64: return {Kind::kSInt64, kWireVarint};
    case F::TYPE_BOOL: return {Kind::kBool, kWireVarint};
    case F::TYPE_ENUM: return {Kind::kEnum, kWireVarint};
    case F::TYPE_FIXED32: return {Kind::kFixed32, kWireFixed32};
    case F::TYPE_FIXED64: return {Kind::kFixed64, kWireFixed64};
    case F::TYPE_SFIXED32: return {Kind::kSFixed32, kWireFixed32};
    case F::TYPE_SFIXED64: return {Kind::kSFixed64, kWireFixed64};
    case F::TYPE_FLOAT: return {Kind::kFloat, kWireFixed32};
    case F::TYPE_DOUBLE: return {Kind::kDouble, kWireFixed64};
    case F::TYPE_STRING:
    case F::TYPE_BYTES: return {Kind::kBytes, kWireBytes};
    case F::TYPE_MESSAGE:
      return {IsTimestamp(fd) ? Kind::kTime : Kind::kMessage, kWireBytes};
    case F::TYPE_GROUP: break;
  }
  return {Kind::kMessage, kWireStartGroup};
}

void SetTag(FieldPlan* f, uint8_t wire_type) {
  // Field 16 with wire type 2 gives 16 << 3 | 2 = 130, stored as 0x82 0x01. Protobuf field numbers
  // stay below 2^29, so the value has at most 32 bits and fits the five bytes of tag.
  uint64_t v = static_cast<uint64_t>(f->number) << 3 | wire_type;
  f->tag_len = 0;
  while (v >= 0x80) {
    f->tag[f->tag_len++] = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  f->tag[f->tag_len++] = static_cast<char>(v);
}

// Decode errors name a field by its record member: the timestamp's fields as
// its record form does, every other field by its member name.
std::string ErrorName(const pb::FieldDescriptor* fd) {
  if (fd->containing_type()->full_name() == "google.protobuf.Timestamp") {
    if (fd->number() == 1) return "Seconds";
    if (fd->number() == 2) return "Nanos";
  }
  return MemberName(*fd);
}

using Registry = PlanRegistry<Plan>;

// The plan of field fd; sub(t) gives the plan of a record type t that it
// holds.
template <class SubPlan>
FieldPlan MakeField(const pb::FieldDescriptor* fd, SubPlan sub) {
  KindOf k = KindFor(fd);
  FieldPlan f;
  f.fd = fd;
  f.error_name = ErrorName(fd);
  f.number = fd->number();
  f.kind = k.kind;
  f.wire_type = k.wire_type;
  f.repeated = fd->is_repeated();
  f.packed = fd->is_packed();
  // real_containing_oneof() passes over the synthetic oneof of a proto3 optional field, so such a
  // field gets has_presence instead.
  f.in_oneof = fd->real_containing_oneof() != nullptr;
  // An extension is present once set, also when declared in a proto3 file
  // (whose has_presence() says false).
  f.has_presence = !f.in_oneof && !f.repeated && (fd->has_presence() || fd->is_extension()) &&
                   fd->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE;
  f.closed_enum = fd->type() == pb::FieldDescriptor::TYPE_ENUM &&
                  fd->enum_type()->file()->syntax() == pb::FileDescriptor::SYNTAX_PROTO2;
  f.accepts = static_cast<uint8_t>(1u << k.wire_type);
  // Packed and one-by-one forms are both taken, whichever the schema declares: a repeated int32
  // gets 1 | 4 = 5.
  if (f.repeated && fd->is_packable()) f.accepts |= 1u << kWireBytes;
  SetTag(&f, f.packed ? uint8_t{kWireBytes} : k.wire_type);
  if (fd->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) f.sub = sub(fd->message_type());
  return f;
}

void FillPlan(const pb::Descriptor* d, Plan* plan, Registry* registry) {
  plan->desc = d;
  plan->extendable = d->extension_range_count() > 0;
  // typeid of the prototype gives the concrete generated class. A dynamic message over the same
  // descriptor does not match it, so ReflectionOf asks that message itself.
  if (d->file()->pool() == pb::DescriptorPool::generated_pool()) {
    if (const pb::Message* proto = pb::MessageFactory::generated_factory()->GetPrototype(d)) {
      plan->generated_type = &typeid(*proto);
      plan->generated_reflection = proto->GetReflection();
    }
  }
  auto sub = [registry](const pb::Descriptor* t) { return registry->BuildLocked(t); };
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* fd = d->field(i);
    if (KindFor(fd).wire_type == kWireStartGroup) continue;  // groups stay unknown bytes
    plan->fields.push_back(MakeField(fd, sub));
  }
  // The descriptor lists fields as declared; the loop below and the binary search in Find need
  // ascending numbers.
  std::sort(plan->fields.begin(), plan->fields.end(),
            [](const FieldPlan& a, const FieldPlan& b) { return a.number < b.number; });
  // The last assignment wins, so this ends one past the largest number below kDenseLimit. Fields
  // 1, 3 and 5000 give dense = 4 and the table {-1, 0, -1, 1}; 5000 is left to the binary search.
  int dense = 0;
  for (const FieldPlan& f : plan->fields) {
    if (f.number < kDenseLimit) dense = f.number + 1;
  }
  plan->dense.assign(dense, -1);
  for (size_t i = 0; i < plan->fields.size(); ++i) {
    // The index fits int16_t: numbers are positive and distinct, so fewer than 4096 fields sort
    // before one numbered below 4096.
    if (plan->fields[i].number < dense) plan->dense[plan->fields[i].number] = static_cast<int16_t>(i);
  }
}

Registry& ThePlans() {
  static Registry* registry = new Registry(FillPlan);  // never destroyed: used until exit
  return *registry;
}

// The plans of extension fields. Their record plans come from ThePlans(),
// whose lock is taken under this one and never the other way round.
class ExtensionPlans {
 public:
  const FieldPlan* Get(const pb::FieldDescriptor* fd) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = plans_.find(fd);
    if (it != plans_.end()) return it->second.get();
    std::unique_ptr<FieldPlan> f;
    if (KindFor(fd).wire_type != kWireStartGroup) {
      f = std::make_unique<FieldPlan>(
          MakeField(fd, [](const pb::Descriptor* t) { return &ThePlans().Get(t); }));
    }
    // A group is stored as a null entry, so later calls are answered from the map as well.
    return (plans_[fd] = std::move(f)).get();
  }

 private:
  std::mutex mu_;
  std::unordered_map<const pb::FieldDescriptor*, std::unique_ptr<FieldPlan>> plans_;
};

ExtensionPlans& TheExtensionPlans() {
  static ExtensionPlans* plans = new ExtensionPlans();  // never destroyed: used until exit
  return *plans;
}

}  // namespace

const FieldPlan* Plan::Find(int32_t number) const {
  if (number >= 0 && static_cast<size_t>(number) < dense.size()) {
    int16_t i = dense[number];
    return i < 0 ? nullptr : &fields[i];
  }
  auto it = std::lower_bound(fields.begin(), fields.end(), number,
                             [](const FieldPlan& f, int32_t n) { return f.number < n; });
  // For a number in a gap, lower_bound stops at the next larger field, hence the equality test.
  return it != fields.end() && it->number == number ? &*it : nullptr;
}

const Plan& PlanFor(const pb::Descriptor* d) { return PlanOf(&ThePlans(), d); }

const FieldPlan* ExtensionPlanFor(const pb::FieldDescriptor* fd) {
  return TheExtensionPlans().Get(fd);
}

}  // namespace wire::internal
