#include "vitalprobe/kube/objects.h"

#include <arpa/inet.h>

#include "vitalprobe/http/url.h"
#include "wire/json_walk.h"

namespace vitalprobe::kube {

namespace {

using wire::json_walk::Scalar;
using wire::json_walk::TakeText;
using wire::json_walk::Walk;

constexpr std::string_view kExporterPortNames[] = {"exporter-port", "http"};

bool IsExporterPort(const ServicePort& port) {
  return port.name == kExporterPortNames[0] || port.name == kExporterPortNames[1];
}

// An integer as a document tree gives it as a signed 64-bit number; 0 for
// any other value.
long long IntegerOf(const Scalar& v) {
  if (v.kind == Scalar::kInteger) return v.integer;
  if (v.kind == Scalar::kUnsigned) return static_cast<long long>(v.unsigned_);
  return 0;
}

// The "items" of a PodList or ServiceList answer, one item at a time, as a
// document tree reads them: keys matched exactly, the last of a repeated key
// kept, a value of another kind than the one read taken as absent. The first
// item that is the exporter's is kept.
class ListWalk : public Walk {
 public:
  explicit ListWalk(bool pods) : pods_(pods) {}

  bool object = false;      // the text is one object
  bool bad_items = false;   // "items" holds neither a list nor null
  std::optional<Pod> pod;
  std::optional<Service> service;

 private:
  enum Tag { kTop, kItems, kItem, kMeta, kLabels, kStatus, kSpec, kPorts, kPort };

  void ResetItems(bool bad) {
    bad_items = bad;
    pod.reset();
    service.reset();
  }
  void ResetMeta() {
    pod_.name.clear();
    pod_.namespace_.clear();
    pod_.app_name.reset();
    service_.name.clear();
    service_.namespace_.clear();
  }
  void ResetSpec() {
    service_.type.clear();
    service_.ports.clear();
  }
  void EndItem() {
    if (pods_ && !pod && pod_.app_name == kExporterAppName) pod = pod_;
    if (!pods_ && !service && service_.name.find(kExporterAppName) != std::string::npos) {
      service = service_;
    }
  }
  // The string fields of a container tagged `parent`, by key.
  std::string* Text(int parent, const std::string& key) {
    switch (parent) {
      case kMeta:
        if (key == "name") return pods_ ? &pod_.name : &service_.name;
        if (key == "namespace") return pods_ ? &pod_.namespace_ : &service_.namespace_;
        return nullptr;
      case kStatus:
        if (key == "hostIP") return &pod_.host_ip;
        if (key == "podIP") return &pod_.pod_ip;
        return nullptr;
      case kSpec: return key == "type" ? &service_.type : nullptr;
      case kPort: return key == "name" ? &port_.name : nullptr;
      default: return nullptr;
    }
  }
  long long* Integer(int parent, const std::string& key) {
    if (parent != kPort) return nullptr;
    if (key == "port") return &port_.port;
    if (key == "nodePort") return &port_.node_port;
    return nullptr;
  }
  // Whatever `key` of `parent` held before is replaced by a value whose
  // content follows (if it is read at all).
  void Replaced(int parent, const std::string& key) {
    if (std::string* text = Text(parent, key)) text->clear();
    if (long long* number = Integer(parent, key)) *number = 0;
    if (parent == kItem && key == "metadata") ResetMeta();
    if (parent == kItem && key == "status") pod_.host_ip.clear(), pod_.pod_ip.clear();
    if (parent == kItem && key == "spec") ResetSpec();
    if (parent == kMeta && key == "labels") pod_.app_name.reset();
    if (parent == kLabels && key == kAppNameLabel) pod_.app_name.reset();
    if (parent == kSpec && key == "ports") service_.ports.clear();
  }

  int Open(int parent, const std::string* key, bool obj) override {
    if (parent == kRoot) {
      object = obj;
      return obj ? kTop : kSkip;
    }
    if (parent == kItems) {
      pod_ = Pod{};
      service_ = Service{};
      return obj ? kItem : kSkip;  // an item that is no object has no fields
    }
    if (parent == kPorts) {
      port_ = ServicePort{};
      return obj ? kPort : kSkip;
    }
    Replaced(parent, *key);
    int child = kSkip;
    if (parent == kTop && *key == "items") {
      ResetItems(obj);
      child = kItems;
    } else if (parent == kItem && *key == "metadata") {
      child = kMeta;
    } else if (parent == kItem && *key == (pods_ ? "status" : "spec")) {
      child = pods_ ? kStatus : kSpec;
    } else if (parent == kMeta && pods_ && *key == "labels") {
      child = kLabels;
    } else if (parent == kSpec && *key == "ports") {
      child = kPorts;
    }
    // Of these only "ports" and "items" hold lists.
    bool list = child == kItems || child == kPorts;
    return child != kSkip && obj != list ? child : kSkip;
  }

  void Closed(int tag) override {
    if (tag == kItem) EndItem();
    if (tag == kPort && service_.ports.empty() && IsExporterPort(port_)) service_.ports.push_back(port_);
  }

