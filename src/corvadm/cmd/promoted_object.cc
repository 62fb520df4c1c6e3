#include "corvadm/cmd/promoted_object.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "wire/json_writer.h"

namespace corvadm::cmd {

namespace pb = google::protobuf;

namespace {

using internal::PromotedPart;

// Which keys of each part a promoted object shows: for an embedded record
// one flag per key of its type, for an embedded object one per entry of its
// key list; nothing for an own member, which is always shown.
struct PromotedLayout {
  std::vector<std::vector<bool>> shown;
  size_t capacity = 0;  // the most members the object can have
};

PromotedLayout DecideLayout(const std::vector<PromotedPart>& parts) {
  // The keys each part can show: all that an embedded record's type can
  // have, an embedded object's list; none for an own member.
  std::vector<std::vector<std::string>> record_keys(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].kind == PromotedPart::Kind::kRecord) {
      record_keys[i] = wire::JsonKeys(*parts[i].type);
    }
  }
  auto keys_of = [&](size_t i) -> const std::vector<std::string>& {
    return parts[i].kind == PromotedPart::Kind::kRecord ? record_keys[i] : parts[i].keys;
  };
  // For each key: how many embedded types hold it, or kOwned.
  constexpr int kOwned = -1;
  std::unordered_map<std::string_view, int> holders;
  for (const PromotedPart& p : parts) {
    if (p.kind == PromotedPart::Kind::kOwn) holders[p.key] = kOwned;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].kind == PromotedPart::Kind::kOwn) continue;
    for (const std::string& k : keys_of(i)) {
      int& n = holders[k];
      if (n != kOwned) ++n;
    }
  }
  PromotedLayout layout;
  layout.shown.resize(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    std::vector<bool>& shown = layout.shown[i];
    if (parts[i].kind == PromotedPart::Kind::kOwn) {
      layout.capacity += 1;
      continue;
    }
    for (const std::string& k : keys_of(i)) shown.push_back(holders[k] == 1);
    layout.capacity += shown.size();
  }
  return layout;
}

void AppendSize(std::string* out, size_t size) {
  out->append(reinterpret_cast<const char*>(&size), sizeof size);
}

void AppendSized(std::string* out, const void* data, size_t size) {
  AppendSize(out, size);
  out->append(static_cast<const char*>(data), size);
}

// What a layout depends on, as one text: each part's kind and its own key,
// record type or key list.
std::string LayoutSignature(const std::vector<PromotedPart>& parts) {
  std::string sig;
  for (const PromotedPart& p : parts) {
    sig += static_cast<char>(p.kind);
    if (p.kind == PromotedPart::Kind::kOwn) {
      AppendSized(&sig, p.key.data(), p.key.size());
    } else if (p.kind == PromotedPart::Kind::kRecord) {
      AppendSized(&sig, &p.type, sizeof p.type);
    } else {
      AppendSize(&sig, p.keys.size());
      for (const std::string& k : p.keys) AppendSized(&sig, k.data(), k.size());
    }
  }
  return sig;
}

// The layouts decided so far, kept until exit; a program that builds ever
// new sequences of parts stops adding after the first kMaxLayouts.
class LayoutCache {
 public:
  const PromotedLayout* Find(const std::string& signature) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = layouts_.find(signature);
    return it == layouts_.end() ? nullptr : it->second.get();
  }

  void Keep(std::string signature, const PromotedLayout& layout) {
    std::lock_guard<std::mutex> lock(mu_);
    if (layouts_.size() >= kMaxLayouts) return;
    layouts_.try_emplace(std::move(signature), std::make_unique<PromotedLayout>(layout));
  }

 private:
  static constexpr size_t kMaxLayouts = 256;
  std::mutex mu_;
  std::unordered_map<std::string, std::unique_ptr<PromotedLayout>> layouts_;
};

LayoutCache& TheLayoutCache() {
  static LayoutCache* cache = new LayoutCache();  // never destroyed: used until exit
  return *cache;
}

}  // namespace

PromotedObject& PromotedObject::Own(std::string key, wire::Json value) {
  Part& p = parts_.emplace_back();
  p.kind = Part::Kind::kOwn;
  p.key = std::move(key);
  p.value = std::move(value);
  return *this;
}

PromotedObject& PromotedObject::Embed(const pb::Descriptor& type, const pb::Message* record) {
  // A record of another type cannot be read with the plan of `type`.
  if (record != nullptr && record->GetDescriptor() != &type) {
    return Embed(wire::JsonKeys(type), wire::ToJsonValue(*record));
  }
  Part& p = parts_.emplace_back();
  p.kind = Part::Kind::kRecord;
  p.type = &type;
  p.record = record;
  return *this;
}

PromotedObject& PromotedObject::Embed(std::vector<std::string> keys,
                                      std::optional<wire::Json> object) {
  Part& p = parts_.emplace_back();
  p.kind = Part::Kind::kObject;
  p.keys = std::move(keys);
  p.object = std::move(object);
  return *this;
}

wire::Json PromotedObject::Build() const& { return PromotedObject(*this).Build(); }

wire::Json PromotedObject::Build() && {
  std::string signature = LayoutSignature(parts_);
  const PromotedLayout* layout = TheLayoutCache().Find(signature);
  PromotedLayout decided;
  if (layout == nullptr) {
    decided = DecideLayout(parts_);
    TheLayoutCache().Keep(std::move(signature), decided);
    layout = &decided;
  }

  wire::Json out = wire::Json::Object();
  out.Reserve(layout->capacity);
  for (size_t i = 0; i < parts_.size(); ++i) {
    Part& p = parts_[i];
    const std::vector<bool>& shown = layout->shown[i];
    if (p.kind == Part::Kind::kOwn) {
      out.Set(std::move(p.key), std::move(p.value));
    } else if (p.kind == Part::Kind::kRecord) {
      if (p.record != nullptr) wire::AppendJsonMembers(*p.record, shown, &out);
    } else if (p.object) {
      for (const wire::Json::Member& m : p.object->members()) {
        auto k = std::find(p.keys.begin(), p.keys.end(), m.first.view());
        if (k != p.keys.end() && shown[k - p.keys.begin()]) out.Append(m.first, m.second);
      }
    }
  }
  return out;
}

}  // namespace corvadm::cmd
