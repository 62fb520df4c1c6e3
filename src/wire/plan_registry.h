// The per-type plans of the codec and the writers: worked out once per record
// type from its descriptor, kept until exit, shared by every thread.
#pragma once

#include <google/protobuf/descriptor.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace wire::internal {

// Plans of one kind. The fill works a new plan out; for the plans of the
// record types it reaches it calls BuildLocked, so each type is planned once,
// also when it reaches itself.
template <class Plan>
class PlanRegistry {
 public:
  using Fill = void (*)(const google::protobuf::Descriptor*, Plan*, PlanRegistry*);
  explicit PlanRegistry(Fill fill) : fill_(fill) {}

  const Plan& Get(const google::protobuf::Descriptor* d) {
    std::lock_guard<std::mutex> lock(mu_);
    return *BuildLocked(d);
  }

  // Only from within a fill, under the lock. The plan is inserted before it
  // is filled; nobody sees it before the lock is released.
  Plan* BuildLocked(const google::protobuf::Descriptor* d) {
    auto it = plans_.find(d);
    if (it != plans_.end()) return it->second.get();
    Plan* plan = (plans_[d] = std::make_unique<Plan>()).get();
    fill_(d, plan, this);
    return plan;
  }

 private:
  Fill fill_;
  std::mutex mu_;
  std::unordered_map<const google::protobuf::Descriptor*, std::unique_ptr<Plan>> plans_;
};

// The plan of d. Most calls ask for the type of the call before; they skip
// the lock.
template <class Plan>
const Plan& PlanOf(PlanRegistry<Plan>* registry, const google::protobuf::Descriptor* d) {
  thread_local const google::protobuf::Descriptor* last_desc = nullptr;
  thread_local const Plan* last_plan = nullptr;
  if (d != last_desc) {
    last_plan = &registry->Get(d);
    last_desc = d;
  }
  return *last_plan;
}

// Fills plan->keys in the writers' order, field_key(f) for each field outside
// a choice and choice_key(o, first) for each choice at the place of its first
// member, and plan->members with field_key of each choice's members, a
// choice's in a run that starts at `first`.
template <class RecordPlan, class FieldKey, class ChoiceKey>
void FillKeys(const google::protobuf::Descriptor& d, RecordPlan* plan, FieldKey field_key,
              ChoiceKey choice_key) {
  for (int i = 0; i < d.field_count(); ++i) {
    const google::protobuf::FieldDescriptor& f = *d.field(i);
    const google::protobuf::OneofDescriptor* o = f.real_containing_oneof();
    if (o == nullptr) {
      plan->keys.push_back(field_key(f));
    } else if (o->field(0) == &f) {
      plan->keys.push_back(choice_key(*o, plan->members.size()));
      for (int m = 0; m < o->field_count(); ++m) plan->members.push_back(field_key(*o->field(m)));
    }
  }
}

}  // namespace wire::internal