  bool Wants(int parent, const std::string* key) override {
    if (key == nullptr) return false;
    if (parent == kLabels) return *key == kAppNameLabel;
    return Text(parent, *key) != nullptr || Integer(parent, *key) != nullptr;
  }

  void Value(int parent, const std::string* key, Scalar& v) override {
    if (key == nullptr) return;  // an item or port that is no object
    Replaced(parent, *key);
    if (parent == kTop && *key == "items") ResetItems(v.kind != Scalar::kNull);
    if (std::string* text = Text(parent, *key)) *text = TakeText(v);
    if (long long* number = Integer(parent, *key)) *number = IntegerOf(v);
    if (parent == kLabels && *key == kAppNameLabel && v.kind == Scalar::kString) {
      pod_.app_name = TakeText(v);
    }
  }

  std::size_t KeyRoom(int tag) override {
    switch (tag) {
      case kTop: return 5;      // "items"
      case kItem: return 8;     // "metadata"
      case kMeta: return 9;     // "namespace"
      case kLabels: return kAppNameLabel.size();
      case kStatus: return 6;   // "hostIP"
      case kSpec: return 5;     // "ports"
      case kPort: return 8;     // "nodePort"
      default: return 0;
    }
  }

  bool pods_;
  Pod pod_;           // the item being read
  Service service_;
  ServicePort port_;  // the port being read
};

// The top-level "message" of an object, when text.
class StatusWalk : public Walk {
 public:
  bool object = false;
  std::string message;

 private:
  int Open(int parent, const std::string* key, bool obj) override {
    if (parent == kRoot) object = obj;
    if (key != nullptr && *key == "message") message.clear();
    return parent == kRoot && obj ? 0 : kSkip;
  }
  bool Wants(int, const std::string* key) override { return key != nullptr && *key == "message"; }
  void Value(int, const std::string* key, Scalar& v) override {
    if (key != nullptr && *key == "message") message = TakeText(v);
  }
  std::size_t KeyRoom(int) override { return 7; }
};

// Reads a list answer; fails with "unable to decode the <kind>: ...".
Result<void> ReadList(std::string_view text, const char* kind, ListWalk* walk) {
  std::string error;
  std::string why;
  if (!walk->Run(text, &error)) {
    why = wire::json_walk::LibraryErrorText(error);
  } else if (!walk->object) {
    why = "not an object";
  } else if (walk->bad_items) {
    why = "items is not a list";
  } else {
    return {};
  }
  return Result<void>::Failure(std::string("unable to decode the ") + kind + ": " + why);
}

bool IsIP(const std::string& text) {
  // 16 bytes hold the larger IPv6 form; inet_pton returns 1 only for a valid address.
  unsigned char buf[16];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

// Backslash before the characters that structure a field selector.
std::string EscapeSelectorValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    // The backslash is escaped too, or it would be read as the start of an escape. The value a,b
    // becomes a\,b.
    if (c == '\\' || c == ',' || c == '=') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string StatusMessage(std::string_view json_text) {
  StatusWalk walk;
  return walk.Run(json_text, nullptr) && walk.object ? std::move(walk.message) : "";
}

Result<std::optional<Pod>> ParseExporterPod(std::string_view json_text) {
  ListWalk walk(/*pods=*/true);
  Result<void> read = ReadList(json_text, "pod list", &walk);
  if (!read.ok()) return Result<std::optional<Pod>>::Failure(read.error());
  return std::move(walk.pod);
}

Result<std::optional<Service>> ParseExporterService(std::string_view json_text) {
  ListWalk walk(/*pods=*/false);
  Result<void> read = ReadList(json_text, "service list", &walk);
  if (!read.ok()) return Result<std::optional<Service>>::Failure(read.error());
  return std::move(walk.service);
}

std::string ExporterBaseURL(const Pod& pod, const Service& service, bool tls) {
  bool node_port = service.type == "NodePort";
  std::string host;
  if (node_port) {
    host = pod.host_ip;
  } else if (service.type == "ClusterIP") {
    host = pod.pod_ip;
  }
  if (host.empty() || !IsIP(host)) return "";
  for (const ServicePort& p : service.ports) {
    if (!IsExporterPort(p)) continue;
    long long number = node_port && p.node_port > 0 ? p.node_port : p.port;
    return std::string(tls ? "https" : "http") + "://" +
           http::JoinHostPort(host, std::to_string(number));
  }
  return "";
}

std::string PodListPath(std::string_view node_name) {
  std::string labels = std::string(kAppNameLabel) + "=" + std::string(kExporterAppName);
  // Two layers of escaping: this one for the selector syntax, then QueryEscape for the URL, which
  // also turns "=" into %3D.
  std::string fields = "spec.nodeName=" + EscapeSelectorValue(node_name);
  return "/api/v1/pods?labelSelector=" + http::QueryEscape(labels) +
         "&fieldSelector=" + http::QueryEscape(fields);
}

std::string ServiceListPath(std::string_view namespace_) {
  // A slash in the namespace becomes %2F, so the value stays a single path segment.
  return "/api/v1/namespaces/" + http::PathEscape(namespace_) + "/services";
}

}  // namespace vitalprobe::kube
